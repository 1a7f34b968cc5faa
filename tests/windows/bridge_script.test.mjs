// The injected bridge script alone, in Chromium, over each web view's transport: WebKitGTK's script
// message handler (replies through window.__kalemoBridge.receive) and WebView2's chrome.webview
// (postMessage out, `message` events in). A fake shell in the page answers what the script sends.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import { chromium } from 'playwright-core';

const ROOT = new URL('../../', import.meta.url);
const ORIGIN = 'http://kalemo.localhost';
const PAGE = `<!DOCTYPE html><title>t</title>
<header id="bar" data-drag-region style="height:40px;background:#ccc"><button id="close">x</button></header>`;

// Each fake keeps what the page sent in window.__sent and lets the test answer with window.__answer.
const TRANSPORTS = {
  webkit: () => {
    window.__sent = [];
    window.webkit = { messageHandlers: { kalemo: { postMessage: (text) => window.__sent.push(text) } } };
    window.__answer = (text) => window.__kalemoBridge.receive(JSON.parse(text));
  },
  webview2: () => {
    window.__sent = [];
    const target = new EventTarget();
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      postMessage: (text) => window.__sent.push(text),
      addEventListener: (type, listener) => target.addEventListener(type, listener),
      removeEventListener: (type, listener) => target.removeEventListener(type, listener),
    };
    window.__answer = (text) => target.dispatchEvent(new MessageEvent('message', { data: text }));
  },
};

let browser;
let bridgeScript;
before(async () => {
  bridgeScript = await fs.readFile(new URL('shell/src/bridge/kalemo_shell.js', ROOT), 'utf8');
  // No deadline of Playwright's own: a busy machine may take longer than any fixed time.
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    timeout: 0,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
});
after(() => browser?.close());

// `known`: the notices the shell injects with the document (window.__kalemoKnown); `script`: the
// bridge script as the shell injects it.
async function open(t, transport, known, script = bridgeScript) {
  const context = await browser.newContext();
  context.setDefaultTimeout(0);
  t.after(() => context.close());
  await context.route('**/*', (route) =>
    route.request().url().startsWith(ORIGIN + '/')
      ? route.fulfill({ status: 200, contentType: 'text/html', body: PAGE })
      : route.abort());
  await context.addInitScript(TRANSPORTS[transport]);
  if (known) await context.addInitScript(`window.__kalemoKnown=${JSON.stringify(known)};`);
  await context.addInitScript(script);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(String(err)));
  t.after(() => assert.deepEqual(errors, []));
  await page.goto(ORIGIN + '/index.html');
  const sent = async () => (await page.evaluate(() => window.__sent)).map((text) => JSON.parse(text));
  const answer = (message) => page.evaluate((text) => window.__answer(text), JSON.stringify(message));
  return { page, sent, answer };
}

