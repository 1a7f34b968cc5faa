// Settings, the wrong-word report and feedback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, SERVICE } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

async function openPage(t, settings = { pilot: '', paylasim: true, onay_soruldu: true }) {
  const p = await h.page(t);
  p.service.json('GET', '/api/settings/', settings).down();
  await p.load();
  await p.settle();
  return p;
}

const toastText = (p) => p.page.textContent('#toastText');
const waitText = (p, id) => p.page.waitForFunction((i) => document.getElementById(i).textContent, id);

test('settings are fetched until the service answers, then the welcome dialog opens', async (t) => {
  const p = await h.page(t);
  let answer = 'down';
  p.service.on('GET', '/api/settings/', () => answer).down();
  await p.load();
  await p.settle();
  await p.clock.runFor(1500);
  await p.settle();
  assert.equal(p.service.seen('GET', '/api/settings/').length, 2);
  assert.equal(await p.page.isHidden('#settingsModal'), true);
  // A refusal is no answer about consent: not a first run, and asked again.
  answer = { status: 503, json: { error: 'Ayarlar okunamadı' } };
  await p.clock.runFor(1500);
  await p.settle();
  assert.equal(p.service.seen('GET', '/api/settings/').length, 3);
  assert.equal(await p.page.isHidden('#settingsModal'), true);

  answer = { json: { pilot: 'TOKAT-ACIL', paylasim: true } };
  await p.clock.runFor(1500);
  await p.page.waitForSelector('#settingsModal:not(.hidden)');
  assert.equal(await p.page.textContent('#settingsTitle'), "Kalemo'ye hoş geldiniz");
  assert.equal(await p.page.inputValue('#pilotInput'), 'TOKAT-ACIL');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'pilotInput');
  await p.clock.runFor(15000);
  assert.equal(p.service.seen('GET', '/api/settings/').length, 4, 'no more fetches once loaded');
});

test('the settings dialog closes only through a successful save', async (t) => {
  const p = await openPage(t, { pilot: '', paylasim: true, onay_soruldu: false });
  let reply = { status: 400, json: { error: 'Pilot kodu tanınmadı' } };
  p.service.on('POST', '/api/settings/', () => reply);
  await p.page.waitForSelector('#settingsModal:not(.hidden)');
  await p.page.keyboard.press('Escape');
  await p.page.mouse.click(4, 400);
  assert.equal(await p.page.isVisible('#settingsModal'), true);

  await p.page.fill('#pilotInput', 'tokat-acil ');
  await p.page.press('#pilotInput', 'Enter');
  await waitText(p, 'settingsError');
  assert.equal(await p.page.textContent('#settingsError'), 'Pilot kodu tanınmadı');
  reply = { status: 502, body: '' };
  await p.page.click('#settingsSave');
  await p.page.waitForFunction(() => document.getElementById('settingsError').textContent === 'Kaydedilemedi');

  reply = { json: { pilot: 'TOKAT-ACIL', paylasim: false } };
  await p.page.uncheck('#shareInput');
  await p.page.click('#settingsSave');
  await p.page.waitForSelector('#settingsModal.hidden', { state: 'attached' });
  assert.deepEqual(p.service.seen('POST', '/api/settings/').map((r) => r.json), [
    { pilot: 'tokat-acil ', paylasim: true }, { pilot: 'tokat-acil ', paylasim: true }, { pilot: 'tokat-acil ', paylasim: false },
  ]);
  assert.equal(await p.page.inputValue('#pilotInput'), 'TOKAT-ACIL');

  await p.page.click('#settingsBtn');
  assert.equal(await p.page.textContent('#settingsTitle'), 'Ayarlar');
  assert.equal(await p.page.textContent('#settingsError'), '');
});

// A phone dictation's block as the editor makes it.
const dictate = (p, text) => p.page.$eval('#transcriptText', (editor, text) => {
  const block = document.createElement('div');
  block.className = 'transcript-block';
  block.dataset.meta = '09:41 · Telefon';
  block.dataset.baseline = text;
  block.textContent = text;
  editor.append(block);
}, text);

