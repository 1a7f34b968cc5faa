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
  p.service.room().json('GET', '/api/sablonlar/', { sablonlar, branslar }).down();
  await p.load();
  return p;
}

const tpl = (id, brans, baslik, metin) => ({ id, brans, baslik, metin });

async function openList(p) {
  await p.page.click('#tplBtn');
  await p.settle();
}

async function insert(p, id) {
  await openList(p);
  await p.page.click(`.tpl-item[data-id="${id}"]`);
}

const fields = (p) => p.page.$$eval('#transcriptText .ph', (n) => n.map((x) => x.textContent));
const activeField = (p) => p.page.$eval('#transcriptText .ph.active', (n) => n.textContent).catch(() => null);
const listRows = (p) => p.page.$$eval('#tplList > *', (n) => n.map((x) => (x.classList.contains('tpl-item')
  ? 'item ' + x.dataset.id + ' ' + x.querySelector('b').textContent
  : x.className + ' ' + x.textContent)));
const toastText = (p) => p.page.textContent('#toastText');
const dictate = (p, text, uncertain = [], changed = []) => p.dictate(text, uncertain, changed);

test('bracketed text becomes a field only when it fits', async (t) => {
  const cases = [
    ['Tansiyon [tansiyon] mmHg', ['[tansiyon]']],
    ['boş [] kalır', []],
    [`[${'a'.repeat(60)}]`, [`[${'a'.repeat(60)}]`]],
    [`[${'a'.repeat(61)}]`, []],
    ['[a [b] c]', ['[b]']],
    ['[satır\narası]', []],
    ['[x] ve [y]', ['[x]', '[y]']],
    ['<b>&amp; [<i>]', ['[<i>]']],
  ];
  const p = await openPage(t, cases.map(([metin], i) => tpl(String(i), 'Acil', 'T' + i, metin)), ['Acil']);
  for (const [i, [metin, want]] of cases.entries()) {
    await p.page.$eval('#transcriptText', (n) => n.replaceChildren());
    await insert(p, String(i));
    assert.deepEqual(await fields(p), want, metin);
    assert.equal(await p.page.$eval('#transcriptText .transcript-block', (b) => b.textContent), metin);
  }
});

test('an inserted template is a block with its header, first field selected', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'Göğüs ağrısı', 'TA [ta] nabız [nabız]'), tpl('2', 'Acil', 'Düz', 'alanı yok')], ['Acil']);
  await insert(p, '1');
  const block = await p.page.$eval('#transcriptText .transcript-block', (b) => ({ ...b.dataset }));
  assert.deepEqual(block, { sablon: '1', meta: '09:41 · Şablon: Göğüs ağrısı' });
  assert.equal(await p.page.isHidden('#tplModal'), true);
  assert.equal(await activeField(p), '[ta]');
  assert.equal(await p.page.evaluate(() => getSelection().toString()), '[ta]');
  assert.equal(await toastText(p), 'Alanı F9 ile dikte edin ya da yazın; Tab ile sonraki alana geçin');
  assert.equal(await p.page.isVisible('#legend'), true);

  await p.page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
  await insert(p, '2');
  assert.equal(await p.page.isHidden('#toast'), true, 'no toast without fields');
});

test('dictations fill the fields in document order across template blocks', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', 'TA [ta] nabız [n]')], ['Acil']);
  await insert(p, '1');
  await insert(p, '1');
  await p.page.click('#transcriptText .ph'); // back to the first block's first field
  await dictate(p, '  120/80 ', ['120/80']);
  assert.equal(await activeField(p), '[n]');
  await dictate(p, '88');
  await dictate(p, '90/60');
  assert.equal(await activeField(p), '[n]', 'the second block follows the first');
  await dictate(p, '72');
  assert.deepEqual(await fields(p), []);
  assert.equal(await activeField(p), null);
  const blocks = await p.page.$$eval('#transcriptText .transcript-block', (n) => n.map((b) => b.innerHTML));
  assert.equal(blocks.length, 2);
  assert.match(blocks[0], /^TA <span class="">(<mark[^>]*>120\/80<\/mark>)<\/span> nabız <span class="">88<\/span>$/);

  await dictate(p, 'yeni dikte');
  assert.equal(await p.page.$$eval('#transcriptText .transcript-block', (n) => n.length), 3);
});

test('a click outside the fields sends the next dictation to a new block', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', 'Şikayet: [şikayet]\n')], ['Acil']);
  await insert(p, '1');
  await p.page.click('#transcriptText .transcript-block', { position: { x: 5, y: 30 } });
  assert.equal(await activeField(p), null);
  await dictate(p, 'ateş');
  assert.deepEqual(await fields(p), ['[şikayet]']);
  assert.equal(await p.page.$$eval('#transcriptText .transcript-block', (n) => n.length), 2);
});

