// Page test harness: the real page in Debian's Chromium, with the local service, the desktop
// program's side of the bridge and the clock under the test's control. The page talks to the shell
// through the real bridge script (shell/src/bridge/kalemo_shell.js) over a fake transport.
//
//   import { test, before, after } from 'node:test';
//   import { startBrowser } from './harness.mjs';
//
//   let h;
//   before(async () => { h = await startBrowser(); });   // one browser per file
//   after(() => h.close());
//
//   test('the toast says so', async (t) => {
//     const p = await h.page(t);                 // the file's page, reset for this test
//     p.service.json('GET', '/api/status/', { model: { status: 'ready' } });
//     p.service.socket('/ws/room/**', (ws) => ws.send({ type: 'mobile_status', status: 'joined' }));
//     await p.load({ storage: { 'kalemo.qrGizli': '1' } });   // or { shell: false }
//     await p.clock.runFor(2500);                // the clock is installed and paused
//     await p.dictate('Hasta ateşli.');          // a phone dictation on the room's socket (service.room())
//     await p.shell.emit('hbys-aktar', false);
//     assert.deepEqual(await p.shell.calls('hbys_yapistir'), [{ cmd: 'hbys_yapistir', args: { text: '...' } }]);
//   });
//
// Service routes (`p.service`) hold for one test. Replies are `{ status, json, body, headers }`,
// a function of the request giving one (or a promise of one), or 'down' for an unreachable
// service. `p.service.down()` makes every request and socket nobody else routed fail as if the
// service were not running. Any other request to anywhere fails the test, and so does an error
// thrown by the page or a breach of its content security policy (`p.violations`). The page files
// are served as they are: a test acts only as the physician, the service or the shell would. A
// request seen by the service carries its body as text (`body`), as bytes (`bytes`) and, when it
// parses, as `json`.
// `startBrowser({ args })` adds Chromium switches, such as a fake microphone; `h.page(t, {
// deviceScaleFactor })` draws the page as on a scaled display.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { waitFor, sleep } from '../lib/poll.mjs';

// The one way of waiting of all the test layers: waitFor(what, probe, { between }), in real time,
// for as long as a busy machine takes.
export { waitFor, sleep };

export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const SERVICE = 'http://127.0.0.1:47821';
export const POLICY_VIOLATION = 'Content security policy violated:';
export const START_TIME = Date.UTC(2026, 2, 2, 6, 41, 0); // 09:41 in Istanbul

const SRC = path.join(ROOT, 'src');
const QR_LIBRARY = path.join(ROOT, 'node_modules/qrcode-generator/dist/qrcode.js');
const BRIDGE_SCRIPT = path.join(ROOT, 'shell/src/bridge/kalemo_shell.js');
const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

async function readPageFile(urlPath) {
  if (urlPath === '/vendor/qrcode.js') return fs.readFile(QR_LIBRARY);
  if (urlPath === '/__blank') return Buffer.from('<!DOCTYPE html><title>blank</title>');
  const file = path.normalize(path.join(SRC, urlPath === '/' ? 'index.html' : urlPath));
  if (!file.startsWith(SRC + path.sep)) return null;
  return fs.readFile(file).catch(() => null);
}

