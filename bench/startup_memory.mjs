// Start-up time and memory of the shell against `chromium --app=` showing the same page files.
// Runs inside a private network namespace (see bench/run): a probe service on 127.0.0.1:47821 takes
// the page's calls, and a static server on 127.0.0.1:47900 gives Chromium the page files.
//
// Start-up: from the process start to the page's first call to the service, which the page makes
// as its scripts start after the load event; the same mark for both programs.
// Memory: proportional set size summed over the program's whole process tree (web view, network
// and renderer processes included), read once the page has settled.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [program, repo, runsArg = '5'] = process.argv.slice(2);
const RUNS = Number(runsArg);
const SETTLE_MS = 4000;
const TIMEOUT_MS = 60000;

let firstCall = null;
const probe = createServer((req, res) => {
  if (firstCall === null && req.method !== 'OPTIONS') firstCall = performance.now();
  res.writeHead(req.method === 'OPTIONS' ? 204 : 200, {
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'content-type',
    'Content-Type': 'application/json',
  }).end(req.method === 'OPTIONS' ? undefined
    : req.url.startsWith('/api/settings/') ? '{"pilot":"","paylasim":false,"onay_soruldu":true}' : '{}');
});
probe.on('upgrade', (req, socket) => {
  if (firstCall === null) firstCall = performance.now();
  socket.destroy();
});

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.svg': 'image/svg+xml' };
const pages = createServer((req, res) => {
  const path = new URL(req.url, 'http://x').pathname;
  const file = path === '/vendor/qrcode.js'
    ? join(repo, 'node_modules/qrcode-generator/dist/qrcode.js')
    : join(repo, 'src', path === '/' ? 'index.html' : path);
  try {
    const body = readFileSync(file);
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
  } catch {
    res.writeHead(404).end();
  }
});

function children(pid) {
  try {
    return readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    return [];
  }
}

function pssKiB(pid) {
  let total = 0;
  try {
    total = Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+)/m)[1]);
  } catch { /* ended meanwhile */ }
  return total + children(pid).reduce((sum, child) => sum + pssKiB(child), 0);
}

function processCount(pid) {
  return 1 + children(pid).reduce((sum, child) => sum + processCount(child), 0);
}

async function measure(command, args, env) {
  firstCall = null;
  const start = performance.now();
  const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: 'ignore', detached: true });
  let ended = false;
  child.on('exit', () => { ended = true; });
  while (firstCall === null && !ended && performance.now() - start < TIMEOUT_MS) await sleep(5);
  const startup = firstCall === null ? NaN : firstCall - start;
  await sleep(SETTLE_MS);
  const pss = ended ? NaN : pssKiB(child.pid);
  const processes = ended ? 0 : processCount(child.pid);
  try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
  await new Promise((done) => (ended ? done() : child.on('exit', done)));
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* the group is gone */ }
  await sleep(500);
  return { startup, pss, processes };
}

const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

async function series(name, makeRun) {
  const results = [];
  for (let i = 0; i < RUNS; i++) {
    const home = mkdtempSync(join(tmpdir(), 'kalemo-bench-'));
    try {
      results.push(await makeRun(home));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  }
  const row = {
    name,
    startup: median(results.map((r) => r.startup)),
    pss: median(results.map((r) => r.pss)),
    processes: median(results.map((r) => r.processes)),
    all: results.map((r) => Math.round(r.startup)).join(' '),
  };
  console.log(`${name.padEnd(22)} start-up ${row.startup.toFixed(0).padStart(6)} ms   ` +
    `memory ${(row.pss / 1024).toFixed(1).padStart(7)} MiB PSS in ${row.processes} processes   (runs: ${row.all} ms)`);
  return row;
}

await new Promise((done) => probe.listen(47821, '127.0.0.1', done));
await new Promise((done) => pages.listen(47900, '127.0.0.1', done));

console.log(`Start-up (process start to the page's first service call) and memory; median of ${RUNS} runs each.`);
const env = (home) => ({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config') });
const shell = await series('kalemo-desktop', (home) => measure(program, [], env(home)));
const chromium = await series('chromium --app=', (home) => measure('/usr/bin/chromium', [
  '--app=http://127.0.0.1:47900/index.html', `--user-data-dir=${join(home, 'chromium')}`, '--no-sandbox',
  '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--window-size=440,780',
], env(home)));

const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) ? (a / b).toFixed(2) : 'n/a');
console.log(`ratio shell/chromium: start-up ${ratio(shell.startup, chromium.startup)} (aim < 0.4), ` +
  `memory ${ratio(shell.pss, chromium.pss)} (aim < 0.7)`);
probe.close();
pages.close();
