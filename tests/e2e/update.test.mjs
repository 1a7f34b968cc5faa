// Self-update end to end: a release made by the release script, served over HTTPS by a local feed
// whose test CA is trusted only inside the test's own mount namespace, is found by the running
// shell, offered by the page, downloaded with progress, verified, and installed by its installer,
// which starts the new version; a tampered package is refused and the service keeps running.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync,
  writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '../..');
const out = resolve(repo, process.env.KALEMO_OUT ?? 'build/linux-debug/out');
const build = resolve(repo, process.env.KALEMO_BUILD ?? dirname(out));
const FEED = 'https://127.0.0.1:8443';
const NEW_VERSION = '99.0.0';
const WAIT_MS = 90000;

const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] }).trim();

async function waitFor(what, check, timeout = WAIT_MS) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return false;
  }
};

// Processes whose executable is `path`.
function processesOf(path) {
  return readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try {
      return readlinkSync(`/proc/${d}/exe`) === path;
    } catch {
      return false;
    }
  }).map(Number);
}

// A display of our own unless one is given.
async function display() {
  if (process.env.DISPLAY) return { name: process.env.DISPLAY, stop() {} };
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const number = await new Promise((res) => xvfb.stdout.once('data', (d) => res(String(d).trim())));
  return { name: `:${number}`, stop: () => xvfb.kill() };
}

