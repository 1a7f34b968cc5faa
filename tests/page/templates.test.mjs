// Personal templates: fields in the editor and the templates dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

// Quotes and markup that would break out of an attribute or an element if written as markup.
const HOSTILE = `x" data-x='1' onclick="window.__pwned=1"><img src=x onerror="window.__pwned=1">`;

// A page whose service answers the settings (consent given) and lists `sablonlar`; the template
// routes can be replaced per test afterwards (later routes win).
async function openPage(t, sablonlar = [], branslar = []) {
  const p = await h.page(t);
  p.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true });
  p.service.json('GET', '/api/sablonlar/', { sablonlar, branslar }).down();
  await p.load();
  return p;
}

const tpl = (id, brans, baslik, metin) => ({ id, brans, baslik, metin });

async function insert(p, id) {
  await p.page.click('#tplBtn');
  await p.page.click(`.tpl-item[data-id="${id}"]`);
}

const fields = (p) => p.page.$$eval('#transcriptText .ph', (n) => n.map((x) => x.textContent));
const activeField = (p) => p.page.$eval('#transcriptText .ph.active', (n) => n.textContent).catch(() => null);
const listRows = (p) => p.page.$$eval('#tplList > *', (n) => n.map((x) => (x.classList.contains('tpl-item')
  ? 'item ' + x.dataset.id + ' ' + x.querySelector('b').textContent
  : x.className + ' ' + x.textContent)));
const toastText = (p) => p.page.textContent('#toastText');
const dictate = (p, text, uncertain = [], changed = []) =>
  p.eval(`appendTranscript(${JSON.stringify(text)}, ${JSON.stringify(uncertain)}, ${JSON.stringify(changed)}, 'Mikrofon')`);

test('the list groups each run of a branch, in the service order', async (t) => {
  const p = await openPage(t, [
    tpl('1', 'Acil', 'Göğüs ağrısı', 'Hasta   göğüs\n\nağrısı ile\tgeldi'),
    tpl('2', 'Dahiliye', 'Işık', 'ılık'),
    tpl('3', 'Acil', 'İshal', 'ishal ' + 'x'.repeat(200)),
  ], ['Acil', 'Dahiliye']);
  await p.page.click('#tplBtn');
  await p.settle();
  assert.deepEqual(await listRows(p), [
    'tpl-group Acil', 'item 1 Göğüs ağrısı', 'tpl-group Dahiliye', 'item 2 Işık', 'tpl-group Acil', 'item 3 İshal',
  ]);
  const previews = await p.page.$$eval('.tpl-item small', (n) => n.map((x) => x.textContent));
  assert.equal(previews[0], 'Hasta göğüs ağrısı ile geldi');
  assert.equal(previews[2], 'ishal ' + 'x'.repeat(84));
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'tplSearch');
  assert.deepEqual(await p.page.$$eval('#tplFilter option', (n) => n.map((o) => [o.value, o.textContent])),
    [['', 'Tüm branşlar'], ['Acil', 'Acil'], ['Dahiliye', 'Dahiliye']]);
  assert.deepEqual(await p.page.$$eval('#tplEditBrans option', (n) => n.map((o) => o.value)), ['Acil', 'Dahiliye']);

  for (const [query, ids] of [['GÖĞÜS', ['1']], ['IŞI', ['2']], ['ILIK', ['2']], ['İSHAL', ['3']], ['  geldi ', ['1']]]) {
    await p.page.fill('#tplSearch', query);
    assert.deepEqual(await p.page.$$eval('.tpl-item', (n) => n.map((x) => x.dataset.id)), ids, query);
  }
  await p.page.fill('#tplSearch', 'yok böyle');
  assert.deepEqual(await listRows(p), ['tpl-empty Aramaya uyan şablon yok.']);
  await p.page.fill('#tplSearch', '');
  await p.page.selectOption('#tplFilter', 'Acil');
  assert.deepEqual(await listRows(p), ['tpl-group Acil', 'item 1 Göğüs ağrısı', 'item 3 İshal']);
});

