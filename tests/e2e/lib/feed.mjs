// A release feed over HTTPS for the update tests: serves the files of one folder, records every
// request as a JSON line, and sends bodies in slices with a pause between them.
//   node feed.mjs FOLDER CERT KEY LOG PORT [SLICES] [PAUSE_MS]
// The feed answers on 127.0.0.1 and on ::1 (its certificate names 127.0.0.1 and localhost).
// PORT 0 takes a free port; the first log line, {"kind": "ready", "port": N}, names it.
// A package can be held part-way, so that a test sees the download's progress however slowly it
// reads the screen: LOG.holds, when present, lists fractions of the body (JSON) for the next package
// only; at each the feed logs {"kind": "held", "index": I} and goes on once the file LOG.go-I exists.
import { appendFileSync, existsSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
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
  let holds = [];
  if (path.endsWith('.run') && existsSync(`${log}.holds`)) {
    holds = JSON.parse(readFileSync(`${log}.holds`, 'utf8'));
    unlinkSync(`${log}.holds`);
  }
  let held = 0;
  for (let at = 0; at < body.length; at += step) {
    if (!res.write(body.subarray(at, at + step))) await new Promise((r) => res.once('drain', r));
    if (held < holds.length && at + step >= holds[held] * body.length && at + step < body.length) {
      record({ kind: 'held', path, index: held });
      while (!existsSync(`${log}.go-${held}`)) await sleep(50);
      held += 1;
    }
    if (path.endsWith('.run')) await sleep(Number(pause));
  }
  res.end();
  record({ kind: 'sent', path, bytes: body.length });
});
// On both loopback addresses, for clients (proxies among them) that take localhost as ::1.
server.listen(Number(port), '::', () => record({ kind: 'ready', port: server.address().port }));
process.on('SIGTERM', () => process.exit(0));