for (const transport of Object.keys(TRANSPORTS)) {
  test(`${transport}: invoke settles with the shell's answer, resolved or rejected`, async (t) => {
    const { page, sent, answer } = await open(t, transport);
    await page.evaluate(() => {
      window.__results = [];
      const keep = (p) => p.then((v) => window.__results.push(['ok', v]), (e) => window.__results.push(['error', e]));
      keep(window.kalemoShell.invoke('guncelleme_kontrol'));
      keep(window.kalemoShell.invoke('hbys_yapistir', { text: 'Hasta 54 yaşında' }));
      // A failure the shell names with a code: an Error with the code and the shell's text.
      window.kalemoShell.invoke('panoya_kopyala', { text: 'x' }).catch((e) => {
        window.__results.push(['coded', e instanceof Error, e.code, e.message]);
      });
    });
    const calls = await sent();
    assert.deepEqual(calls.map(({ op, cmd, args }) => ({ op, cmd, args })), [
      { op: 'invoke', cmd: 'guncelleme_kontrol', args: {} },
      { op: 'invoke', cmd: 'hbys_yapistir', args: { text: 'Hasta 54 yaşında' } },
      { op: 'invoke', cmd: 'panoya_kopyala', args: { text: 'x' } },
    ]);
    // Answered out of order, as the shell's workers may.
    await answer({ kind: 'reply', id: calls[1].id, ok: false, error: 'Panoya yazilamadi' });
    await answer({ kind: 'reply', id: calls[0].id, ok: true, value: { available: false } });
    await answer({ kind: 'reply', id: calls[2].id, ok: false, error: 'held by another party', code: 'pano-mesgul' });
    await page.waitForFunction(() => window.__results.length === 3);
    assert.deepEqual(await page.evaluate(() => window.__results), [
      ['error', 'Panoya yazilamadi'],
      ['ok', { available: false }],
      ['coded', true, 'pano-mesgul', 'held by another party'],
    ]);
  });

  test(`${transport}: listen hands the shell's events to the handler until unlistened`, async (t) => {
    const { page, sent, answer } = await open(t, transport);
    await page.evaluate(() => {
      window.__events = [];
      window.__unlisten = window.kalemoShell.listen('hbys-aktar', (e) => window.__events.push(e.payload));
    });
    const [listen] = await sent();
    assert.deepEqual({ op: listen.op, event: listen.event }, { op: 'listen', event: 'hbys-aktar' });
    await answer({ kind: 'reply', id: listen.id, ok: true, value: null });
    await page.evaluate(() => window.__unlisten.then(() => true));
    await answer({ kind: 'event', event: 'hbys-aktar', payload: true });
    await answer({ kind: 'event', event: 'baska-olay', payload: 'x' });
    assert.deepEqual(await page.evaluate(() => window.__events), [true]);

    await page.evaluate(async () => (await window.__unlisten)());
    await answer({ kind: 'event', event: 'hbys-aktar', payload: false });
    assert.deepEqual(await page.evaluate(() => window.__events), [true]);
    assert.equal((await sent()).at(-1).op, 'unlisten');
  });

  test(`${transport}: a notice that came with the document reaches its first listener before the shell answers, and each notice is heard once`, async (t) => {
    const { page, sent, answer } = await open(t, transport, { 'hbys-kisayol-yok': { seq: 1, payload: null } });
    await page.evaluate(() => {
      window.__events = [];
      for (const name of ['hbys-kisayol-yok', 'hbys-aktar']) {
        window.kalemoShell.listen(name, (e) => window.__events.push(`${e.event}:${e.payload}`));
      }
    });
    await page.waitForFunction(() => window.__events.length > 0);
    for (const listen of await sent()) await answer({ kind: 'reply', id: listen.id, ok: true, value: null });
    // The shell sends the notice again to the first listener: heard already. A newer one is news.
    await answer({ kind: 'event', event: 'hbys-kisayol-yok', payload: null, seq: 1 });
    await answer({ kind: 'event', event: 'hbys-kisayol-yok', payload: 'yeni', seq: 2 });
    // A second listener does not hear the document's notice again.
    await page.evaluate(() => {
      window.__again = window.kalemoShell.listen('hbys-kisayol-yok', (e) => window.__events.push('again:' + e.event));
    });
    await answer({ kind: 'reply', id: (await sent()).at(-1).id, ok: true, value: null });
    await page.evaluate(() => window.__again.then(() => true));
    assert.deepEqual(await page.evaluate(() => window.__events), ['hbys-kisayol-yok:null', 'hbys-kisayol-yok:yeni']);
  });

  test(`${transport}: a question is acknowledged on receipt, listened to or not`, async (t) => {
    const { sent, answer } = await open(t, transport);
    await answer({ kind: 'event', event: 'kapatma-istegi', payload: null, ask: true });
    assert.deepEqual((await sent()).map(({ op, event }) => ({ op, event })), [{ op: 'heard', event: 'kapatma-istegi' }]);
  });

  test(`${transport}: a listen the shell refuses hears nothing`, async (t) => {
    const { page, sent, answer } = await open(t, transport);
    await page.evaluate(() => {
      window.__events = [];
      window.__refused = window.kalemoShell.listen('hbys-aktar', (e) => window.__events.push(e.payload))
        .then(() => 'listening', (error) => error);
    });
    const [listen] = await sent();
    await answer({ kind: 'reply', id: listen.id, ok: false, error: 'Geçersiz olay adı' });
    assert.equal(await page.evaluate(() => window.__refused), 'Geçersiz olay adı');
    await answer({ kind: 'event', event: 'hbys-aktar', payload: true });
    assert.deepEqual(await page.evaluate(() => window.__events), []);
  });

  test(`${transport}: a press on the drag region asks for the move, one on its button does not`, async (t) => {
    const { page, sent } = await open(t, transport);
    await page.click('#close');
    assert.deepEqual(await sent(), []);
    await page.mouse.click(300, 20);
    assert.deepEqual((await sent()).map((m) => m.op), ['start_drag']);
  });
}

test('webview2: a message that is not the shell\'s JSON text is ignored', async (t) => {
  const { page, sent, answer } = await open(t, 'webview2');
  await page.evaluate(() => {
    window.__result = null;
    window.kalemoShell.invoke('guncelleme_kontrol').then((v) => { window.__result = v; });
  });
  const [call] = await sent();
  await page.evaluate(() => {
    window.__answer('not json');
    window.__answer('42');
  });
  await answer({ kind: 'reply', id: call.id, ok: true, value: 'ok' });
  await page.waitForFunction(() => window.__result === 'ok');
});

// The shell refuses these unread; the script refuses them first, so that nothing crosses at all.
test('calls beyond the rate or the size are refused in the page with the shell\'s own codes and texts', async (t) => {
  const { page, sent } = await open(t, 'webview2');
  await page.clock.install({ time: 0 });
  const outcome = await page.evaluate(async () => {
    const settle = (p) => p.then(() => 'sent', (e) => [e.code, e.message]);
    const big = settle(window.kalemoShell.invoke('not_yansit', { not: 'x'.repeat(4 * 1024 * 1024) }));
    const calls = [];
    for (let i = 0; i < 100; i += 1) calls.push(settle(window.kalemoShell.window.minimize()));
    return [await big, await calls.at(-1)];
  });
  assert.deepEqual(outcome, [
    ['mesaj-cok-buyuk', 'Mesaj çok büyük: en fazla 4 MiB'], ['cok-fazla-cagri', 'Çok fazla çağrı: saniyede en fazla 100'],
  ]);
  assert.equal((await sent()).length, 99);
  // The next second is free again.
  await page.clock.runFor(1000);
  await page.evaluate(() => { window.kalemoShell.window.minimize(); });
  assert.equal((await sent()).length, 100);
});

// WebKitGTK cannot name the sending frame: the shell writes a key into the top frame's script, and
// every message begins with it and then the call's id, where the shell reads them without parsing.
test('webkit: with the shell\'s frame key every message begins with the key and the call id', async (t) => {
  const keyed = bridgeScript.replace("/*kalemo-frame-key*/''", "'0a1b2c'");
  assert.notEqual(keyed, bridgeScript);
  const { page } = await open(t, 'webkit', null, keyed);
  await page.evaluate(() => { window.kalemoShell.invoke('guncelleme_kontrol'); });
  const [text] = await page.evaluate(() => window.__sent);
  assert.match(text, /^\{"frame":"0a1b2c","id":1,"op":"invoke",/);
});
