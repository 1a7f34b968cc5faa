// Load figures for the stand-in service on loopback: wrk on /api/status/, and many WebSocket clients
// of one room each receiving every transcript. Prints throughput, latencies and error counts; never
// fails on a time. Usage: node bench/service.mjs [clients] [transcripts]
// Uses the release build (build/linux/out) unless KALEMO_OUT names another.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
process.env.KALEMO_OUT ??= path.join(root, 'build', 'linux', 'out');
const { BACKEND, PAGE_ORIGIN, startService, waitFor } = await import('../tests/service/harness.mjs');
if (!existsSync(BACKEND)) {
  console.error(`no ${BACKEND}: build it first (./scripts/build linux)`);
  process.exit(1);
}

// A room takes at most eight sockets (the page and a simulator or two).
const clients = Number(process.argv[2] || 8);
const transcripts = Number(process.argv[3] || 50);
const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const rssMb = (pid) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/)[1]) / 1024;

const svc = await startService();
console.log(`service memory at start: ${rssMb(svc.proc.pid).toFixed(1)} MB resident`);
try {
  // 1. Plain request throughput.
  // Asynchronous, so that this process keeps reading the service's log while wrk runs.
  const wrk = await new Promise((resolve) => {
    const child = spawn('wrk', ['-t2', '-c64', '-d10s', '--latency', `http://127.0.0.1:${svc.port}/api/status/`]);
    let stdout = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.on('error', (error) => resolve({ error }));
    child.on('close', () => resolve({ stdout }));
  });
  if (wrk.error) {
    console.log('wrk: not installed (apt-get install wrk)');
  } else {
    const rps = wrk.stdout.match(/Requests\/sec:\s+([\d.]+)/)?.[1];
    const p50 = wrk.stdout.match(/50%\s+(\S+)/)?.[1];
    const p99 = wrk.stdout.match(/99%\s+(\S+)/)?.[1];
    const non2xx = Number(wrk.stdout.match(/Non-2xx or 3xx responses: (\d+)/)?.[1] ?? 0);
    const socketErrors = wrk.stdout.match(/Socket errors: (.*)/)?.[1] ?? 'none';
    console.log(`GET /api/status/, wrk 2 threads x 64 connections, 10 s: ${rps} requests/s, ` +
      `latency p50 ${p50} p99 ${p99}, non-2xx ${non2xx}, socket errors ${socketErrors}`);
  }

  // 2. Fan-out: every client of one room receives every transcript.
  const { json: { room_code: code } } = await svc.post('/api/pair/create/');
  const sockets = [];
  for (let i = 0; i < clients; i++) {
    const s = await svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
    if (s.status !== 101) throw new Error(`socket ${i} refused: ${s.status}`);
    sockets.push(s);
  }
  await waitFor('all sockets', async () => (await svc.get('/sim/state/')).json.clients === clients, { timeoutMs: 10000 });
  const text = 'Hasta iki gündür devam eden göğüs ağrısı ve nefes darlığı şikayetiyle başvurdu. '.repeat(4);
  const latencies = [];
  let missing = 0;
  let wrong = 0;
  const started = process.hrtime.bigint();
  for (let n = 0; n < transcripts; n++) {
    const sent = process.hrtime.bigint();
    const reply = await svc.post('/sim/transcript/', { text: `${n} ${text}`, uncertain_words: ['darlığı'], llm_changed: [] });
    if (reply.json.clients !== clients) missing += clients - reply.json.clients;
    const got = await Promise.all(sockets.map((s) => s.next(10000).catch(() => null)));
    latencies.push(Number(process.hrtime.bigint() - sent) / 1e6);
    for (const m of got) {
      if (!m) missing++;
      else if (m.type !== 'transcript' || !m.text.startsWith(`${n} `)) wrong++;
    }
  }
  const totalMs = Number(process.hrtime.bigint() - started) / 1e6;
  console.log(`service memory with ${clients} open sockets: ${rssMb(svc.proc.pid).toFixed(1)} MB resident`);
  latencies.sort((a, b) => a - b);
  console.log(`room fan-out, ${clients} WebSocket clients x ${transcripts} transcripts: ` +
    `all delivered in p50 ${quantile(latencies, 0.5).toFixed(1)} ms, p99 ${quantile(latencies, 0.99).toFixed(1)} ms ` +
    `(send to last client), ${Math.round((clients * transcripts) / (totalMs / 1000))} messages/s; ` +
    `missing ${missing}, wrong ${wrong}`);
  await Promise.all(sockets.map((s) => s.close()));
  const { status } = await svc.get('/api/status/');
  console.log(`service still answering after the load: ${status === 200 ? 'yes' : `no (${status})`}`);
} finally {
  await svc.stop();
}
