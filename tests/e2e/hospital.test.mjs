// The program in a hospital's network: the institution's policy file fixes the release feed (its
// mirror), and the update goes through the hospital's proxy (tinyproxy, from Debian), found in the
// usual proxy variables or set by the policy, with and without credentials. The manifest is fetched
// directly (no_proxy) and the package by name through the proxy, so that a proxy's refusal shows
// where the physician sees it: in the update banner.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

import { Desktop, OUT, waitFor, servicesOf } from './desktop.mjs';
import { testAuthority, makeRelease, startFeed, trustingOnly, processesOf } from './lib/release.mjs';

const VERSION = '99.0.0';
const OPEN_PROXY = 3128;
const AUTH_PROXY = 3129;

let work;
let feed;
let release;
let launcher;
const proxies = [];

// tinyproxy in the foreground on loopback, logging each tunnel it opens.
async function startProxy(port, credentials) {
  const log = path.join(work, `proxy-${port}.log`);
  const conf = path.join(work, `proxy-${port}.conf`);
  await fs.writeFile(conf, [
    `Port ${port}`, 'Listen 127.0.0.1', 'Timeout 60', 'MaxClients 20', 'Allow 127.0.0.1', 'LogLevel Connect',
    `LogFile "${log}"`, ...(credentials ? [`BasicAuth ${credentials.join(' ')}`] : []), '',
  ].join('\n'));
  const child = spawn('tinyproxy', ['-d', '-c', conf], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  proxies.push({ child, exited });
  const listening = () => new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
  await waitFor(`the proxy on ${port}`, listening);
  return { url: `http://127.0.0.1:${port}`, tunnels: async () => (await fs.readFile(log, 'utf8')).match(/CONNECT \S+/g) ?? [] };
}

before(async () => {
  work = await fs.mkdtemp(path.join(os.tmpdir(), 'kalemo-e2e-hospital-'));
  const tls = await testAuthority(path.join(work, 'tls'));
  const site = path.join(work, 'site');
  feed = await startFeed({ site, cert: tls.cert, key: tls.key, pauseMs: 0 });
  const port = new URL(feed.url).port;
  // The hospital's mirror: the package named by localhost, so that it goes through the proxy.
  release = await makeRelease({ program: OUT, out: path.join(site, 'mirror'), baseUrl: `https://localhost:${port}/mirror`, version: VERSION });
  launcher = await trustingOnly({ ca: tls.ca, program: path.join(OUT, 'kalemo-desktop'), file: path.join(work, 'kalemo') });
});

after(async () => {
  await feed?.stop();
  for (const { child, exited } of proxies) {
    child.kill();
    await exited;
  }
  await fs.rm(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

let desktop;
let page;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ page } = desktop);
});
afterEach(async () => { await desktop.stop(); });

async function writePolicy(lines) {
  const file = path.join(desktop.home, 'policy.conf');
  await fs.writeFile(file, lines.join('\n') + '\n');
  return file;
}

async function readBanner() {
  const heard = [await page.textOf('liveBanner'), await page.textOf('updateText')];
  return heard.filter(Boolean).join(' | ');
}

// The shell started with `env`, its offer of the mirror's release, and "Güncelle" pressed. The
// first-run questions come only at the desktop's first start.
async function startAndUpdate(env, { firstRun = true } = {}) {
  const { shell } = await desktop.startKalemo({ exe: launcher, env: { no_proxy: '127.0.0.1', ...env }, firstRun, room: false });
  const banner = await page.waitForNode({ id: 'updateBanner' });
  await waitFor('the offer', async () => (await readBanner()).includes(`Kalemo ${VERSION}`))
    .catch((error) => { throw new Error(`${error.message}; the shell said: ${shell.stderr}`); });
  const [button] = (await page.find({ role: 'push button', name: 'Güncelle' })).filter((n) => n.box?.[2] > 0);
  if (button) {
    await desktop.physician.click(button);
  } else {
    const [x, y, width, height] = banner.box;
    await desktop.xdotool('mousemove', Math.round(x + width - 45), Math.round(y + height / 2));
    await desktop.xdotool('click', 1);
  }
  return shell;
}

async function installedAndStarted(shell) {
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  await waitFor('the installer to finish', () => shell.stdout.includes('kalemo-setup: Kalemo yeniden baslatildi'));
  const installedShell = path.join(desktop.home, 'data/kalemo/kalemo-desktop');
  const [started] = await waitFor('the new version to start', () => processesOf(installedShell).then((p) => p.length && p));
  await waitFor('the new version\'s service', () => servicesOf(started).then((s) => s.length && s));
}

test('the policy file fixes the feed: the mirror\'s release is installed through the proxy of the environment', async () => {
  const proxy = await startProxy(OPEN_PROXY);
  const policy = await writePolicy([
    '# Hastane ilkesi',
    `UpdateFeed=${feed.url}/mirror/latest.json`,
    'UpdatesOff=belki',
  ]);
  const shell = await startAndUpdate({
    KALEMO_POLICY_FILE: policy,
    // The institution's feed wins over the variable.
    KALEMO_GUNCELLEME_URL: `${feed.url}/elsewhere/latest.json`,
    https_proxy: proxy.url,
  });
  await installedAndStarted(shell);

  assert.match(shell.stderr, /Kalemo ilkesi alinmadi: UpdatesOff=belki \(0 ya da 1 olmali\)/);
  const requests = (await feed.entries()).filter((e) => e.kind === 'request').map((e) => e.path);
  assert.deepEqual(requests, ['/mirror/latest.json', `/mirror/${release.name}`]);
  assert.deepEqual(await proxy.tunnels(), [`CONNECT localhost:${new URL(feed.url).port}`]);
});

test('an authenticating proxy: without credentials the banner names it with 407, with the policy\'s credentials the update goes through', async () => {
  const proxy = await startProxy(AUTH_PROXY, ['kalemo', 'gizli']);
  const feedPolicy = `UpdateFeed=${feed.url}/mirror/latest.json`;

  const refused = await startAndUpdate({ KALEMO_POLICY_FILE: await writePolicy([feedPolicy]), https_proxy: proxy.url });
  const failure = `Güncellenemedi: Vekil sunucu kimlik doğrulaması istedi (407): ${proxy.url}`;
  await waitFor(`the banner to show ${failure}`, async () => (await readBanner()).includes(failure));
  assert.equal(refused.exit, null, 'the shell runs on');
  await desktop.close(await desktop.shellWindow());
  await refused.exited;

  const policy = await writePolicy([feedPolicy, `UpdateProxy=http://kalemo:gizli@127.0.0.1:${AUTH_PROXY}`]);
  // The policy's proxy, with its credentials, in place of the environment's.
  const shell = await startAndUpdate({ KALEMO_POLICY_FILE: policy, https_proxy: 'http://127.0.0.1:9' }, { firstRun: false });
  await installedAndStarted(shell);
  // Only the package went through the proxy (libcurl offers the credentials once asked for them).
  const tunnels = await proxy.tunnels();
  assert.ok(tunnels.length >= 2 && tunnels.every((t) => t === `CONNECT localhost:${new URL(feed.url).port}`),
    JSON.stringify(tunnels));
  assert.doesNotMatch(shell.stderr, /gizli/);
});
