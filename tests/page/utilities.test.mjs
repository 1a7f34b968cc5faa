// The small services every part of the page uses: escaping, toasts, the confirmation dialog,
// posting to the service and the stored preferences.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, SERVICE } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

test('escapeHtml escapes only &, < and >, and escapeRegex makes any text match itself', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const html = [
    ['a<b & c>', 'a&lt;b &amp; c&gt;'],
    [`"quoted" and 'single'`, `"quoted" and 'single'`],
    ['&amp;', '&amp;amp;'],
    ['<img src=x onerror=alert(1)>', '&lt;img src=x onerror=alert(1)&gt;'],
    ['', ''],
  ];
  for (const [input, expected] of html) {
    assert.equal(await p.eval(`escapeHtml(${JSON.stringify(input)})`), expected, input);
  }
  assert.equal(await p.eval('escapeRegex(".*+?^${}()|[]\\\\")'), '\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\');
  assert.equal(await p.eval('escapeRegex("a-b/c ,:=!<>#")'), 'a-b/c ,:=!<>#', 'nothing else is escaped');
  const literal = ['Na+', '(sol)', 'C.R.P', 'a|b', '[x]', '\\d', '$1', 'ş?'];
  const matches = await p.eval(`${JSON.stringify(literal)}.map((s) => new RegExp('^' + escapeRegex(s) + '$', 'u').test(s))`);
  assert.deepEqual(matches, literal.map(() => true));
});

test('a toast stays 2200 ms, 45 ms a character when longer, and 6000 ms with an action', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const toast = p.page.locator('#toast');
  const cases = [
    ['x'.repeat(48), false, 2200],
    ['x'.repeat(49), false, 2205],
    ['x'.repeat(100), false, 4500],
    ['Metin temizlendi', true, 6000],
    ['x'.repeat(200), true, 6000],
  ];
  for (const [message, withAction, ms] of cases) {
    const action = withAction ? ', { label: "Geri al", run() {} }' : '';
    await p.eval(`showToast(${JSON.stringify(message)}${action})`);
    assert.equal(await p.page.locator('#toastText').textContent(), message);
    assert.equal(await p.page.locator('#toastAction').isVisible(), withAction);
    await p.clock.runFor(ms - 1);
    assert.equal(await toast.isVisible(), true, `${message.length} characters still shown at ${ms - 1} ms`);
    await p.clock.runFor(1);
    assert.equal(await toast.isVisible(), false, `${message.length} characters hidden at ${ms} ms`);
  }
});

test('a new toast replaces the old one with its action and its timer', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  await p.eval('window.__undone = 0; showToast("Metin temizlendi", { label: "Geri al", run() { window.__undone++; } })');
  await p.clock.runFor(5000);
  await p.eval('showToast("Kopyalandı")');
  assert.equal(await p.page.locator('#toastAction').isVisible(), false);
  assert.equal(await p.page.locator('#toastAction').textContent(), '');
  // The old 6000 ms timer no longer hides the new toast; its own 2200 ms do.
  await p.clock.runFor(2199);
  assert.equal(await p.page.locator('#toast').isVisible(), true);
  await p.clock.runFor(1);
  assert.equal(await p.page.locator('#toast').isVisible(), false);
  // The old action is gone for good, even pressed by a script.
  await p.page.locator('#toastAction').evaluate((b) => b.click());
  assert.equal(await p.page.evaluate(() => window.__undone), 0);
});

test('pressing the toast action hides the toast first and runs the action once', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  await p.eval(`window.__runs = [];
    showToast("Metin temizlendi", { label: "Geri al", run() {
      window.__runs.push(document.getElementById('toast').classList.contains('hidden'));
    } })`);
  await p.page.locator('#toastAction').click();
  await p.page.locator('#toastAction').evaluate((b) => b.click());
  assert.deepEqual(await p.page.evaluate(() => window.__runs), [true]);
  assert.equal(await p.page.locator('#toast').isVisible(), false);
});