function startServer() {
  const server = http.createServer(async (req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    try {
      const data = await readPageFile(urlPath);
      if (!data) {
        res.writeHead(404).end();
        return;
      }
      const type = urlPath === '/__blank' ? TYPES['.html'] : TYPES[path.extname(urlPath) || '.html'];
      res.writeHead(200, { 'Content-Type': type || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(data);
    } catch (err) {
      res.writeHead(500).end(String(err));
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// Playwright-style globs: `*` stays inside one path segment, `**` crosses them.
function globToRegExp(glob) {
  if (glob instanceof RegExp) return glob;
  let re = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*' && glob[i + 1] === '*') {
      re += '.*';
      i++;
    } else if (c === '*') {
      re += '[^/]*';
    } else {
      re += c.replace(/[.+?^${}()|[\]\\]/g, '\\$&');
    }
  }
  return new RegExp('^' + re + '$');
}

// Counts the page's requests from the moment it makes them, so that `settle` can wait for them.
// It also keeps the real clock as `__realNow` for benchmarks, before the fake one is installed.
function fetchCounterScript() {
  window.__realNow = performance.now.bind(performance);
  const realFetch = window.fetch;
  window.__pendingFetches = 0;
  window.fetch = function fetch(...args) {
    window.__pendingFetches++;
    const pending = realFetch.apply(this, args);
    pending.then(() => {}, () => {}).finally(() => { window.__pendingFetches--; });
    return pending;
  };
}

// Every breach of the page's content security policy is reported to the harness through the console,
// except one the policy is there to refuse: the browser's editing engine writes style attributes into
// the note when it joins lines across blocks, and the note stays plain because they are refused.
function policyWatchScript() {
  document.addEventListener('securitypolicyviolation', (e) => {
    const editing = e.effectiveDirective === 'style-src-attr' && e.target instanceof Element
      && e.target.closest('#transcriptText');
    if (editing) return;
    console.error(`${POLICY_VIOLATION} ${e.effectiveDirective} ${e.blockedURI}`);
  });
}

// A browser whose local storage is switched off or full (`load({ storageRefused: true })`): every
// read and write of it throws, as the engine's do then.
function storageRefusalScript() {
  if (new URLSearchParams(location.search).get('storage') !== 'refused') return;
  Storage.prototype.getItem = () => { throw new DOMException('denied', 'SecurityError'); };
  Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
}

// The shell's side of the bridge, as a transport for the real page interface (kalemo_shell.js, loaded
// after this): it records each command and window operation, answers as the test says, and sends
// events into the page as the shell does. The test steers it through `window.__fakeShell`.
function fakeShellScript() {
  const query = new URLSearchParams(location.search);
  if (query.get('shell') === '0') return;
  const listening = new Map();
  const deliver = (message) => window.__kalemoBridge.receive(message);
  // The shell answers from its own thread, never inside the page's call.
  const answer = (id, outcome) => Promise.resolve().then(() => deliver({ kind: 'reply', id, ...outcome }));
  const failed = (error, code) => (code === undefined ? { ok: false, error } : { ok: false, error, code });
  const state = {
    calls: [],
    pending: [],
    replies: {},
    windowOps: [],
    // The shell's word on the service, as `servis_dogrula` answers it unless a test says otherwise.
    servis: { durum: new URLSearchParams(location.search).get('servis') || 'hazir', nesil: 1 },
    emit(event, payload) {
      if (event === 'servis-durumu') state.servis = payload;
      deliver({ kind: 'event', event, payload });
    },
    listening() {
      return [...listening].filter(([, count]) => count > 0).map(([name]) => name).sort();
    },
  };
  // Replies a test gives before the page loads, for the calls the page makes as it starts.
  try {
    Object.assign(state.replies, JSON.parse(sessionStorage.getItem('kalemo-test-replies') || '{}'));
  } catch {
    // a frame with an opaque origin has no storage
  }
  const WINDOW_OPS = { minimize: () => ['minimize'], close: () => ['close'], set_always_on_top: (m) => ['setAlwaysOnTop', m.on] };

  function onMessage(text) {
    const message = JSON.parse(text);
    const { id, op } = message;
    if (op === 'invoke') {
      state.calls.push({ cmd: message.cmd, args: message.args });
      const reply = state.replies[message.cmd];
      if (!reply && message.cmd === 'servis_dogrula') {
        answer(id, { ok: true, value: state.servis });
        return;
      }
      if (reply === 'hold') {
        state.pending.push({
          cmd: message.cmd,
          resolve: (value) => answer(id, { ok: true, value: value ?? null }),
          reject: (error, code) => answer(id, failed(error, code)),
        });
      } else if (reply && 'error' in reply) {
        answer(id, failed(reply.error, reply.code));
      } else {
        answer(id, { ok: true, value: reply ? reply.result ?? null : null });
      }
      return;
    }
    if (op === 'listen' || op === 'unlisten') {
      listening.set(message.event, (listening.get(message.event) || 0) + (op === 'listen' ? 1 : -1));
      answer(id, { ok: true, value: null });
      // As the shell does for its first listener: the service's state, "hazir" once its own service
      // holds the port (`?servis=` names another).
      if (op === 'listen' && message.event === 'servis-durumu' && listening.get(message.event) === 1) {
        const payload = state.servis;
        Promise.resolve().then(() => deliver({ kind: 'event', event: message.event, payload, keep: true }));
      }
      return;
    }
    if (op === 'emit') state.emit(message.event, message.payload);
    if (WINDOW_OPS[op]) state.windowOps.push(WINDOW_OPS[op](message));
    answer(id, { ok: true, value: null });
  }

  window.__fakeShell = state;
  window.webkit = { messageHandlers: { kalemo: { postMessage: onMessage } } };
}

class Service {
  constructor() {
    this.reset();
  }

  reset() {
    this.routes = [];
    this.socketRoutes = [];
    this.requests = [];
    this.sockets = [];
    this.fallbackDown = false;
    this.socketWaiters = [];
  }

  // Route METHOD PATH (exact path, glob or RegExp) to a reply; later routes win.
  on(method, pathPattern, reply) {
    this.routes.unshift({ method, re: globToRegExp(pathPattern), reply });
    return this;
  }

  json(method, pathPattern, json, status = 200) {
    return this.on(method, pathPattern, { status, json });
  }

  // A room ready for the page, and its socket, so that the test can dictate as a phone does
  // (`p.dictate`). Later routes win, so a test may still replace either.
  room(code = 'K7Q2XM') {
    this.json('POST', '/api/pair/create/', { room_code: code, qr_payload: 'https://kalemo.com.tr/e#' + code });
    return this.socket('/ws/room/**');
  }

  // Every request and socket that no route takes fails as if the service were not running.
  down() {
    this.fallbackDown = true;
    return this;
  }

  // Route sockets opened to PATH; the handler gets a Socket once the page's socket is open.
  socket(pathPattern, handler = () => {}) {
    this.socketRoutes.unshift({ re: globToRegExp(pathPattern), handler });
    return this;
  }

  // Requests seen so far, optionally only those of one method and path.
  seen(method, pathName) {
    return this.requests.filter((r) => (!method || r.method === method) && (!pathName || r.path === pathName));
  }

  // The n-th socket the page opened (0-based), waiting for it to open.
  nthSocket(n) {
    if (this.sockets[n]) return Promise.resolve(this.sockets[n]);
    return new Promise((resolve) => this.socketWaiters.push({ n, resolve }));
  }

  _socketOpened(socket) {
    this.sockets.push(socket);
    const n = this.sockets.length - 1;
    this.socketWaiters = this.socketWaiters.filter((w) => (w.n === n ? (w.resolve(socket), false) : true));
  }
}

class Socket {
  constructor(route, pathName) {
    this.route = route;
    this.path = pathName;
    this.closed = false;
    this.closedByPage = false;
    // NOTE: with a close handler Playwright no longer finishes the page's close by itself.
    route.onClose((code, reason) => {
      this.closed = true;
      this.closedByPage = true;
      route.close({ code, reason }).catch(() => {});
    });
  }

  send(message) {
    this.route.send(typeof message === 'string' ? message : JSON.stringify(message));
  }

  // Ends the connection from the service's side.
  close(code = 1000) {
    this.closed = true;
    return this.route.close({ code });
  }
}

class PageUnderTest {
  constructor(harness, context, page) {
    this.harness = harness;
    this.context = context;
    this.page = page;
    this.clock = page.clock;
    this.service = new Service();
    this.unrouted = [];
    this.errors = [];
    this.console = [];
    this.violations = [];
    this.inflight = new Set();
    this.heldBack = 0;
    page.on('pageerror', (err) => this.errors.push(String(err && err.stack ? err.stack : err)));
    page.on('console', (msg) => {
      this.console.push({ type: msg.type(), text: msg.text() });
      if (msg.text().startsWith(POLICY_VIOLATION)) this.violations.push(msg.text());
    });
    this.shell = {
      // Every invocation, or only those of one command.
      calls: (cmd) => this.page.evaluate((c) => window.__fakeShell.calls.filter((call) => !c || call.cmd === c), cmd),
      reply: (cmd, reply) => this.page.evaluate(([c, r]) => { window.__fakeShell.replies[c] = r; }, [cmd, reply]),
      emit: (event, payload) => this.page.evaluate(([e, p]) => window.__fakeShell.emit(e, p), [event, payload]),
      listening: () => this.page.evaluate(() => window.__fakeShell.listening()),
      // Settles the oldest held invocation: { result } or { error, code }.
      settle: (outcome) => this.page.evaluate((o) => {
        const call = window.__fakeShell.pending.shift();
        if (!call) throw new Error('no invocation is waiting');
        if ('error' in o) call.reject(o.error, o.code); else call.resolve(o.result);
      }, outcome),
      windowOps: () => this.page.evaluate(() => window.__fakeShell.windowOps),
    };
  }

  async _install() {
    const { context, page } = this;
    await context.addInitScript(fetchCounterScript);
    await context.addInitScript({ content: `const POLICY_VIOLATION = ${JSON.stringify(POLICY_VIOLATION)};(${policyWatchScript})();` });
    await context.addInitScript(storageRefusalScript);
    await context.addInitScript(fakeShellScript);
    await context.addInitScript({ path: BRIDGE_SCRIPT });
    await context.route('**/*', (route) => this._onRequest(route));
    await context.routeWebSocket(/^wss?:\/\//, (ws) => this._onSocket(ws));
    await page.clock.install({ time: START_TIME });
    await page.clock.pauseAt(START_TIME + 1000);
  }

  async _onRequest(route) {
    const done = this._handle(route);
    this.inflight.add(done);
    try {
      await done;
    } finally {
      this.inflight.delete(done);
    }
  }

  async _handle(route) {
    const request = route.request();
    const url = request.url();
    if (url.startsWith(this.harness.origin + '/')) {
      const response = await route.fetch();
      const missing = response.status() === 404 && !url.endsWith('/favicon.ico');
      if (missing) this.unrouted.push('page file missing: ' + url);
      return route.fulfill({ response });
    }
    if (!url.startsWith(SERVICE + '/')) {
      this.unrouted.push(request.method() + ' ' + url);
      return route.abort('blockedbyclient');
    }
    const pathName = new URL(url).pathname;
    const method = request.method();
    const raw = request.postData();
    let json;
    try {
      json = raw ? JSON.parse(raw) : undefined;
    } catch {
      json = undefined;
    }
    const seen = { method, path: pathName, url, body: raw, bytes: request.postDataBuffer(), json, headers: request.headers() };
    this.service.requests.push(seen);
    const found = this.service.routes.find((r) => r.method === method && r.re.test(pathName));
    if (!found && !this.service.fallbackDown) {
      this.unrouted.push(method + ' ' + url);
      return route.abort('connectionrefused');
    }
    let reply = found ? found.reply : 'down';
    if (typeof reply === 'function') {
      reply = reply(seen);
      // A reply still to come is the test's to give: `settle` does not wait for it.
      if (typeof reply?.then === 'function') {
        this.heldBack += 1;
        try {
          reply = await reply;
        } finally {
          this.heldBack -= 1;
        }
      }
    }
    if (reply === 'down') return route.abort('connectionrefused').catch(() => {});
    const headers = { 'access-control-allow-origin': '*', ...(reply.headers || {}) };
    const body = reply.json !== undefined ? JSON.stringify(reply.json) : reply.body ?? '';
    if (reply.json !== undefined) headers['content-type'] = 'application/json';
    return route.fulfill({ status: reply.status ?? 200, headers, body }).catch(() => {});
  }

  _onSocket(ws) {
    const url = ws.url();
    if (!url.startsWith(SERVICE.replace(/^http/, 'ws') + '/')) {
      this.unrouted.push('WS ' + url);
      ws.close({ code: 1011 });
      return;
    }
    const pathName = new URL(url).pathname;
    const found = this.service.socketRoutes.find((r) => r.re.test(pathName));
    if (!found) {
      if (!this.service.fallbackDown) this.unrouted.push('WS ' + url);
      this.service.requests.push({ method: 'WS', path: pathName, url });
      ws.close({ code: 1006 });
      return;
    }
    this.service.requests.push({ method: 'WS', path: pathName, url });
    const socket = new Socket(ws, pathName);
    this.service._socketOpened(socket);
    found.handler(socket);
  }

  // A fresh document: the previous page's timers and sockets are gone, local storage holds
  // exactly `storage`, and the bridge is present unless `shell` is false; its commands answer as
  // `replies` says from the start (as `p.shell.reply` does later), and `servis` is the state of the
  // service it reports (default: "hazir"). With `storageRefused` the document cannot use local storage.
  async load({ storage = {}, shell = true, viewport, replies = {}, servis, storageRefused = false } = {}) {
    const { page, harness } = this;
    await page.goto(harness.origin + '/__blank');
    await page.evaluate(([items, answers]) => {
      localStorage.clear();
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
      sessionStorage.setItem('kalemo-test-replies', JSON.stringify(answers));
    }, [storage, replies]);
    if (viewport) await page.setViewportSize(viewport);
    const query = new URLSearchParams();
    if (!shell) query.set('shell', '0');
    else if (servis) query.set('servis', servis);
    if (storageRefused) query.set('storage', 'refused');
    // The sockets of an earlier document are gone with it.
    this.firstSocket = this.service.sockets.length;
    await page.goto(harness.origin + '/index.html' + (query.size ? '?' + query : ''));
    return this;
  }

  // The same document reloaded: local storage and the clock carry over.
  async reload() {
    await this.page.reload();
    return this;
  }

  // Brings every finite CSS animation and transition to its end, so measurements see the final look.
  finishAnimations() {
    return this.page.evaluate(() => {
      for (const a of document.getAnimations()) {
        if (a.effect.getComputedTiming().iterations !== Infinity) a.finish();
      }
    });
  }

  // A phone dictation, sent by the service on the page's room socket (`service.room()`); resolves
  // once the note has taken it. For a dictation that leaves the note as it is, send on the socket.
  async dictate(text, uncertainWords = [], llmChanged = []) {
    const socket = await this.service.nthSocket(Math.max(this.firstSocket ?? 0, this.service.sockets.length - 1));
    await this.page.evaluate(() => {
      window.__noteChanged = new Promise((resolve) => {
        const watch = new MutationObserver(() => {
          watch.disconnect();
          resolve();
        });
        watch.observe(document.getElementById('transcriptText'), { childList: true, subtree: true, characterData: true, attributes: true });
      });
    });
    socket.send({ type: 'transcript', text, uncertain_words: uncertainWords, llm_changed: llmChanged });
    await this.page.evaluate(() => window.__noteChanged);
  }

  // Polls in real time, letting the page's messages run between looks: recorders and uploads run on
  // the browser's own clock, not the test's, and on a busy machine an upload may take any time.
  waitForSettled(what, probe) {
    return waitFor(what, probe, {
      between: async () => {
        await this.settle();
        await sleep(20);
      },
    });
  }

  // Lets replies the service routes have given, and the page's promise callbacks and event
  // handlers, run their course without moving the clock, for as long as a busy machine takes. A
  // reply a test is still holding back is left waiting.
  async settle() {
    let quiet = 0;
    for (let started = Date.now(), noted = started; quiet < 2;) {
      if (Date.now() - noted > 30_000) {
        noted = Date.now();
        console.error(`still settling (${Math.round((noted - started) / 1000)} s): ${this.inflight.size} requests in flight`);
      }
      await new Promise((resolve) => setImmediate(resolve));
      // A message is a task of its own, and the clock does not hold it back.
      const fetching = await this.page.evaluate(() => new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve(window.__pendingFetches || 0);
        channel.port2.postMessage(0);
      }));
      quiet = this.inflight.size === this.heldBack && fetching <= this.heldBack ? quiet + 1 : 0;
    }
  }

  async _reset(t) {
    await this.page.goto(this.harness.origin + '/__blank');
    this.service.reset();
    this.unrouted = [];
    this.errors = [];
    this.console = [];
    this.violations = [];
    await this.page.setViewportSize(this.harness.viewport);
    t.after(() => {
      const problems = [
        ...this.unrouted.map((r) => 'request nobody routed: ' + r),
        ...this.errors.map((e) => 'page error: ' + e),
        ...this.violations,
      ];
      if (problems.length) throw new Error(problems.join('\n'));
    });
  }
}

// NOTE: no wait of Playwright's own has a deadline: a busy machine may take longer than any fixed
// time, and a test waits for what it needs. A test that can never pass is stopped by the runner's
// per-test guard (tests/page/run).
function launchChromium(args = []) {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    timeout: 0,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', ...args,
    ],
  });
}

