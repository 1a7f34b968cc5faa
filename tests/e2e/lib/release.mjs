// Release material for the self-update tests: a throw-away certificate authority and a feed
// certificate for 127.0.0.1, a release made by the release script and signed with the build's test
// key, the HTTPS feed that serves it (./feed.mjs), and a launcher that runs the shell in a mount
// namespace of its own where the test authority is the only one trusted.
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { ROOT, BUILD } from '../desktop.mjs';
import { processes } from '../../lib/processes.mjs';

export { startFeed } from './feed.mjs';

const run = promisify(execFile);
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
  return processes().filter((p) => p.exe() === exe).map((p) => p.pid);
}

// Command lines of the running processes whose command line contains `part`.
export async function commandLinesWith(part) {
  return processes().map((p) => p.cmdline()).filter((line) => line.some((arg) => arg.includes(part)));
}
