// A stand-in for the local service that only records: it listens on 127.0.0.1:47821 (free inside the
// tests' network namespace), keeps every HTTP request and WebSocket upgrade, and answers from the
// table below or else with an empty JSON object, CORS allowed for the caller's origin.
import { createServer } from 'node:http';

// Settings of a physician who has already been through the first-run dialog, so that no dialog
// covers the window.
const replies = {
  '/api/settings/': { pilot: '', paylasim: false, onay_soruldu: true },
};

export async function startProbe(port = 47821) {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push({ kind: 'http', method: req.method, url: req.url, origin: req.headers.origin ?? null });
    const headers = {
      'Access-Control-Allow-Origin': req.headers.origin ?? '*',
      'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
      'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'content-type',
    };
    if (req.method === 'OPTIONS') {
      res.writeHead(204, headers).end();
      return;
    }
    req.resume();
    const path = new URL(req.url, 'http://probe').pathname;
    res.writeHead(200, { ...headers, 'Content-Type': 'application/json' })
      .end(JSON.stringify(req.method === 'GET' && replies[path] ? replies[path] : {}));
  });
  server.on('upgrade', (req, socket) => {
    requests.push({ kind: 'websocket', method: req.method, url: req.url, origin: req.headers.origin ?? null });
    socket.destroy();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });
  return {
    requests,
    close: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}