describe('self-update from a signed release', () => {
  let work;
  let x;
  let program;
  let feedLog;
  let feed;

  before(async () => {
    x = await display();
    work = mkdtempSync(join(tmpdir(), 'kalemo-e2e-update-'));
    const ssl = join(work, 'ssl');
    mkdirSync(ssl);
    const o = (...args) => run('openssl', ...args);
    o('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Kalemo Test CA',
      '-keyout', join(ssl, 'ca.key'), '-out', join(ssl, 'ca.pem'));
    o('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', join(ssl, 'feed.key'),
      '-out', join(ssl, 'feed.csr'));
    writeFileSync(join(ssl, 'ext'), 'subjectAltName=IP:127.0.0.1\n');
    o('x509', '-req', '-in', join(ssl, 'feed.csr'), '-CA', join(ssl, 'ca.pem'), '-CAkey', join(ssl, 'ca.key'),
      '-CAcreateserial', '-days', '2', '-extfile', join(ssl, 'ext'), '-out', join(ssl, 'feed.pem'));

    // The running program: the built shell alone, with a service that only records that it runs.
    program = join(work, 'program');
    mkdirSync(join(program, 'backend'), { recursive: true });
    copyFileSync(join(out, 'kalemo-desktop'), join(program, 'kalemo-desktop'));
    writeFileSync(join(program, 'backend/kalemo-backend'),
      '#!/bin/sh\necho $$ >> "$HOME/service.pids"\nexec sleep 600\n');
    chmodSync(join(program, 'backend/kalemo-backend'), 0o755);

    // The release, made and signed by the release script with the key this build trusts.
    const site = join(work, 'site');
    const good = join(site, 'good');
    const bad = join(site, 'bad');
    mkdirSync(bad, { recursive: true });
    run(join(repo, 'release/make-release'), '--key', join(build, 'update-test-key/kalemo-update.key'),
      '--base-url', `${FEED}/good`, '--version', NEW_VERSION, '--build', program, '--out', good, '--notes', 'Test');
    const name = readdirSync(good).find((f) => f.endsWith('.run'));
    const tampered = readFileSync(join(good, name));
    tampered[tampered.length - 1] ^= 0xff;
    writeFileSync(join(bad, name), tampered);
    writeFileSync(join(bad, 'latest.json'), readFileSync(join(good, 'latest.json'), 'utf8').replace('/good/', '/bad/'));

    feedLog = join(work, 'feed.jsonl');
    feed = { site, cert: join(ssl, 'feed.pem'), key: join(ssl, 'feed.key'), ca: join(ssl, 'ca.pem') };
  });

  after(() => {
    x?.stop();
    if (work) execFileSync("cp", ["-r", work, "/tmp/e2e-keep"]);
  });

  // Starts the shell in private network and mount namespaces, where the feed listens and only the
  // test CA is trusted, pointed at `feedPath` through KALEMO_GUNCELLEME_URL.
  function startShell(feedPath) {
    const home = mkdtempSync(join(work, 'home-'));
    const script = [
      'set -u',
      'ip link set lo up',
      'mount --bind "$CA" /etc/ssl/certs/ca-certificates.crt',
      'node "$FEED_JS" "$SITE" "$CERT" "$KEY" "$FEED_LOG" 8443 & feed=$!',
      'for i in $(seq 1 100); do grep -q ready "$FEED_LOG" 2>/dev/null && break; sleep 0.05; done',
      '"$PROGRAM" & shell=$!',
      'echo $shell > "$HOME/shell.pid"',
      'wait $shell; echo $? > "$HOME/shell.status"',
      // The new version, if one was installed, runs on in this namespace until the test ends.
      'trap "kill $feed; exit 0" TERM',
      'while :; do sleep 0.2; done',
    ].join('\n');
    const child = spawn('unshare', ['-m', '-n', '--', 'bash', '-c', script], {
      env: {
        ...process.env, DISPLAY: x.name, HOME: home, XDG_DATA_HOME: join(home, 'data'),
        XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
        KALEMO_GUNCELLEME_URL: `${FEED}${feedPath}`, CA: feed.ca, FEED_JS: join(here, 'lib/feed.mjs'),
        SITE: feed.site, CERT: feed.cert, KEY: feed.key, FEED_LOG: feedLog, PROGRAM: join(program, 'kalemo-desktop'),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const read = (file) => (existsSync(join(home, file)) ? readFileSync(join(home, file), 'utf8').trim() : null);
    return {
      home,
      get output() { return output; },
      pid: () => Number(read('shell.pid') || 0),
      status: () => read('shell.status'),
      services: () => (read('service.pids') || '').split('\n').filter(Boolean).map(Number),
      feed: () => (existsSync(feedLog) ? readFileSync(feedLog, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
      async window() {
        return waitFor('the window', () => {
          try {
            return Number(run('xdotool', 'search', '--onlyvisible', '--pid', String(this.pid())).split('\n')[0]);
          } catch {
            return null;
          }
        });
      },
      async stop() {
        for (const pid of this.services()) if (alive(pid)) process.kill(pid, 'SIGKILL');
        if (alive(this.pid())) process.kill(this.pid(), 'SIGKILL');
        child.kill('SIGTERM');
        await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
      },
    };
  }

  function screenshot(window, file) {
    run('import', '-display', x.name, '-window', String(window), file);
    return file;
  }

  // The page's "Güncelle" button, once the banner shows it.
  async function pressUpdate(shell) {
    await waitFor('the update check', () => shell.feed().some((r) => r.path?.endsWith('latest.json')));
    const window = await shell.window();
    await sleep(1500);
    screenshot(window, join(work, 'banner.png'));
    const info = run('xdotool', 'getwindowgeometry', String(window));
    const [, left, top] = info.match(/Position: (\d+),(\d+)/);
    run('xdotool', 'mousemove', '--sync', String(Number(left) + 392), String(Number(top) + 110), 'click', '1');
    return window;
  }

  test('a newer signed release is offered, downloaded with progress and installed; the new version starts', async () => {
    const shell = startShell('/good/latest.json');
    try {
      const window = await pressUpdate(shell);
      await waitFor('the download', () => shell.feed().some((r) => r.kind === 'request' && r.path.endsWith('.run')));
      await sleep(1200);
      screenshot(window, join(work, 'progress.png'));
      assert.equal(await waitFor('the shell to end', () => shell.status()), '0', shell.output);

      const requests = shell.feed().filter((r) => r.kind === 'request');
      assert.deepEqual(requests.map((r) => [r.path, r.accept]), [
        ['/good/latest.json', 'application/json'],
        [requests[1].path, 'application/octet-stream'],
      ]);
      const [service] = shell.services();
      assert.ok(service && !alive(service), 'the service was stopped before the installer ran');

      const installed = join(shell.home, 'data/kalemo');
      const newProgram = join(installed, 'kalemo-desktop');
      await waitFor('the new version to start', () => processesOf(newProgram).length > 0);
      assert.equal(readFileSync(join(installed, '..', '..', 'data/kalemo/kalemo-desktop')).length > 0, true);
      assert.ok(existsSync(join(shell.home, '.local/bin/kalemo-desktop')));
      for (const pid of processesOf(newProgram)) process.kill(pid, 'SIGKILL');
    } finally {
      await shell.stop();
    }
  });

  test('a tampered package is refused and the service keeps running', async () => {
    const shell = startShell('/bad/latest.json');
    try {
      const window = await pressUpdate(shell);
      await waitFor('the download', () => shell.feed().some((r) => r.kind === 'sent' && r.path.startsWith('/bad/')));
      await sleep(1500);
      screenshot(window, join(work, 'refused.png'));
      assert.equal(shell.status(), null, 'the shell runs on');
      assert.ok(alive(shell.pid()));
      const [service] = shell.services();
      assert.ok(service && alive(service), 'the service was not touched');
      assert.equal(existsSync(join(shell.home, 'data/kalemo')), false, 'nothing was installed');
    } finally {
      await shell.stop();
    }
  });
});