test('Tab walks the fields forward and wraps; without fields it leaves the editor', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', '[a] [b] [c]')], ['Acil']);
  await insert(p, '1');
  const walk = [];
  for (const key of ['Tab', 'Shift+Tab', 'Tab']) {
    await p.page.keyboard.press(key);
    walk.push(await activeField(p));
  }
  assert.deepEqual(walk, ['[b]', '[c]', '[a]']);
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'transcriptText');

  await p.page.$eval('#transcriptText', (n) => n.replaceChildren('düz metin'));
  await p.page.focus('#transcriptText');
  await p.page.keyboard.press('Tab');
  assert.notEqual(await p.page.evaluate(() => document.activeElement.id), 'transcriptText');
});

test('typing inside the brackets keeps a field, typing over it or removing a bracket does not', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', '[a] [b] [c]')], ['Acil']);
  await insert(p, '1');
  await p.page.keyboard.type('sol');
  assert.deepEqual(await fields(p), ['[b]', '[c]']);
  assert.equal(await activeField(p), null);

  await p.page.keyboard.press('Tab');
  await p.page.keyboard.press('ArrowRight'); // caret after "[b]"
  await p.page.keyboard.press('ArrowLeft');
  await p.page.keyboard.type('1');
  assert.deepEqual(await fields(p), ['[b1]', '[c]']);
  assert.equal(await activeField(p), '[b1]');

  await p.page.keyboard.press('ArrowRight');
  await p.page.keyboard.press('Backspace');
  assert.deepEqual(await fields(p), ['[c]']);
  assert.equal(await activeField(p), null);
  await dictate(p, 'yeni');
  assert.equal(await p.page.$$eval('#transcriptText .transcript-block', (n) => n.length), 2);
});

test('after Clear and "Geri al" the fields are back, none selected', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', 'TA [ta]')], ['Acil']);
  await insert(p, '1');
  await p.page.click('#clearBtn');
  await p.page.click('#toastAction');
  assert.deepEqual(await fields(p), ['[ta]']);
  assert.equal(await activeField(p), null);
  await dictate(p, '120/80');
  assert.deepEqual(await fields(p), ['[ta]']);
  assert.equal(await p.page.$$eval('#transcriptText .transcript-block', (n) => n.length), 2);
});

test('Copy and F8 warn about unfilled fields and still go ahead', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', '[a] ve [b]')], ['Acil']);
  await insert(p, '1');
  await p.page.click('#copyBtn');
  assert.equal(await toastText(p), 'Uyarı: 2 doldurulmamış şablon alanı var');
  assert.deepEqual((await p.shell.calls('panoya_kopyala')).at(-1), { cmd: 'panoya_kopyala', args: { text: '[a] ve [b]' } });

  await p.page.click('#transcriptText .ph');
  await p.page.keyboard.type('sol');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.equal(await toastText(p), 'Uyarı: 1 doldurulmamış şablon alanı var');
  assert.deepEqual(await p.shell.calls('hbys_yapistir'), [{ cmd: 'hbys_yapistir', args: { text: 'sol ve [b]' } }]);
});

test('a template sent with a field empty: its fields are text, the next dictation is a new block sent by the next F8', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'A', 'TA [ta] nabız [n] ateş [a]')], ['Acil']);
  p.service.json('POST', '/api/copy/', {});
  const closes = async () => (await p.shell.windowOps()).filter(([op]) => op === 'close').length;
  await insert(p, '1');
  await dictate(p, '120/80');
  await dictate(p, '88');
  assert.equal(await activeField(p), '[a]');

  // A dictation arriving while the shell still pastes goes to a block of its own, not into the field
  // of the block on its way to the HBYS.
  await p.shell.reply('hbys_yapistir', 'hold');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await dictate(p, 'Öksürük yok.');
  await p.shell.settle({ result: null });
  await p.settle();
  assert.deepEqual(await fields(p), [], 'the sent block holds no field any more');
  assert.equal(await activeField(p), null);

  await dictate(p, '38,5');
  const blocks = await p.page.$$eval('#transcriptText .transcript-block', (n) => n.map((b) => [b.textContent, b.classList.contains('aktarildi')]));
  assert.deepEqual(blocks, [['TA 120/80 nabız 88 ateş [a]', true], ['Öksürük yok.', false], ['38,5', false]]);

  // The untransferred dictations keep the close question, and the next F8 sends them once.
  await p.page.click('#closeBtn');
  assert.equal(await p.page.isVisible('#confirmModal'), true);
  await p.page.click('#confirmCancel');
  await p.shell.reply('hbys_yapistir', { result: null });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual((await p.shell.calls('hbys_yapistir')).map((c) => c.args.text),
    ['TA 120/80 nabız 88 ateş [a]', 'Öksürük yok.\n\n38,5']);
  assert.equal(await toastText(p), 'Aktarılacak yeni dikte yok');
  await p.page.click('#closeBtn');
  await p.settle();
  assert.equal(await p.page.isVisible('#confirmModal'), false);
  assert.equal(await closes(), 1);
});

