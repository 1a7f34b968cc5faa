// Start-up time and memory of the shell against a bare WebKitGTK window (bench/bare_webview.cpp)
// and `chromium --app=` showing the same page files, in one run, taking turns.
// Runs inside a private network namespace (see bench/run): for the bare view and Chromium a probe
// service on 127.0.0.1:47821 takes the page's calls (the shell starts and checks its own), and a
// static server on 127.0.0.1:47900 gives them the page files (the shell serves its own from the
// executable).
//
// Start-up: from the process start to the page's first call to the service, which the page makes
// as its scripts start after the load event; the same mark for all three. For the shell and the
// bare view, bench/startup_marks (preloaded) adds where the time goes on the way.
// Memory: proportional set size of each process of the program's tree, read once the page has
// settled; the stand-in service that the shell starts is shown apart and left out of the ratio.
//   node bench/startup_memory.mjs PROGRAM BENCH_DIR REPO RUNS
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { waitFor, sleep } from '../tests/lib/poll.mjs';
import { processById, descendantsOf } from '../tests/lib/processes.mjs';

const [program, benchDir, repo, runsArg = '5'] = process.argv.slice(2);
const RUNS = Number(runsArg);
const SETTLE_MS = 4000;
const TIMEOUT_MS = 60000;
const PAGES = 'http://127.0.0.1:47900/index.html';

const now = () => Number(process.hrtime.bigint()) / 1e6;  // CLOCK_MONOTONIC, as the preloaded marks

let firstCall = null;
let firstPageRequest = null;
const probe = createServer((req, res) => {
  if (firstCall === null && req.method !== 'OPTIONS') firstCall = now();
  res.writeHead(req.method === 'OPTIONS' ? 204 : 200, {
    'Access-Control-Allow-Origin': req.headers.origin ?? '*',
    'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'content-type',
    'Content-Type': 'application/json',
  }).end(req.method === 'OPTIONS' ? undefined
    : req.url.startsWith('/api/settings/') ? '{"pilot":"","paylasim":false,"onay_soruldu":true}' : '{}');
});
probe.on('upgrade', (req, socket) => {
  if (firstCall === null) firstCall = now();
  socket.destroy();
});

const listen = (server, port) => new Promise((done) => server.listen(port, '127.0.0.1', done));
const close = (server) => new Promise((done) => {
  server.closeAllConnections();
  server.close(done);
});

