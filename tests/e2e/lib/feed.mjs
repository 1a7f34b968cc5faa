// A release feed over HTTPS for the update tests: serves the files of one folder, records every
// request as a JSON line, and sends bodies in slices with a pause between them so that the page
// has time to show the download's progress.
//   node feed.mjs FOLDER CERT KEY LOG PORT [SLICES] [PAUSE_MS]
// PORT 0 takes a free port; the first log line, {"kind": "ready", "port": N}, names it.
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, normalize } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const [folder, cert, key, log, port, slices = '20', pause = '150'] = process.argv.slice(2);
writeFileSync(log, '');
const record = (entry) => appendFileSync(log, JSON.stringify({ ...entry, at: Date.now() }) + '\n');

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
  for (let at = 0; at < body.length; at += step) {
    if (!res.write(body.subarray(at, at + step))) await new Promise((r) => res.once('drain', r));
    if (path.endsWith('.run')) await sleep(Number(pause));
  }
  res.end();
  record({ kind: 'sent', path, bytes: body.length });
});
server.listen(Number(port), '127.0.0.1', () => record({ kind: 'ready', port: server.address().port }));
process.on('SIGTERM', () => process.exit(0));
