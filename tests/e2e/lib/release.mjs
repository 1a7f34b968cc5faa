// Release material for the self-update tests: a throw-away certificate authority and a feed
// certificate for 127.0.0.1, a release made by the release script and signed with the build's test
// key, the HTTPS feed that serves it, and a launcher that runs the shell in a mount namespace of
// its own where the test authority is the only one trusted.
import { execFile, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { ROOT, BUILD, waitFor } from '../desktop.mjs';

const run = promisify(execFile);
const FEED = fileURLToPath(new URL('./feed.mjs', import.meta.url));
// Where the system's TLS clients read the trusted authorities.
const SYSTEM_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';

export async function testAuthority(dir) {
  await fs.mkdir(dir, { recursive: true });
  const file = (name) => path.join(dir, name);
  const openssl = (...args) => run('openssl', args);
  await openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=Kalemo test CA',
    '-keyout', file('ca.key'), '-out', file('ca.pem'));
  await openssl('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=127.0.0.1', '-keyout', file('feed.key'),
    '-out', file('feed.csr'));
  // Also by name, so that a test can send the package and not the manifest through a proxy.
  await fs.writeFile(file('ext'), 'subjectAltName=IP:127.0.0.1,DNS:localhost\n');
  await openssl('x509', '-req', '-in', file('feed.csr'), '-CA', file('ca.pem'), '-CAkey', file('ca.key'),
    '-CAcreateserial', '-days', '1', '-extfile', file('ext'), '-out', file('feed.pem'));
  return { ca: file('ca.pem'), cert: file('feed.pem'), key: file('feed.key') };
}

// Makes a release of `program` (a build's output folder) into `out` with the release script;
// returns the package's file name and the manifest.
export async function makeRelease({ program, out, baseUrl, version }) {
  const key = path.join(BUILD, 'update-test-key/kalemo-update.key');
  await run(path.join(ROOT, 'release/make-release'), ['--key', key, '--base-url', baseUrl, '--version', version,
    '--build', program, '--out', out, '--notes', 'Deneme sürümü']);
  const name = (await fs.readdir(out)).find((f) => f.endsWith('.run'));
  const manifest = JSON.parse(await fs.readFile(path.join(out, 'latest.json'), 'utf8'));
  return { name, manifest };
}

// The feed over `site` on a free port of 127.0.0.1; `requests()` reads its log.
export async function startFeed({ site, cert, key, log, slices = 40, pauseMs = 150 }) {
  const child = spawn('node', [FEED, site, cert, key, log, '0', String(slices), String(pauseMs)], { stdio: 'ignore' });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const entries = async () => (await fs.readFile(log, 'utf8').catch(() => '')).split('\n').filter(Boolean)
    .map((line) => JSON.parse(line));
  const ready = await waitFor('the feed', async () => (await entries()).find((e) => e.kind === 'ready'));
  return {
    url: `https://127.0.0.1:${ready.port}`,
    entries,
    // Packages sent from now on stop at these fractions of their body until let go.
    holdAt: (fractions) => fs.writeFile(`${log}.holds`, JSON.stringify(fractions)),
    // The stop the package is held at now, or null.
    heldAt: async () => {
      const held = (await entries()).filter((e) => e.kind === 'held').at(-1);
      return held && !existsSync(`${log}.go-${held.index}`) ? held.index : null;
    },
    // Lets the package go on from stop `index`.
    letGo: (index) => fs.writeFile(`${log}.go-${index}`, ''),
    // Resolves once the feed has ended, so that its folder can go.
    stop: () => {
      if (child.exitCode === null && child.signalCode === null) child.kill();
      return exited;
    },
  };
}

// An executable that starts `program` in a private mount namespace where `ca` stands in place of
// the system's trusted authorities.
export async function trustingOnly({ ca, program, file }) {
  const quote = (s) => `'${s.replaceAll("'", "'\\''")}'`;
  await fs.writeFile(file, [
    '#!/bin/sh',
    `exec unshare -m --propagation private -- /bin/sh -c 'mount --bind "$1" ${SYSTEM_BUNDLE} && exec "$2"' sh ` +
      `${quote(ca)} ${quote(program)}`,
    '',
  ].join('\n'), { mode: 0o755 });
  return file;
}

// Running processes whose executable is `exe`.
export async function processesOf(exe) {
  const found = [];
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    if ((await fs.readlink(`/proc/${entry}/exe`).catch(() => '')) !== exe) continue;
    const stat = await fs.readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    if (stat && !/\) Z /.test(stat)) found.push(Number(entry));
  }
  return found;
}

// Command lines of the running processes whose command line contains `part`.
export async function commandLinesWith(part) {
  const found = [];
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const line = (await fs.readFile(`/proc/${entry}/cmdline`, 'utf8').catch(() => '')).split('\0').filter(Boolean);
    if (line.some((arg) => arg.includes(part))) found.push(line);
  }
  return found;
}