// Selects from the first occurrence of `from` to the end of the first occurrence of `to` (searched
// from `from` on) inside `root`, then lets a mouse button go in the editor, as at the end of a drag.
async function selectText(p, from, to, root = '#transcriptText') {
  await p.page.evaluate(([from, to, root]) => {
    const texts = [];
    const walker = document.createTreeWalker(document.querySelector(root), NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) texts.push(walker.currentNode);
    const locate = (needle, after) => {
      for (const node of texts) {
        if (after && node.compareDocumentPosition(after.node) & Node.DOCUMENT_POSITION_FOLLOWING) continue;
        const at = node.data.indexOf(needle, after && node === after.node ? after.offset : 0);
        if (at >= 0) return { node, offset: at };
      }
      throw new Error('not in the text: ' + needle);
    };
    const start = locate(from);
    const end = locate(to, start);
    const range = document.createRange();
    range.setStart(start.node, start.offset);
    range.setEnd(end.node, end.offset + to.length);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
    document.getElementById('transcriptText').dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
  }, [from, to, root]);
  await p.clock.runFor(1);
}

test('the report button is offered only for a short, digit-free selection in the editor', async (t) => {
  const p = await openPage(t);
  const long = 'a'.repeat(30) + ' ' + 'b'.repeat(30);
  await dictate(p, `hasta göğüs ağrısı ile geldi, tansiyon 120 mmHg ${long}`);
  await dictate(p, 'ikinci blok');
  const cases = [
    ['one word', 'göğüs', 'göğüs', 'göğüs'],
    ['three words', 'göğüs', 'ile', 'göğüs ağrısı ile'],
    ['four words', 'göğüs', 'geldi', null],
    ['a digit', '120', 'mmHg', null],
    ['60 characters', 'a'.repeat(30), 'b'.repeat(29), 'a'.repeat(30) + ' ' + 'b'.repeat(29)],
    ['61 characters', 'a'.repeat(30), 'b'.repeat(30), null],
    ['a line break', 'b'.repeat(30), 'ikinci', null],
    ['white space only', ' ', ' ', null],
  ];
  for (const [name, from, to, offered] of cases) {
    await selectText(p, from, to);
    assert.equal(await p.page.isVisible('#reportBtn'), offered !== null, name);
    if (offered) assert.equal(await p.page.textContent('#reportWrong'), offered, name);
  }
  await selectText(p, 'göğüs', 'göğüs');
  await selectText(p, 'mikrofonla', 'konuş', '.kbd-hint');
  assert.equal(await p.page.isHidden('#reportBtn'), true, 'outside the editor');

  const word = await p.page.evaluate(() => {
    const text = document.querySelectorAll('#transcriptText .transcript-block')[1].firstChild;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, 'ikinci'.length);
    const r = range.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  });
  await p.page.mouse.dblclick(word.x, word.y);
  await p.clock.runFor(1);
  assert.equal(await p.page.textContent('#reportWrong'), 'ikinci', 'a double click on a word');

  await p.page.$eval('#transcriptText', (editor) => {
    const block = document.createElement('div');
    block.className = 'transcript-block';
    block.dataset.sablon = '1';
    block.innerHTML = 'Tansiyon: <span class="ph">[tansiyon]</span>';
    editor.append(block);
  });
  await p.page.mouse.click(220, 770); // away from the button that now covers the new block
  await p.page.click('#transcriptText .ph');
  await p.clock.runFor(1);
  assert.equal(await p.page.evaluate(() => getSelection().toString()), '[tansiyon]');
  assert.equal(await p.page.isHidden('#reportBtn'), true, 'a template field selected by a click');
});

test('the report button sits under the selection, or above it near the window bottom', async (t) => {
  const p = await openPage(t);
  await dictate(p, 'hasta ağrı tarif ediyor');
  const rects = async () => p.page.evaluate(() => ({
    btn: document.getElementById('reportBtn').getBoundingClientRect().toJSON(),
    sel: getSelection().getRangeAt(0).getBoundingClientRect().toJSON(),
  }));
  await selectText(p, 'ağrı', 'ağrı');
  const below = await rects();
  assert.equal(below.btn.top, below.sel.bottom + 6);
  assert.equal(below.btn.left, below.sel.left);

  await p.page.setViewportSize({ width: 440, height: Math.floor(below.sel.bottom + below.btn.height + 8) });
  await selectText(p, 'ağrı', 'ağrı');
  const above = await rects();
  assert.equal(above.btn.top, above.sel.top - above.btn.height - 6);

  await p.page.setViewportSize({ width: 300, height: 780 });
  await selectText(p, 'ediyor', 'ediyor');
  const narrow = await rects();
  assert.ok(narrow.sel.left + narrow.btn.width > 300 - 8, 'the fixture reaches the right edge');
  assert.equal(narrow.btn.right, 300 - 8, 'kept 8 px inside the right edge');
});

