// A release feed over HTTPS for the update tests, inside the test's own process: serves the files
// of one folder, records every request, and sends bodies in slices with a pause between them (only
// packages, `.run`, are paused). It answers on 127.0.0.1 and on ::1 (its certificate names
// 127.0.0.1 and localhost), on a free port.
//
// A package can be held part-way, so that a test sees the download's progress however slowly it
// reads the screen: `holdNextPackage([0.3, 0.6])` gives one hold per fraction of the next package's
// body. At each the feed stops sending until the test lets that hold go; `hold.reached` resolves
// when the feed stops there.
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:https';
import { join, normalize } from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';

function makeHold(index) {
  const hold = { index, held: false, done: false };
  hold.reached = new Promise((resolve) => { hold.arrive = () => { hold.held = true; resolve(); }; });
  hold.released = new Promise((resolve) => {
    hold.letGo = () => {
      hold.held = false;
      hold.done = true;
      resolve();
    };
  });
  return hold;
}

export async function startFeed({ site, cert, key, slices = 40, pauseMs = 150 }) {
  const entries = [];
  const record = (entry) => entries.push({ ...entry, at: Date.now() });
  let nextHolds = [];
  const allHolds = [];
  // Ends every pause and hold still running when the feed stops.
  const stopping = new AbortController();
  const stopped = new Promise((resolve) => stopping.signal.addEventListener('abort', resolve, { once: true }));
  const unlessStopped = (promise) => Promise.race([promise, stopped]);

  const server = createServer({ cert: await readFile(cert), key: await readFile(key) }, async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'https://x').pathname));
    record({ kind: 'request', method: req.method, path, accept: req.headers.accept ?? null });
    let body;
    try {
      body = await readFile(join(site, path));
    } catch {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': body.length });
    const isPackage = path.endsWith('.run');
    const holds = isPackage ? nextHolds : [];
    if (isPackage) nextHolds = [];
    const step = Math.ceil(body.length / slices);
    let held = 0;
    for (let at = 0; at < body.length && !stopping.signal.aborted; at += step) {
      if (!res.write(body.subarray(at, at + step))) await unlessStopped(new Promise((r) => res.once('drain', r)));
      if (held < holds.length && at + step >= holds[held].fraction * body.length && at + step < body.length) {
        const hold = holds[held++];
        record({ kind: 'held', path, index: hold.index });
        hold.arrive();
        await unlessStopped(hold.released);
      }
      if (isPackage && pauseMs > 0) await pause(pauseMs, undefined, { signal: stopping.signal }).catch(() => {});
    }
    if (stopping.signal.aborted) return;
    res.end();
    record({ kind: 'sent', path, bytes: body.length });
  });
  // On both loopback addresses, for clients (proxies among them) that take localhost as ::1.
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '::', resolve);
  });

  return {
    url: `https://127.0.0.1:${server.address().port}`,
    // Everything that happened, in order: {kind: 'request' | 'held' | 'sent', path, ...}.
    entries: () => entries.slice(),
    holdNextPackage(fractions) {
      nextHolds = fractions.map((fraction, index) => Object.assign(makeHold(index), { fraction }));
      allHolds.push(...nextHolds);
      return nextHolds;
    },
    // The hold the feed stops at now, or null.
    heldNow: () => allHolds.find((h) => h.held) ?? null,
    // Resolves once the feed has ended, its connections with it.
    stop: () => new Promise((resolve) => {
      stopping.abort();
      server.closeAllConnections();
      server.close(() => resolve());
    }),
  };
}