test('the list says when there are no templates and when they cannot be loaded', async (t) => {
  const p = await openPage(t, []);
  p.service.json('GET', '/api/sablonlar/', { branslar: ['Acil'] });
  await p.page.click('#tplBtn');
  await p.settle();
  assert.equal(await p.page.$eval('.tpl-empty', (n) => n.innerHTML),
    'Henüz şablonunuz yok.<br><br><b>Yeni şablon</b> ile yazın ya da iyi bir notu dikte edip ' +
    '<b>Ekrandaki metni şablon yap</b> deyin. Doldurulacak yerleri [köşeli parantez] ile işaretleyin.');
  await p.page.click('#tplClose');
  for (const reply of ['down', { status: 200, body: '<html>' }]) {
    p.service.on('GET', '/api/sablonlar/', reply);
    await p.page.click('#tplBtn');
    await p.settle();
    assert.deepEqual(await listRows(p), ['tpl-empty Şablonlar yüklenemedi, biraz sonra tekrar deneyin.']);
    await p.page.click('#tplClose');
  }
});

test('hostile ids, names and branches from the service stay text', async (t) => {
  const p = await openPage(t, [tpl(HOSTILE, HOSTILE, HOSTILE, HOSTILE + ' [' + HOSTILE.slice(0, 40) + ']')], ['Acil', HOSTILE]);
  p.service.json('DELETE', '/api/sablonlar/**', {});
  await p.page.click('#tplBtn');
  await p.settle();
  assert.deepEqual(await listRows(p), ['tpl-group ' + HOSTILE, 'item ' + HOSTILE + ' ' + HOSTILE]);
  assert.equal(await p.page.$eval('.tpl-edit', (n) => n.dataset.edit), HOSTILE);
  assert.deepEqual(await p.page.$$eval('#tplFilter option', (n) => n.map((o) => o.value)), ['', 'Acil', HOSTILE]);
  await p.page.selectOption('#tplFilter', HOSTILE);
  assert.equal(await p.page.$$eval('.tpl-item', (n) => n.length), 1);
  await p.page.click('.tpl-edit');
  assert.equal(await p.page.inputValue('#tplEditBrans'), HOSTILE);
  assert.equal(await p.page.inputValue('#tplEditTitle'), HOSTILE);
  await p.page.click('#tplDelete');
  assert.equal(await p.page.textContent('#confirmText'), HOSTILE);
  await p.page.click('#confirmOk');
  await p.page.waitForSelector('#tplListView:not(.hidden)');
  assert.deepEqual(p.service.seen('DELETE').map((r) => r.path), ['/api/sablonlar/' + encodeURIComponent(HOSTILE) + '/']);
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await p.page.$$eval('img[src="x"], [data-x]', (n) => n.length), 0);
});