test('a correction is written into the text and the baseline, then reported', async (t) => {
  const p = await openPage(t);
  const reports = [];
  let reply = { json: {} };
  p.service.on('POST', '/api/report/', (r) => (reports.push(r.json), reply));
  await dictate(p, 'hasta fest ile geldi, fest pozitif');
  await selectText(p, 'fest', 'fest');
  await p.page.click('#reportBtn');
  assert.equal(await p.page.isHidden('#reportBtn'), true);
  assert.equal(await p.page.inputValue('#reportRight'), 'fest');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'reportRight');
  await p.page.keyboard.type('  FAST   $& ');
  await p.page.keyboard.press('Enter');
  await p.page.waitForFunction(() => !document.getElementById('toast').classList.contains('hidden'));
  assert.deepEqual(reports, [{ wrong: 'fest', right: 'FAST $&' }]);
  const [sent] = p.service.seen('POST', '/api/report/');
  assert.equal(sent.url, SERVICE + '/api/report/');
  assert.equal(sent.headers['content-type'], 'application/json');
  assert.equal(await toastText(p), 'Bildirildi, teşekkürler');
  assert.deepEqual(await p.page.$eval('.transcript-block', (b) => [b.textContent, b.dataset.baseline]),
    ['hasta FAST $& ile geldi, fest pozitif', 'hasta FAST $& ile geldi, fest pozitif']);
  assert.equal(await p.page.isHidden('#reportPop'), true);

  for (const [failure, message] of [[{ status: 429, json: { error: 'Çok sık bildirim' } }, 'Bildirilemedi: Çok sık bildirim'],
    ['down', 'Bildirilemedi: Kalemo hizmetine bağlanılamadı']]) {
    reply = failure;
    await selectText(p, 'pozitif', 'pozitif');
    await p.page.click('#reportBtn');
    await p.page.fill('#reportRight', 'negatif');
    await p.page.click('#reportSend');
    // The previous round's toast is still up: wait for this round's words.
    await p.page.waitForFunction((m) => document.getElementById('toastText').textContent === m, message).catch(() => {});
    assert.equal(await toastText(p), message);
    assert.match(await p.page.textContent('.transcript-block'), /negatif$/, 'the text stays corrected');
    await p.page.$eval('.transcript-block', (b) => { b.textContent = b.textContent.replace('negatif', 'pozitif'); });
  }
});

test('a selection with a space at its end corrects exactly the word it reports', async (t) => {
  const p = await openPage(t, { pilot: '', paylasim: false, onay_soruldu: true });
  // A double-click on Windows takes the word with the space after it.
  for (const selected of ['fest ', ' fest', ' fest ']) {
    await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = ''; });
    await dictate(p, 'hasta fest ile geldi');
    await selectText(p, selected, selected);
    await p.page.click('#reportBtn');
    assert.equal(await p.page.textContent('#reportWrong'), 'fest', JSON.stringify(selected));
    await p.page.fill('#reportRight', 'FAST');
    await p.page.press('#reportRight', 'Enter');
    assert.deepEqual(await p.page.$eval('.transcript-block', (b) => [b.textContent, b.dataset.baseline]),
      ['hasta FAST ile geldi', 'hasta FAST ile geldi'], JSON.stringify(selected));
  }
});

test('an unchanged or empty correction, or sharing off, sends nothing', async (t) => {
  const p = await openPage(t, { pilot: '', paylasim: false, onay_soruldu: true });
  await dictate(p, 'hasta fest ile geldi');
  for (const typed of ['fest', '   ']) {
    await selectText(p, 'fest', 'fest');
    await p.page.click('#reportBtn');
    await p.page.fill('#reportRight', typed);
    await p.page.click('#reportSend');
    assert.equal(await p.page.isHidden('#reportPop'), true, typed);
    assert.equal(await p.page.textContent('.transcript-block'), 'hasta fest ile geldi');
  }
  await selectText(p, 'fest', 'fest');
  await p.page.click('#reportBtn');
  await p.page.fill('#reportRight', 'FAST');
  await p.page.press('#reportRight', 'Enter');
  assert.equal(await toastText(p), 'Metinde düzeltildi (paylaşım kapalı)');
  assert.equal(await p.page.textContent('.transcript-block'), 'hasta FAST ile geldi');
  assert.deepEqual(p.service.seen('POST', '/api/report/'), []);
});