test('the list groups each run of a branch, in the service order', async (t) => {
  const p = await openPage(t, [
    tpl('1', 'Acil', 'Göğüs ağrısı', 'Hasta   göğüs\n\nağrısı ile\tgeldi'),
    tpl('2', 'Dahiliye', 'Işık', 'ılık'),
    tpl('3', 'Acil', 'İshal', 'ishal ' + 'x'.repeat(200)),
  ], ['Acil', 'Dahiliye']);
  await openList(p);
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
  await openList(p);
  assert.equal(await p.page.$eval('.tpl-empty', (n) => n.innerHTML),
    'Henüz şablonunuz yok.<br><br><b>Yeni şablon</b> ile yazın ya da iyi bir notu dikte edip ' +
    '<b>Ekrandaki metni şablon yap</b> deyin. Doldurulacak yerleri [köşeli parantez] ile işaretleyin.');
  await p.page.click('#tplClose');
  for (const reply of ['down', { status: 200, body: '<html>' }]) {
    p.service.on('GET', '/api/sablonlar/', reply);
    await openList(p);
    assert.deepEqual(await listRows(p), ['tpl-empty Şablonlar yüklenemedi, biraz sonra tekrar deneyin.']);
    await p.page.click('#tplClose');
  }
});

test('hostile ids, names and branches from the service stay text', async (t) => {
  const p = await openPage(t, [tpl(HOSTILE, HOSTILE, HOSTILE, HOSTILE + ' [' + HOSTILE.slice(0, 40) + ']')], ['Acil', HOSTILE]);
  p.service.json('DELETE', '/api/sablonlar/**', {});
  await openList(p);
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
  await p.page.click('.tpl-item');
  assert.equal(await p.page.$eval('.transcript-block', (b) => b.dataset.meta), '09:41 · Şablon: ' + HOSTILE);
  assert.deepEqual(await fields(p), ['[' + HOSTILE.slice(0, 40) + ']']);
  assert.equal(await p.page.evaluate(() => window.__pwned), undefined);
  assert.equal(await p.page.$$eval('img[src="x"], [data-x]', (n) => n.length), 0);
});

test('saving shows refusals in the error line and keeps the form; success keeps the filter', async (t) => {
  let sablonlar = [tpl('1', 'Acil', 'Travma', 'a')];
  const p = await openPage(t);
  p.service.on('GET', '/api/sablonlar/', () => ({ json: { sablonlar, branslar: ['Acil', 'Dahiliye'] } }));
  let reply;
  p.service.on('POST', '/api/sablonlar/', () => reply);
  await openList(p);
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
    ['down', /^Kalemo hizmetine bağlanılamadı$/],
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
  await openList(p);
  await p.page.selectOption('#tplFilter', 'Acil');
  await p.page.click('.tpl-item[data-id="7"] .tpl-edit');
  // The title goes into the question as text.
  await p.page.fill('#tplEditTitle', '<b>Travma</b> (eski)');
  await p.page.click('#tplDelete');
  assert.deepEqual(await p.page.$$eval('#confirmTitle, #confirmText, #confirmOk', (n) => n.map((x) => x.textContent)),
    ['Şablon silinsin mi?', '<b>Travma</b> (eski)', 'Sil']);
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

test('keys in the dialog: Escape steps back then closes, Enter inserts or edits', async (t) => {
  const p = await openPage(t, [tpl('1', 'Acil', 'Travma', 'GKS [gks]')], ['Acil']);
  await openList(p);
  await p.page.click('#tplNew');
  await p.page.fill('#tplEditTitle', 'yarım kalan');
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.isVisible('#tplListView'), true);
  assert.equal(await p.page.textContent('#tplTitle'), 'Şablonlar');
  await p.page.click('.tpl-head h2'); // the focus leaves the fields
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.isHidden('#tplModal'), true);

  await openList(p);
  assert.equal(await p.page.isVisible('#tplListView'), true, 'opening starts in the list');
  await p.page.click('#tplNew');
  assert.equal(await p.page.inputValue('#tplEditTitle'), '', 'a new template starts empty');
  await p.page.click('#tplCancel');
  await p.page.focus('.tpl-item .tpl-edit');
  await p.page.keyboard.press('Enter');
  assert.equal(await p.page.textContent('#tplTitle'), 'Şablonu düzenle');
  await p.page.keyboard.press('Escape');
  await p.page.focus('.tpl-item .tpl-main');
  await p.page.keyboard.press('Enter');
  assert.equal(await p.page.isHidden('#tplModal'), true);
  assert.deepEqual(await fields(p), ['[gks]']);
});

test('"Ekrandaki metni şablon yap" starts a new template from the note', async (t) => {
  const p = await openPage(t, [], ['Acil', 'Dahiliye']);
  await openList(p);
  await p.page.click('#tplFromText');
  assert.equal(await toastText(p), 'Metin kutusu boş: önce bir not dikte edin');
  assert.equal(await p.page.isVisible('#tplListView'), true);

  await dictate(p, '  Hasta uyanık. ');
  await dictate(p, 'GKS 15');
  await p.page.click('#tplFromText');
  assert.equal(await p.page.textContent('#tplTitle'), 'Yeni şablon');
  assert.equal(await p.page.inputValue('#tplEditText'), 'Hasta uyanık. \nGKS 15');
  assert.equal(await p.page.inputValue('#tplEditBrans'), 'Acil');
});
