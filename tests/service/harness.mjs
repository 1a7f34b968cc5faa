// Starts kalemo-backend on an ephemeral port with a temporary data folder, and speaks HTTP and
// WebSocket to it with every header under the test's control (Origin included). The simulation
// controls are switched on unless a test says otherwise. KALEMO_BACKEND_EXE names the Windows
// build instead, which then runs under Wine and answers the Windows page origin.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import crypto from 'node:crypto';

export const WINDOWS = Boolean(process.env.KALEMO_BACKEND_EXE);
export const BACKEND = process.env.KALEMO_BACKEND_EXE ?? path.join(process.env.KALEMO_OUT ?? '', 'backend', 'kalemo-backend');
export const PAGE_ORIGIN = WINDOWS ? 'http://kalemo.localhost' : 'kalemo://localhost';
export const OTHER_PLATFORM_ORIGIN = WINDOWS ? 'kalemo://localhost' : 'http://kalemo.localhost';

export function tempDir() {
  return mkdtempSync(path.join(tmpdir(), 'kalemo-backend-test-'));
}

// Starts the service; resolves once it prints its port. `dataDir` may be shared across restarts.
// `maxFiles` starts it under a lower limit of open files.
export async function startService({ args = [], env = {}, dataDir, maxFiles, sim = true } = {}) {
  const ownDir = !dataDir;
  const dir = dataDir ?? tempDir();
  const argv = ['--port', '0', '--data-dir', dir, ...args];
  const [file, fileArgs] = maxFiles
    ? ['sh', ['-c', `ulimit -n ${maxFiles} && exec "$0" "$@"`, BACKEND, ...argv]]
    : WINDOWS ? ['wine', [BACKEND, ...argv]] : [BACKEND, argv];
  const proc = spawn(file, fileArgs, {
    env: { ...process.env, KALEMO_PARENT_PID: '', KALEMO_SIMULASYON: sim ? '1' : '', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on 127\.0\.0\.1:(\d+)/);
      if (m) resolve(Number(m[1]));
    });
    exited.then(({ code }) => reject(new Error(`kalemo-backend exited (${code}): ${stderr}`)));
    proc.on('error', (error) => reject(new Error(`cannot start ${BACKEND}: ${error.message}`)));
  });
  return {
    port,
    proc,
    dataDir: dir,
    exited,
    get stderr() { return stderr; },
    request: (method, p, opts) => request(port, method, p, opts),
    get: (p, opts) => request(port, 'GET', p, opts),
    post: (p, body, opts = {}) => request(port, 'POST', p, { json: body, ...opts }),
    socket: (p, headers) => openSocket(port, p, headers),
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGTERM');
      await exited;
      if (ownDir) rmSync(dir, { recursive: true, force: true });
      // The debug build carries the sanitizers: any report fails the test that ran the service.
      const report = stderr.match(/^.*(runtime error|AddressSanitizer|LeakSanitizer).*$/m);
      if (report) throw new Error(`sanitizer report from kalemo-backend: ${report[0]}`);
    },
  };
}

// One HTTP request on a fresh connection. `json` sets a JSON body; `body` sends raw bytes.
export function request(port, method, p, { headers = {}, json, body } = {}) {
  let payload = body;
  const h = { ...headers };
  if (json !== undefined) {
    payload = typeof json === 'string' ? json : JSON.stringify(json);
    h['Content-Type'] ??= 'application/json';
  }
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: p, headers: h, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        const text = Buffer.concat(chunks).toString('utf8');
        let parsed;
        try { parsed = JSON.parse(text); } catch { parsed = undefined; }
        resolve({ status: res.statusCode, headers: res.headers, text, json: parsed });
      });
    });
    req.on('error', reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

// A minimal WebSocket client: the handshake with chosen headers, then the server's text frames.
// Resolves to { status } when the upgrade is refused, else to a socket with next() and closed.
export function openSocket(port, p, headers = {}) {
  const key = crypto.randomBytes(16).toString('base64');
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: '127.0.0.1', port, path: p, agent: false,
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
        'Sec-WebSocket-Key': key, ...headers },
    });
    req.on('response', (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => {
        let body;
        try { body = JSON.parse(Buffer.concat(chunks).toString('utf8')); } catch { body = undefined; }
        resolve({ status: res.statusCode, body });
      });
    });
    req.on('upgrade', (res, socket, head) => resolve(new FrameReader(socket, head, res.statusCode)));
    req.on('error', reject);
    req.end();
  });
}

class FrameReader {
  constructor(socket, head, status) {
    this.status = status;
    this.socket = socket;
    this.buffer = head;
    this.messages = [];
    this.waiters = [];
    this.closeCode = undefined;
    this.closed = new Promise((resolve) => { this.onClosed = resolve; });
    socket.on('data', (d) => { this.buffer = Buffer.concat([this.buffer, d]); this.parse(); });
    socket.on('close', () => { this.onClosed(this.closeCode); this.flush(); });
    socket.on('error', () => {});
    this.parse();
  }

  parse() {
    for (;;) {
      const b = this.buffer;
      if (b.length < 2) return;
      let len = b[1] & 0x7f;
      let off = 2;
      if (len === 126) { if (b.length < 4) return; len = b.readUInt16BE(2); off = 4; }
      else if (len === 127) { if (b.length < 10) return; len = Number(b.readBigUInt64BE(2)); off = 10; }
      if (b.length < off + len) return;
      const opcode = b[0] & 0x0f;
      const payload = b.subarray(off, off + len);
      this.buffer = b.subarray(off + len);
      // A long message arrives in fragments: a text frame, then continuations up to the final one.
      if (opcode === 1 || opcode === 0) {
        this.fragments = opcode === 1 ? [payload] : [...(this.fragments ?? []), payload];
        if (b[0] & 0x80) this.messages.push(JSON.parse(Buffer.concat(this.fragments).toString('utf8')));
      }
      if (opcode === 8) {
        this.closeCode = payload.length >= 2 ? payload.readUInt16BE(0) : 1005;
        this.send(8, payload.subarray(0, 2));
        this.socket.end();
      }
      this.flush();
    }
  }

  flush() {
    while (this.waiters.length && (this.messages.length || this.socket.destroyed || this.closeCode)) {
      const w = this.waiters.shift();
      if (this.messages.length) w.resolve(this.messages.shift());
      else w.resolve(null);
    }
  }

  // The next message, or null once the socket is closed; however long it takes.
  next() {
    return new Promise((resolve) => {
      this.waiters.push({ resolve });
      this.flush();
    });
  }

  send(opcode, payload = Buffer.alloc(0)) {
    const mask = crypto.randomBytes(4);
    const data = Buffer.from(payload);
    for (let i = 0; i < data.length; i++) data[i] ^= mask[i % 4];
    this.socket.write(Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | data.length]), mask, data]));
  }

  close() {
    if (!this.socket.destroyed) this.send(8, Buffer.from([0x03, 0xe8]));
    return this.closed;
  }
}

// One way of waiting for all the test layers: waitFor(what, probe, { timeoutMs }). Tests give no
// deadline (tests/service/run stops a hanging one at last).
export { waitFor, sleep } from '../lib/poll.mjs';