// Starts Chromium once and closes it: its first start on a machine (font and shader caches,
// profile) is paid here, before any test runs.
export async function warmUp() {
  const browser = await launchChromium();
  const page = await browser.newPage();
  await page.setContent('<p>Kalemo</p>');
  await browser.close();
}

export async function startBrowser({ viewport = { width: 440, height: 780 }, reducedMotion, args = [] } = {}) {
  const server = await startServer();
  const origin = 'http://127.0.0.1:' + server.address().port;
  const browser = await launchChromium(args);
  const harness = {
    origin,
    browser,
    viewport,
    current: null,
    // The file's page, reset for test `t`; created on first use, and again when a test asks for
    // another display scale (`deviceScaleFactor`: 1.5 is a desktop at 150 %).
    async page(t, { deviceScaleFactor = 1 } = {}) {
      if (this.current && this.current.deviceScaleFactor !== deviceScaleFactor) {
        await this.current.context.close();
        this.current = null;
      }
      if (!this.current) {
        const context = await browser.newContext({
          viewport,
          deviceScaleFactor,
          permissions: ['clipboard-read', 'clipboard-write'],
          locale: 'tr-TR',
          timezoneId: 'Europe/Istanbul',
          reducedMotion,
        });
        context.setDefaultTimeout(0);
        const page = await context.newPage();
        this.current = new PageUnderTest(this, context, page);
        this.current.deviceScaleFactor = deviceScaleFactor;
        await this.current._install();
      }
      await this.current._reset(t);
      return this.current;
    },
    async close() {
      await browser.close().catch(() => {});
      await new Promise((resolve) => server.close(resolve));
    },
  };
  return harness;
}