test('saving shows refusals in the error line and keeps the form; success keeps the filter', async (t) => {
  let sablonlar = [tpl('1', 'Acil', 'Travma', 'a')];
  const p = await openPage(t);
  p.service.on('GET', '/api/sablonlar/', () => ({ json: { sablonlar, branslar: ['Acil', 'Dahiliye'] } }));
  let reply;
  p.service.on('POST', '/api/sablonlar/', () => reply);
  await p.page.click('#tplBtn');
  await p.page.selectOption('#tplFilter', 'Dahiliye');
  await p.page.click('#tplNew');
  assert.equal(await p.page.textContent('#tplTitle'), 'Yeni şablon');
  assert.equal(await p.page.inputValue('#tplEditBrans'), 'Dahiliye');
  assert.equal(await p.page.isHidden('#tplDelete'), true);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'tplEditTitle');
  await p.page.fill('#tplEditTitle', ' Baş ağrısı ');
  await p.page.fill('#tplEditText', 'Süre [süre]\n');

  const failures = [
    [{ status: 400, json: { error: 'Başlık boş olamaz' } }, /^Başlık boş olamaz$/],
    [{ status: 500, body: 'Internal Server Error' }, /^Kaydedilemedi$/],
    [{ status: 422, json: {} }, /^Kaydedilemedi$/],
    ['down', /.+/],
  ];
  for (const [failure, message] of failures) {
    reply = failure;
    await p.page.click('#tplSave');
    await p.page.waitForFunction(() => document.getElementById('tplError').textContent);
    assert.match(await p.page.textContent('#tplError'), message);
    assert.equal(await p.page.isVisible('#tplEditView'), true);
    assert.equal(await p.page.inputValue('#tplEditTitle'), ' Baş ağrısı ');
  }
  assert.deepEqual(p.service.seen('POST', '/api/sablonlar/')[0].json,
    { id: null, brans: 'Dahiliye', baslik: ' Baş ağrısı ', metin: 'Süre [süre]\n' });

  reply = { json: { id: '2' } };
  sablonlar = [...sablonlar, tpl('2', 'Dahiliye', 'Baş ağrısı', 'Süre [süre]\n')];
  await p.page.click('#tplSave');
  await p.page.waitForSelector('#tplListView:not(.hidden)');
  assert.equal(await toastText(p), 'Şablon kaydedildi');
  assert.equal(await p.page.textContent('#tplTitle'), 'Şablonlar');
  assert.equal(await p.page.inputValue('#tplFilter'), 'Dahiliye');
  assert.deepEqual(await listRows(p), ['tpl-group Dahiliye', 'item 2 Baş ağrısı']);

  // An existing template is sent back under its id; a filter whose branch is gone falls back to all.
  await p.page.click('.tpl-item .tpl-edit');
  assert.equal(await p.page.textContent('#tplTitle'), 'Şablonu düzenle');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'tplEditText');
  sablonlar = [tpl('1', 'Acil', 'Travma', 'a'), tpl('2', 'Acil', 'Baş ağrısı', 'b')];
  p.service.on('GET', '/api/sablonlar/', () => ({ json: { sablonlar, branslar: ['Acil'] } }));
  await p.page.selectOption('#tplEditBrans', 'Acil');
  await p.page.click('#tplSave');
  await p.page.waitForSelector('#tplListView:not(.hidden)');
  assert.equal(p.service.seen('POST', '/api/sablonlar/').at(-1).json.id, '2');
  assert.equal(await p.page.inputValue('#tplFilter'), '');
  assert.equal(await p.page.$$eval('.tpl-item', (n) => n.length), 2);
});

test('deleting asks first and returns to the list', async (t) => {
  let sablonlar = [tpl('7', 'Acil', 'Travma', 'a'), tpl('8', 'Acil', 'Yanık', 'b')];
  const p = await openPage(t);
  p.service.on('GET', '/api/sablonlar/', () => ({ json: { sablonlar, branslar: ['Acil'] } }));
  p.service.on('DELETE', '/api/sablonlar/*/', () => {
    sablonlar = sablonlar.slice(1);
    return { status: 204 };
  });
  await p.page.click('#tplBtn');
  await p.page.selectOption('#tplFilter', 'Acil');
  await p.page.click('.tpl-item[data-id="7"] .tpl-edit');
  await p.page.fill('#tplEditTitle', 'Travma (eski)');
  await p.page.click('#tplDelete');
  assert.deepEqual(await p.page.$$eval('#confirmTitle, #confirmText, #confirmOk', (n) => n.map((x) => x.textContent)),
    ['Şablon silinsin mi?', 'Travma (eski)', 'Sil']);
  await p.page.click('#confirmCancel');
  assert.equal(await p.page.isVisible('#tplEditView'), true);
  assert.deepEqual(p.service.seen('DELETE'), []);

  await p.page.click('#tplDelete');
  await p.page.click('#confirmOk');
  await p.page.waitForSelector('#tplListView:not(.hidden)');
  assert.deepEqual(p.service.seen('DELETE').map((r) => r.path), ['/api/sablonlar/7/']);
  assert.deepEqual(await listRows(p), ['tpl-group Acil', 'item 8 Yanık']);
  assert.equal(await p.page.inputValue('#tplFilter'), 'Acil');
});