test('the report hides on Escape, on a press outside and when the editor scrolls', async (t) => {
  const p = await openPage(t);
  await dictate(p, 'hasta fest ile geldi\n'.repeat(40));
  const hidden = () => p.page.$eval('#reportBtn', (b) => b.classList.contains('hidden')
    && document.getElementById('reportPop').classList.contains('hidden'));

  await selectText(p, 'fest', 'fest');
  await p.page.click('#reportBtn');
  await p.page.press('#reportRight', 'Escape');
  assert.equal(await hidden(), true, 'Escape');

  await selectText(p, 'fest', 'fest');
  await p.page.mouse.click(220, 770);
  assert.equal(await hidden(), true, 'press outside');

  await selectText(p, 'fest', 'fest');
  await p.page.click('#reportBtn svg');
  assert.equal(await p.page.isVisible('#reportPop'), true, 'the icon counts as the button');
  await p.page.click('#reportRight');
  assert.equal(await p.page.isVisible('#reportPop'), true, 'a press inside the pop-up');
  await p.page.$eval('#transcriptText', (n) => { n.scrollTop = 200; });
  await p.page.waitForFunction(() => document.getElementById('reportPop').classList.contains('hidden'));
  assert.equal(await hidden(), true, 'scroll');
});

test('feedback needs three characters, shows the sending state and the refusal', async (t) => {
  const p = await openPage(t);
  const replies = [];
  p.service.on('POST', '/api/bildirim/', () => new Promise((resolve) => replies.push(resolve)));
  await p.page.click('#feedbackBtn');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'fbMessage');
  await p.page.fill('#fbMessage', '  ab  ');
  await p.page.click('#fbSend');
  assert.equal(await p.page.textContent('#fbError'), 'Lütfen kısa da olsa bir mesaj yazın.');
  assert.equal(await p.page.evaluate(() => document.activeElement.id), 'fbMessage');
  assert.deepEqual(p.service.seen('POST', '/api/bildirim/'), []);

  await p.page.click('.seg label:has(input[value="oneri"])');
  assert.equal(await p.page.isChecked('#fbTechnical'), false);
  await p.page.click('.seg label:has(input[value="sorun"])');
  assert.equal(await p.page.isChecked('#fbTechnical'), true);
  await p.page.click('.seg label:has(input[value="iletisim"])');
  await p.page.fill('#fbMessage', ' abc ');
  await p.page.fill('#fbContact', '  0532 000 00 00 ');
  await p.page.click('#fbSend');
  await p.page.waitForFunction(() => document.getElementById('fbSend').disabled);
  assert.equal(await p.page.textContent('#fbSend'), 'Gönderiliyor...');
  assert.equal(await p.page.textContent('#fbError'), '');
  while (!replies.length) await p.settle();
  replies.shift()({ status: 503, json: { error: 'Servis meşgul' } });
  await waitText(p, 'fbError');
  assert.equal(await p.page.textContent('#fbError'), 'Servis meşgul');
  assert.equal(await p.page.textContent('#fbSend'), 'Gönder');
  assert.equal(await p.page.isEnabled('#fbSend'), true);
  assert.equal(await p.page.inputValue('#fbMessage'), ' abc ');

  await p.page.click('#fbSend');
  while (!replies.length) await p.settle();
  replies.shift()({ json: {} });
  await p.page.waitForSelector('#feedbackModal.hidden', { state: 'attached' });
  assert.equal(await toastText(p), 'Mesajınız iletildi, teşekkürler');
  assert.deepEqual(p.service.seen('POST', '/api/bildirim/').map((r) => r.json), [
    { tur: 'iletisim', mesaj: 'abc', iletisim: '0532 000 00 00', teknik: false },
    { tur: 'iletisim', mesaj: 'abc', iletisim: '0532 000 00 00', teknik: false },
  ]);
  await p.page.click('#feedbackBtn');
  assert.equal(await p.page.inputValue('#fbMessage'), '', 'the sent message is gone');
  assert.equal(await p.page.inputValue('#fbContact'), '  0532 000 00 00 ', 'the contact stays');
  assert.equal(await p.page.isChecked('input[name="fbType"][value="sorun"]'), true);
  assert.equal(await p.page.isChecked('#fbTechnical'), true);
});