const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.svg': 'image/svg+xml' };
const pages = createServer((req, res) => {
  if (firstPageRequest === null) firstPageRequest = now();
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

// Each process of the tree under `pid`, itself included: its role and its PSS in KiB.
function processTree(pid) {
  return [processById(pid), ...descendantsOf(pid)].filter(Boolean).flatMap((proc) => {
    const pss = Number(proc.file('smaps_rollup').match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    // Chromium rewrites its processes' command lines into one string with spaces.
    const cmdline = proc.file('cmdline');
    const name = cmdline.split(/[\0 ]/)[0].split('/').pop();
    const type = cmdline.match(/--type=([\w-]+)/);
    return pss ? [{ role: type ? `${name} ${type[1]}` : name, pss }] : [];
  });
}

// Marks written by the preloaded library: the first of each name, as ms after `start`.
function readMarks(file, start) {
  const marks = {};
  let text = '';
  try { text = readFileSync(file, 'utf8'); } catch { return marks; }
  for (const line of text.trim().split('\n')) {
    const [, comm, name, ns] = line.split(' ');
    if (!name) continue;
    const key = name === 'exec' || name === 'listen' ? `${name} ${comm}` : name;
    const at = Number(ns) / 1e6 - start;
    if (!(key in marks) || at < marks[key]) marks[key] = at;
  }
  return marks;
}

// `ownService`: the program starts the service itself and talks only to a port its own child
// holds, so the probe stays away and the first call is the first request the service logs.
async function measure(command, args, env, { ownService = false } = {}) {
  firstCall = null;
  firstPageRequest = null;
  if (!ownService) await listen(probe, 47821);
  const marksFile = join(env.HOME, 'marks');
  const start = now();
  const child = spawn(command, args, {
    env: { ...process.env, ...env, STARTUP_MARKS_FILE: marksFile }, detached: true,
    stdio: ['ignore', 'ignore', ownService ? 'pipe' : 'ignore'],
  });
  let said = '';
  child.stderr?.on('data', (d) => {
    said += d;
    if (firstCall === null && /^kalemo-backend: (GET|POST|PUT|DELETE|WS) /m.test(said)) firstCall = now();
  });
  let ended = false;
  child.on('exit', () => { ended = true; });
  await waitFor('the first call', () => firstCall !== null || ended, { timeoutMs: TIMEOUT_MS, between: () => sleep(2) })
    .catch(() => {});
  const startup = firstCall === null ? NaN : firstCall - start;
  await sleep(SETTLE_MS);
  const tree = ended ? [] : processTree(child.pid);
  try { process.kill(-child.pid, 'SIGTERM'); } catch { /* already gone */ }
  await new Promise((done) => (ended ? done() : child.on('exit', done)));
  try { process.kill(-child.pid, 'SIGKILL'); } catch { /* the group is gone */ }
  await sleep(500);
  if (!ownService) await close(probe);
  const marks = readMarks(marksFile, start);
  if (firstPageRequest !== null) marks['first-page-file'] = firstPageRequest - start;
  marks['first-service-call'] = startup;
  return { startup, tree, marks };
}

const median = (values) => {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};

// Each run a user of its own, also for the program's one-per-user lock in the runtime folder.
const env = (home) => ({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
  XDG_CONFIG_HOME: join(home, 'config'), XDG_RUNTIME_DIR: home });
const preload = { LD_PRELOAD: join(benchDir, 'startup_marks.so') };
const contenders = [
  { name: 'kalemo-desktop', run: (home) => measure(program, [], { ...env(home), ...preload }, { ownService: true }) },
  { name: 'bare WebKitGTK view', run: (home) => measure(join(benchDir, 'bare_webview'), [PAGES], { ...env(home), ...preload }) },
  { name: 'chromium --app=', run: (home) => measure('/usr/bin/chromium', [
    `--app=${PAGES}`, `--user-data-dir=${join(home, 'chromium')}`, '--no-sandbox',
    '--no-first-run', '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--window-size=440,780',
  ], env(home)) },
];

async function once(contender) {
  const home = mkdtempSync(join(tmpdir(), 'kalemo-bench-'));
  try {
    return await contender.run(home);
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

await listen(pages, 47900);

// One round first, not counted: it brings every program's files into the page cache.
for (const contender of contenders) await once(contender);
const results = new Map(contenders.map((c) => [c.name, []]));
for (let i = 0; i < RUNS; i++) {
  for (const contender of contenders) results.get(contender.name).push(await once(contender));
}

const SERVICE = 'kalemo-backend';
const rows = new Map();
console.log(`Start-up (process start to the page's first service call) and memory; median of ${RUNS} runs each, taking turns.`);
for (const { name } of contenders) {
  const runs = results.get(name);
  const pssOf = (r, keep) => r.tree.filter((p) => keep(p.role)).reduce((sum, p) => sum + p.pss, 0);
  const row = {
    startup: median(runs.map((r) => r.startup)),
    pss: median(runs.map((r) => pssOf(r, (role) => role !== SERVICE))),
    service: median(runs.map((r) => pssOf(r, (role) => role === SERVICE))),
  };
  rows.set(name, row);
  console.log(`${name.padEnd(20)} start-up ${row.startup.toFixed(0).padStart(5)} ms   memory ${(row.pss / 1024).toFixed(1).padStart(6)} MiB PSS` +
    (row.service ? ` (+ ${(row.service / 1024).toFixed(1)} MiB the stand-in service)` : '') +
    `   runs: ${runs.map((r) => Math.round(r.startup)).join(' ')} ms`);
}

for (const { name } of contenders) {
  const runs = results.get(name);
  const names = [...new Set(runs.flatMap((r) => Object.keys(r.marks)))]
    .map((mark) => [mark, median(runs.map((r) => r.marks[mark]))])
    .sort((a, b) => a[1] - b[1]);
  console.log(`\n${name}: where the time goes (median ms after the process start)`);
  for (const [mark, at] of names) console.log(`  ${at.toFixed(0).padStart(6)}  ${mark}`);
  const roles = new Map();
  for (const r of runs) {
    const seen = new Map();
    for (const p of r.tree) seen.set(p.role, (seen.get(p.role) ?? 0) + p.pss);
    for (const [role, pss] of seen) roles.set(role, [...(roles.get(role) ?? []), pss]);
  }
  console.log(`${name}: memory by process (median MiB PSS)`);
  for (const [role, values] of [...roles].sort((a, b) => median(b[1]) - median(a[1]))) {
    console.log(`  ${(median(values) / 1024).toFixed(1).padStart(6)}  ${role}`);
  }
}

const ratio = (a, b) => (Number.isFinite(a) && Number.isFinite(b) ? (a / b).toFixed(2) : 'n/a');
const shell = rows.get('kalemo-desktop');
const bare = rows.get('bare WebKitGTK view');
const chromium = rows.get('chromium --app=');
console.log(`\nshell - bare view: start-up ${(shell.startup - bare.startup).toFixed(0)} ms (aim < 30 ms)`);
console.log(`shell / chromium: start-up ${ratio(shell.startup, chromium.startup)} (aim < 0.6), ` +
  `memory ${ratio(shell.pss, chromium.pss)} (aim < 0.5)`);
console.log(`bare view / chromium: start-up ${ratio(bare.startup, chromium.startup)}, memory ${ratio(bare.pss, chromium.pss)}`);
await close(pages);