test('the confirmation dialog answers once: Enter yes, Escape and Vazgeç no, the backdrop nothing', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const modal = p.page.locator('#confirmModal');
  const ask = (danger) => p.eval(`window.__answers = [];
    confirmDialog('<b>Oturum</b> kapatılsın mı?', 'Telefonun yeniden QR kodu okutması gerekecek.', 'Oturumu kapat'${danger})
      .then((v) => window.__answers.push(v));
    0`);
  const answers = () => p.page.evaluate(() => window.__answers);

  const cases = [
    ['Enter', (pg) => pg.keyboard.press('Enter'), [true]],
    ['Escape', (pg) => pg.keyboard.press('Escape'), [false]],
    ['Vazgeç', (pg) => pg.locator('#confirmCancel').click(), [false]],
    ['Oturumu kapat', (pg) => pg.locator('#confirmOk').click(), [true]],
  ];
  for (const [name, act, expected] of cases) {
    await ask('');
    assert.equal(await modal.isVisible(), true);
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'confirmOk', 'the focus is on the OK button');
    await act(p.page);
    await p.settle();
    assert.deepEqual(await answers(), expected, name);
    assert.equal(await modal.isVisible(), false, `${name} closes the dialog`);
    // The handlers are gone: further presses answer nothing.
    await p.page.locator('#confirmOk').evaluate((b) => b.click());
    await p.page.locator('#confirmCancel').evaluate((b) => b.click());
    await p.settle();
    assert.deepEqual(await answers(), expected, `${name} answers only once`);
  }

  await ask(', false');
  assert.equal(await p.page.locator('#confirmTitle').textContent(), '<b>Oturum</b> kapatılsın mı?', 'texts are put in as text');
  assert.equal(await p.page.locator('#confirmOk').getAttribute('class'), 'btn btn-primary');
  await modal.click({ position: { x: 5, y: 5 } });
  await p.settle();
  assert.deepEqual(await answers(), [], 'a press on the backdrop is no answer');
  assert.equal(await modal.isVisible(), true);
  await p.page.locator('#confirmOk').click();
  await p.settle();
  assert.deepEqual(await answers(), [true]);

  await ask('');
  assert.equal(await p.page.locator('#confirmOk').getAttribute('class'), 'btn btn-danger', 'danger is the default');
  await p.page.keyboard.press('Escape');
});

test('postJson fulfils on any reply status and rejects only when the service is unreachable', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.json('POST', '/api/report/', { error: 'Geçersiz kelime' }, 400);
  await p.load();
  const refused = await p.eval(`postJson('/api/report/', { wrong: 'fest', right: 'FAST' })
    .then(async (r) => ({ status: r.status, body: await r.json() }))`);
  assert.deepEqual(refused, { status: 400, body: { error: 'Geçersiz kelime' } });
  const [sent] = p.service.seen('POST', '/api/report/');
  assert.equal(sent.url, SERVICE + '/api/report/');
  assert.equal(sent.headers['content-type'], 'application/json');
  assert.deepEqual(sent.json, { wrong: 'fest', right: 'FAST' });

  p.service.on('POST', '/api/copy/', 'down');
  const unreachable = await p.eval(`postJson('/api/copy/', {}).then(() => 'fulfilled', () => 'rejected')`);
  assert.equal(unreachable, 'rejected');
});

test('preferences fall back to the default when local storage cannot be used', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load({ storage: { 'kalemo.qrGizli': '1' } });
  assert.equal(await p.eval('readPref("kalemo.qrGizli")'), '1');
  const broken = await p.eval(`(() => {
    const get = Storage.prototype.getItem, set = Storage.prototype.setItem;
    Storage.prototype.getItem = () => { throw new DOMException('denied', 'SecurityError'); };
    Storage.prototype.setItem = () => { throw new DOMException('full', 'QuotaExceededError'); };
    try {
      writePref('kalemo.gpuOneriKapali', '1');
      return readPref('kalemo.qrGizli');
    } finally {
      Storage.prototype.getItem = get;
      Storage.prototype.setItem = set;
    }
  })()`);
  assert.equal(broken, null);
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.gpuOneriKapali')), null);
});