test('"Bize bildirin" fills only an empty message with the banner title', async (t) => {
  const p = await openPage(t);
  await p.page.$eval('#netBanner', (n) => n.classList.remove('hidden'));
  await p.page.$eval('#netTitle', (n) => { n.textContent = 'Sunucu sertifikası doğrulanamadı'; });
  await p.page.click('#netReportBtn');
  assert.equal(await p.page.inputValue('#fbMessage'), 'Telefon bağlanamıyor: Sunucu sertifikası doğrulanamadı');
  await p.page.fill('#fbMessage', 'Sabahtan beri bağlanmıyor');
  await p.page.click('.feedback-card h2');
  await p.page.keyboard.press('Escape');
  assert.equal(await p.page.isHidden('#feedbackModal'), true);
  await p.page.click('#netReportBtn');
  assert.equal(await p.page.inputValue('#fbMessage'), 'Sabahtan beri bağlanmıyor');
  await p.page.click('#fbCancel');
  assert.equal(await p.page.isHidden('#feedbackModal'), true);
});

test('what the institution fixes is shown in the settings, read-only; nothing when it fixes nothing', async (t) => {
  const fixed = {
    UpdateFeed: 'https://ayna.hastane.local/kalemo/latest.json', UpdatesOff: true, TransferKey: 'F7',
    NoteJournalHours: 24, SomethingNew: 'x',
  };
  const p = await h.page(t);
  p.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
  await p.load({ replies: { kurum_ayarlari: { result: fixed } } });
  await p.settle();
  await p.page.click('#settingsBtn');
  await p.page.waitForSelector('#institutionSettings:not(.hidden)');
  const shown = await p.page.$$eval('#institutionList > *', (nodes) => nodes.map((n) => n.textContent));
  assert.deepEqual(shown, [
    'Güncelleme adresi', 'https://ayna.hastane.local/kalemo/latest.json', 'Otomatik güncelleme', 'Kapalı',
    "HBYS'ye aktarma tuşu", 'F7', 'Not günlüğü süresi', '24 saat',
  ]);
  assert.equal(await p.page.locator('#institutionSettings input, #institutionSettings button').count(), 0);

  const plain = await h.page(t);
  plain.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
  await plain.load({ replies: { kurum_ayarlari: { result: {} } } });
  await plain.settle();
  await plain.page.click('#settingsBtn');
  await plain.settle();
  assert.deepEqual(await plain.shell.calls('kurum_ayarlari'), [{ cmd: 'kurum_ayarlari', args: {} }]);
  assert.equal(await plain.page.isHidden('#institutionSettings'), true);
});

test('"Destek paketi" asks the shell for the bundle and says where it went, or why it could not', async (t) => {
  const p = await h.page(t);
  p.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
  await p.load({ replies: { destek_paketi: { result: { yol: '/home/hekim/İndirilenler/kalemo-destek-20250314-091502.zip' } } } });
  await p.settle();
  await p.page.click('#settingsBtn');
  await p.page.click('#supportBtn');
  await p.settle();
  assert.deepEqual(await p.shell.calls('destek_paketi'), [{ cmd: 'destek_paketi', args: {} }]);
  assert.equal(await toastText(p), 'Destek paketi kaydedildi: /home/hekim/İndirilenler/kalemo-destek-20250314-091502.zip');

  await p.shell.reply('destek_paketi', { error: 'dosya kaydedilemedi', code: 'destek-paketi' });
  await p.page.click('#supportBtn');
  await p.settle();
  assert.equal(await toastText(p), 'Destek paketi yazılamadı: dosya kaydedilemedi');
  assert.equal(await p.page.isEnabled('#supportBtn'), true);

  // Outside the program there is no shell to write it.
  const browser = await h.page(t);
  browser.service.down();
  await browser.load({ shell: false });
  await browser.settle();
  assert.equal(await browser.page.isHidden('#supportSetting'), true);
});
