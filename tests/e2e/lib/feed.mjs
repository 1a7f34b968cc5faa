// A release feed over HTTPS for the update tests: serves the files of one folder, records every
// request as a JSON line, and sends a package in slices, as many as the test lets go, so that the
// page's progress can be read at a point the test chooses.
//   node feed.mjs FOLDER CERT KEY LOG PORT [SLICES] [GATE]
// PORT 0 takes a free port; the first log line, {"kind": "ready", "port": N}, names it. GATE is a
// file that holds how many slices of a package may go (all while it is missing).
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, normalize } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [folder, cert, key, log, port, slices = '20', gate = ''] = process.argv.slice(2);
writeFileSync(log, '');
const record = (entry) => appendFileSync(log, JSON.stringify({ ...entry, at: Date.now() }) + '\n');
const allowed = () => {
  try {
    return Number(readFileSync(gate, 'utf8'));
  } catch {
    return Infinity;
  }
};
// While a package is held back, a byte of it goes every few seconds: the client ends a download
// that stays below a byte a second for a minute.
const KEEP_ALIVE_MS = 5000;

const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, async (req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'https://x').pathname));
  record({ kind: 'request', method: req.method, path, accept: req.headers.accept ?? null });
  let body;
  try {
    body = readFileSync(join(folder, path));
  } catch {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
  const step = Math.ceil(body.length / Number(slices));
  const send = async (part) => {
    if (!res.write(part)) await new Promise((r) => res.once('drain', r));
  };
  for (let at = 0, sent = 0; at < body.length; sent++) {
    const end = Math.min(at + step, body.length);
    let kept = Date.now();
    while (path.endsWith('.run') && sent >= allowed()) {
      await sleep(20);
      if (Date.now() - kept >= KEEP_ALIVE_MS && at + 1 < end) {
        await send(body.subarray(at, at + 1));
        at += 1;
        kept = Date.now();
      }
    }
    await send(body.subarray(at, end));
    at = end;
  }
  res.end();
  record({ kind: 'sent', path, bytes: body.length });
});
server.listen(Number(port), '127.0.0.1', () => record({ kind: 'ready', port: server.address().port }));
process.on('SIGTERM', () => process.exit(0));
