// Usable without a mouse or without sight: what a screen reader hears, the keyboard alone, Windows'
// high-contrast themes and scaled displays.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { startBrowser, ROOT, waitFor } from './harness.mjs';

const AXE = await fs.readFile(path.join(ROOT, 'node_modules/axe-core/axe.min.js'), 'utf8');
const MB = 1048576;

let h;
before(async () => {
  h = await startBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
});
after(() => h.close());

const READY = { model: { status: 'ready' }, relay: { durum: 'bagli' }, gpu: { kart: false } };
const CONSENTED = { pilot: '', paylasim: true, onay_soruldu: true };
const TEMPLATES = {
  sablonlar: [
    { id: '1', brans: 'Acil', baslik: 'Göğüs ağrısı', metin: 'TA [ta] nabız [nabız]' },
    { id: '2', brans: 'Acil', baslik: 'Travma', metin: 'Bilinç açık.' },
  ],
  branslar: ['Acil'],
};

// A page whose service has a room, and whatever status and settings the test gives.
async function openPage(t, { status = READY, settings = CONSENTED, deviceScaleFactor } = {}) {
  const p = await h.page(t, { deviceScaleFactor });
  p.service
    .json('GET', '/api/status/', status)
    .json('GET', '/api/settings/', settings)
    .json('GET', '/api/sablonlar/', TEMPLATES)
    .json('POST', '/api/pair/create/', { room_code: 'K4L3M0', qr_payload: 'https://kalemo.com.tr/e/K4L3M0#k=x' })
    .json('POST', '/api/copy/', {})
    .socket('/ws/room/**')
    .down();
  await p.load();
  await p.settle();
  return p;
}

const focused = (p) => p.page.evaluate(() => {
  const n = document.activeElement;
  if (n.closest('.tpl-item')) return n.className + ' ' + n.closest('.tpl-item').dataset.id;
  return n.id || n.tagName.toLowerCase();
});
// What each live region holds; the banners' region holds one line per banner.
const live = (p) => p.page.evaluate(() => Object.fromEntries([...document.querySelectorAll('.live-regions [id]')]
  .map((n) => [n.id, (n.children.length ? [...n.children].map((c) => c.textContent).filter(Boolean).join(' | ') : n.textContent)
    .replace(/\s+/g, ' ').trim()])));
const activeField = (p) => p.page.$eval('#transcriptText .ph.active', (n) => n.textContent).catch(() => null);
const press = async (p, ...keys) => {
  for (const key of keys) await p.page.keyboard.press(key);
  await p.settle();
};

// Serious and critical axe findings, as "rule: element, element".
async function axeFindings(p) {
  if (!await p.page.evaluate(() => 'axe' in window)) await p.page.evaluate(AXE);
  let done = false;
  const run = p.page.evaluate(() => axe.run(document, { resultTypes: ['violations'] })).finally(() => { done = true; });
  // axe waits on timers, and the page's clock moves only when the test moves it.
  while (!done) await p.clock.runFor(50);
  const { violations } = await run;
  return violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => v.id + ': ' + v.nodes.map((n) => n.target.join(' ')).join(', '));
}

const BANNERS = {
  model: { status: 'downloading', downloaded: 512 * MB, total: 1536 * MB },
  relay: { durum: 'baglanamadi', neden: 'engel', detay: 'WinError 10054' },
  gpu: { kart: true, paket: 'yok', toplam: 645 * MB },
};

// The main states of the page, each reached as the physician reaches it.
const STATES = [
  ['start', {}, async () => {}],
  ['first-run dialog', { settings: { pilot: '', paylasim: true, onay_soruldu: false } }, async (p) => {
    assert.equal(await p.page.isVisible('#settingsModal'), true);
  }],
  ['settings', {}, (p) => p.page.click('#settingsBtn')],
  ['templates dialog', {}, async (p) => {
    await p.page.click('#tplBtn');
    await p.settle();
    assert.equal(await p.page.locator('.tpl-item').count(), 2);
  }],
  ['feedback dialog', {}, (p) => p.page.click('#feedbackBtn')],
  ['banners shown', { status: BANNERS }, async (p) => {
    await p.clock.runFor(4000);
    await p.settle();
    for (const id of ['#modelBanner', '#netBanner', '#gpuBanner']) assert.equal(await p.page.isVisible(id), true, id);
  }],
  ['toast shown', {}, async (p) => {
    await p.dictate('Hasta ateşli.');
    await p.page.click('#clearBtn');
    assert.equal(await p.page.isVisible('#toastAction'), true);
  }],
  ['recording', {}, async (p) => {
    await p.page.click('#micBtn');
    await waitFor('the recording', () => p.page.$eval('#micBtn', (b) => b.classList.contains('recording')));
  }],
  ['update banner', {}, async (p) => {
    await p.shell.reply('guncelleme_kontrol', { result: { version: '0.2.0', notes: '' } });
    await p.clock.runFor(15000);
    await p.settle();
    assert.equal(await p.page.isVisible('#updateBanner'), true);
  }],
];

test('axe finds nothing serious or critical in any main state', async (t) => {
  for (const [name, options, reach] of STATES) {
    const p = await openPage(t, options);
    await reach(p);
    await p.finishAnimations();
    assert.deepEqual(await axeFindings(p), [], name);
    if (name === 'recording') await p.page.click('#micBtn');
  }
});

test('the editor and the icon buttons have the names a screen reader reads', async (t) => {
  const p = await openPage(t);
  // Playwright's accessible names are Chromium's, the ones screen readers are given.
  assert.equal(await p.page.getByRole('textbox', { name: 'Dikte metni', exact: true }).evaluate((n) => n.id), 'transcriptText');
  const editor = p.page.locator('#transcriptText');
  assert.equal(await editor.getAttribute('aria-multiline'), 'true');
  assert.equal(await editor.evaluate((n) => document.getElementById(n.getAttribute('aria-describedby')).textContent),
    await editor.getAttribute('data-placeholder'), 'the hint describes it');
  const iconOnly = await p.page.$$eval('button', (all) => all
    .filter((b) => (b.querySelector('svg') && !b.textContent.trim()) || b.textContent.trim() === '×').map((b) => [b.id, b.title]));
  assert.equal(iconOnly.length, 7);
  for (const [id, title] of iconOnly) {
    const found = await p.page.getByRole('button', { name: title, exact: true, includeHidden: true })
      .evaluateAll((nodes) => nodes.map((n) => n.id));
    assert.ok(found.includes(id), `#${id} is named "${title}"`);
  }
});

// WebKitGTK drops the space after a bold word when it joins a label's parts into a name, so the
// check boxes whose labels hold one carry their name whole.
test('each check box is named by its label\'s words, spaces kept', async (t) => {
  const p = await openPage(t, { settings: { pilot: '', paylasim: true, onay_soruldu: false } });
  const boxes = await p.page.$$eval('input[type="checkbox"]', (all) => all.map((box) => [box.id,
    box.closest('label').textContent.replace(/\s+/g, ' ').trim(), box.getAttribute('aria-label')]));
  for (const [id, words, name] of boxes) {
    if (name !== null || /<b>/.test(await p.page.$eval('#' + id, (b) => b.closest('label').innerHTML))) {
      assert.equal(name, words, '#' + id);
    }
    assert.equal(await p.page.getByRole('checkbox', { name: words, exact: true, includeHidden: true }).evaluate((n) => n.id), id);
  }
});

test('toasts, banners, the connection and new reminders are read out from regions that stay in the tree', async (t) => {
  const p = await openPage(t, { status: BANNERS });
  assert.equal(await p.page.getAttribute('#connStatus', 'role'), 'status');
  const regions = await p.page.evaluate(() => [...document.querySelectorAll('.live-regions [id]')]
    .map((n) => [n.id, n.getAttribute('role'), n.getClientRects().length > 0]));
  assert.deepEqual(regions, [
    ['liveToast', 'status', true], ['liveAlert', 'alert', true], ['liveBanner', 'status', true], ['liveReminder', 'status', true],
  ], 'rendered (though not seen), polite but for failures');

  // Banners: read once per state, not at every percent; gone when the banner goes.
  await p.clock.runFor(4000);
  await p.settle();
  const banners = (await live(p)).liveBanner;
  const [model, net, gpu] = banners.split(' | ');
  assert.equal(model, 'Ses modeli indiriliyor (yalnızca ilk açılışta): %33 — 512 MB / 1.536 MB');
  assert.match(net, /^Ağınız Kalemo sunucusunu engelliyor\. Hastane güvenlik duvarı .* kalemo\.com\.tr\/bilgi-islem$/);
  assert.equal(gpu, 'NVIDIA ekran kartınız var: tek seferlik 645 MB indirmeyle yazıya çevirme ~5 kat hızlanır.');
  p.service.json('GET', '/api/status/', { ...BANNERS, model: { ...BANNERS.model, downloaded: 1024 * MB } });
  await p.clock.runFor(3000);
  await p.settle();
  assert.equal(await p.page.textContent('#modelBannerText'), 'Ses modeli indiriliyor (yalnızca ilk açılışta): %66 — 1.024 MB / 1.536 MB');
  assert.match((await live(p)).liveBanner, /: %33 — /, 'progress alone is not read out');
  p.service.json('GET', '/api/status/', READY);
  await p.clock.runFor(30000); // the graphics card's slow poll
  await p.settle();
  assert.equal((await live(p)).liveBanner, '', 'gone with the banners');

  // Toasts: polite, failures assertive; only the latest toast is in a region.
  const OWN_FOCUS = "HBYS'de ilgili alanı tıklayıp F8'e basın";
  const F8_TAKEN = 'F8 başka bir program tarafından kullanılıyor; Kopyala ile aktarın.';
  await p.shell.emit('hbys-aktar', true);
  assert.deepEqual(await live(p), { liveToast: OWN_FOCUS, liveAlert: '', liveBanner: '', liveReminder: '' });
  await p.shell.emit('hbys-kisayol-yok', null);
  assert.equal((await live(p)).liveAlert, F8_TAKEN);
  assert.equal((await live(p)).liveToast, '');
  await p.clock.runFor(3000);
  assert.equal(await p.page.isHidden('#toast'), true);
  assert.equal((await live(p)).liveAlert, F8_TAKEN, 'still there for a late reader');
  // The same words twice are read twice: the region's text must change.
  await p.shell.emit('hbys-aktar', true);
  const first = await p.page.textContent('#liveToast');
  await p.shell.emit('hbys-aktar', true);
  assert.notEqual(await p.page.textContent('#liveToast'), first);

  // A toast shown behind a modal dialog is out of reach there: it is read again when the dialog closes.
  await p.page.click('#settingsBtn');
  await p.shell.emit('hbys-kisayol-yok', null);
  const behind = await p.page.textContent('#liveAlert');
  p.service.json('POST', '/api/settings/', { pilot: '', paylasim: true });
  await p.page.click('#settingsSave');
  await p.settle();
  assert.equal(await p.page.isHidden('#settingsModal'), true);
  await p.clock.runFor(250);
  const after = await p.page.textContent('#liveAlert');
  assert.notEqual(after, behind, 'written again');
  assert.equal(after.trim(), behind.trim());

  // The connection pill speaks when its words change, and only then.
  assert.equal(await p.page.textContent('#connStatus .label'), 'Hazır');
  const writes = await p.page.evaluate(() => {
    let count = 0;
    new MutationObserver((m) => { count += m.length; })
      .observe(document.querySelector('#connStatus .label'), { childList: true, characterData: true, subtree: true });
    window.__labelWrites = () => count;
  });
  assert.equal(writes, undefined);
  const socket = await p.service.nthSocket(0);
  socket.send({ type: 'mobile_status', status: 'joined' });
  socket.send({ type: 'mobile_status', status: 'joined' });
  await p.settle();
  assert.equal(await p.page.textContent('#connStatus .label'), 'Hazır · Telefon bağlı');
  assert.equal(await p.page.evaluate(() => window.__labelWrites()), 1);

  // A reminder is read when it first appears.
  await p.dictate('Göğüs ağrısı var, troponin bakılmadı.');
  const reminders = await p.page.$$eval('#suggestionsList li', (n) => n.map((x) => x.textContent));
  assert.ok(reminders.length > 0, 'the note raises a reminder');
  assert.equal((await live(p)).liveReminder, reminders.map((r) => 'Hatırlatma: ' + r).join(' '));
  await p.page.click('#clearBtn');
  assert.equal((await live(p)).liveReminder, '');
});

test('each dialog keeps the focus while open and gives it back to its opener', async (t) => {
  const p = await openPage(t);
  await p.shell.reply('guncelleme_kontrol', { result: { version: '0.2.0', notes: '' } });
  await p.dictate('Hasta ateşli.');
  await p.clock.runFor(15000);
  await p.settle();
  const cases = [
    // opener, dialog, first focus, how it closes
    ['settingsBtn', '#settingsModal', 'pilotInput', async () => {
      p.service.json('POST', '/api/settings/', { pilot: '', paylasim: true });
      // Enter on a list box opens it; the dialog is saved from its button.
      await p.page.focus('#settingsSave');
      await press(p, 'Enter');
    }],
    ['tplBtn', '#tplModal', 'tplSearch', () => press(p, 'Escape')],
    ['feedbackBtn', '#feedbackModal', 'fbMessage', () => press(p, 'Escape')],
    ['updateBtn', '#confirmModal', 'confirmOk', () => press(p, 'Escape')],
  ];
  for (const [opener, dialog, first, close] of cases) {
    await p.page.focus('#' + opener);
    await press(p, 'Enter');
    assert.equal(await focused(p), first, opener);
    const inside = new Set();
    for (let i = 0; i < 12; i++) {
      await press(p, i % 3 === 2 ? 'Shift+Tab' : 'Tab');
      inside.add(await p.page.evaluate((d) => document.querySelector(d).contains(document.activeElement), dialog));
    }
    assert.deepEqual([...inside], [true], `Tab stays in ${dialog}`);
    await close();
    assert.equal(await p.page.isHidden(dialog), true, dialog);
    assert.equal(await focused(p), opener, `${dialog} gives the focus back`);
  }

  // The first-run dialog, opened by the page itself, cannot be tabbed out of either, and leaves
  // the focus in the editor.
  const q = await openPage(t, { settings: { pilot: '', paylasim: true, onay_soruldu: false } });
  await q.page.focus('#pilotInput');
  const stops = [];
  for (let i = 0; i < 9; i++) {
    await press(q, 'Tab');
    stops.push(await focused(q));
  }
  // The route's two choices are one stop, as a radio group is.
  assert.deepEqual(stops.slice(0, 8), ['shareInput', 'summary', 'journalInput', 'journalHours', 'transferKeyBtn', 'dictationKeyBtn', 'dictationModeInput', 'routeClipboard']);
  q.service.json('POST', '/api/settings/', { pilot: '', paylasim: true });
  await q.page.focus('#settingsSave');
  await press(q, 'Enter');
  assert.equal(await focused(q), 'transcriptText');
});

test('the keyboard alone: pairing, a dictation, a template with fields, the wrong-word report, Copy and F8', async (t) => {
  const p = await openPage(t);
  p.service.json('POST', '/api/report/', {});
  const socket = await p.service.nthSocket(0);
  const walk = async (keys, want, what) => {
    const seen = [];
    for (const key of keys) {
      await press(p, key);
      seen.push(await focused(p));
    }
    assert.deepEqual(seen, want, what);
  };

  // Title bar, pairing, editor, action bar.
  await walk(Array(12).fill('Tab'), ['feedbackBtn', 'settingsBtn', 'pinBtn', 'minBtn', 'closeBtn', 'newRoomBtn',
    'pairHideBtn', 'tplBtn', 'transcriptText', 'clearBtn', 'micBtn', 'copyBtn'], 'tab order');

  // Pairing: hide the QR and show it again, a new room, a phone that joins and a session closed.
  await walk(['Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab'], ['micBtn', 'clearBtn', 'transcriptText', 'tplBtn', 'pairHideBtn'], 'back');
  await press(p, 'Enter');
  assert.equal(await focused(p), 'pairShowBtn');
  await press(p, 'Enter');
  assert.equal(await focused(p), 'newRoomBtn');
  await press(p, 'Enter');
  assert.equal(p.service.seen('POST', '/api/pair/create/').length, 2);
  assert.equal(await focused(p), 'newRoomBtn');
  (await p.service.nthSocket(1)).send({ type: 'mobile_status', status: 'joined' });
  await p.settle();
  assert.equal(await focused(p), 'closeSessionBtn', 'the focus moves with the pairing area');
  await press(p, 'Enter');
  assert.equal(await focused(p), 'confirmOk');
  await press(p, 'Enter');
  assert.equal(await p.page.isVisible('#pairPanel'), true);
  assert.equal(await focused(p), 'newRoomBtn');
  const phone = await p.service.nthSocket(2);
  phone.send({ type: 'mobile_status', status: 'joined' });
  await p.settle();

  // A dictation arrives while the physician is in the editor.
  await walk(['Tab', 'Tab'], ['tplBtn', 'transcriptText'], 'to the editor');
  phone.send({ type: 'transcript', text: 'Hasta ateşli.' });
  await p.settle();
  assert.equal(await focused(p), 'transcriptText');

  // A template with two fields: inserted from the list, the first field filled by dictation, Tab to
  // walk the fields, Escape to leave them.
  await walk(['Shift+Tab'], ['tplBtn'], 'back to the templates button');
  await press(p, 'Enter');
  assert.equal(await focused(p), 'tplSearch');
  await p.page.keyboard.type('göğüs');
  await p.settle();
  await walk(['Tab', 'Tab'], ['tplFilter', 'tpl-main 1'], 'to the template');
  await press(p, 'Enter');
  assert.equal(await p.page.isHidden('#tplModal'), true);
  assert.equal(await focused(p), 'transcriptText');
  assert.equal(await activeField(p), '[ta]');
  phone.send({ type: 'transcript', text: '120/80' });
  await p.settle();
  assert.equal(await activeField(p), '[nabız]');
  await walk(['Tab', 'Shift+Tab'], ['transcriptText', 'transcriptText'], 'Tab walks the fields');
  assert.equal(await activeField(p), '[nabız]', 'round and back to the only field left');
  await press(p, 'Escape');
  await walk(['Tab'], ['clearBtn'], 'Escape lets Tab leave the fields');
  assert.equal(await activeField(p), '[nabız]', 'the field stays selected');
  phone.send({ type: 'transcript', text: '88' });
  await p.settle();
  assert.equal(await activeField(p), null);

  // The wrong-word report: a word selected with the keyboard, the button right after the editor.
  await walk(['Shift+Tab'], ['transcriptText'], 'back to the editor');
  await p.page.evaluate(() => {
    const text = document.querySelector('#transcriptText .transcript-block').firstChild;
    getSelection().collapse(text, 'Hasta '.length);
  });
  await press(p, 'Shift+Control+ArrowRight');
  await p.clock.runFor(0);
  assert.equal(await p.page.isVisible('#reportBtn'), true);
  await walk(['Tab', 'Shift+Tab', 'Tab'], ['reportBtn', 'transcriptText', 'reportBtn'], 'the report button is next to the editor');
  await press(p, 'Enter');
  assert.equal(await focused(p), 'reportRight');
  await walk(['Tab', 'Tab', 'Tab'], ['reportCancel', 'reportSend', 'reportRight'], 'Tab stays in the popover');
  await p.page.keyboard.type('ateşi yok');
  await press(p, 'Enter');
  assert.deepEqual(p.service.seen('POST', '/api/report/').map((r) => r.json), [{ wrong: 'ateşli', right: 'ateşi yok' }]);
  assert.equal(await focused(p), 'transcriptText');
  await walk(['Tab', 'Tab', 'Tab'], ['clearBtn', 'micBtn', 'copyBtn'], 'after the editor, the action bar');

  // Copy, and F8 from the other program.
  await press(p, 'Enter');
  await p.settle();
  assert.deepEqual(await p.shell.calls('panoya_kopyala'),
    [{ cmd: 'panoya_kopyala', args: { text: 'Hasta ateşi yok.\nTA 120/80 nabız 88' } }]);
  assert.equal(await focused(p), 'copyBtn');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual(await p.shell.calls('hbys_yapistir'), [{ cmd: 'hbys_yapistir', args: { text: 'Hasta ateşi yok.\n\nTA 120/80 nabız 88' } }]);
  assert.equal(await focused(p), 'copyBtn');
  // The round goes on to the title bar and back, never out of the document.
  await walk(['Tab', 'Shift+Tab'], ['feedbackBtn', 'copyBtn'], 'after "Kopyala", the title bar');
});

// Computed style of each selector after `setup` ran, with animations ended.
function looks(p, setup, selectors) {
  return p.page.evaluate(([source, sels]) => {
    new Function(source)();
    for (const a of document.getAnimations()) {
      if (a.effect.getComputedTiming().iterations !== Infinity) a.finish();
    }
    const props = ['color', 'background-color', 'border-top-style', 'border-top-color', 'border-bottom-style',
      'border-bottom-color', 'border-left-style', 'border-left-width', 'outline-style', 'outline-color', 'outline-width'];
    return sels.map((sel) => {
      const style = getComputedStyle(document.querySelector(sel));
      return props.map((n) => n + ': ' + style.getPropertyValue(n)).join('; ');
    });
  }, [setup, selectors]);
}

test('in a high-contrast theme every state and highlight stays distinguishable, and the QR code light', async (t) => {
  const p = await openPage(t);
  await p.page.emulateMedia({ forcedColors: 'active' });
  await p.page.evaluate(() => {
    document.getElementById('transcriptText').innerHTML = '<div class="transcript-block">a <mark class="uncertain">b</mark> <mark class="llm-changed">c</mark> '
      + '<span class="ph">[d]</span> <span class="ph active">[e]</span></div><div class="transcript-block aktarildi">f</div>';
  });
  // Pairs that must not look alike.
  const pairs = [
    ['uncertain and model-corrected words', '', '#transcriptText mark.uncertain', '#transcriptText mark.llm-changed'],
    ['a word and an uncertain word', '', '#transcriptText .transcript-block', '#transcriptText mark.uncertain'],
    ['a field and the selected field', '', '#transcriptText .ph:not(.active)', '#transcriptText .ph.active'],
    ['a block and a transferred block', '', '#transcriptText .transcript-block', '#transcriptText .aktarildi'],
    ['the microphone button, idle and recording', "document.getElementById('micBtn').classList.add('recording')", '#clearBtn', '#micBtn'],
    ['the pin, off and on', "document.getElementById('pinBtn').classList.add('active')", '#minBtn', '#pinBtn'],
    ['the feedback types, chosen and not', "document.getElementById('feedbackModal').classList.remove('hidden')",
      '.seg label:nth-child(2) span', '.seg label:nth-child(1) span'],
    ['the editor, with and without the focus', "document.getElementById('feedbackModal').classList.add('hidden')", '#transcriptText', '#transcriptText'],
  ];
  for (const [what, setup, a, b] of pairs) {
    const [before] = await looks(p, setup, [a]);
    if (what.startsWith('the editor')) await p.page.focus('#transcriptText');
    const [after] = await looks(p, '', [b]);
    assert.notEqual(before, after, what);
  }
  // Borderless buttons get a frame, since their background is gone.
  const [copy] = await looks(p, '', ['#copyBtn']);
  assert.match(copy, /border-top-style: solid/);
  const qr = await p.page.$eval('#qrcode', (n) => getComputedStyle(n).backgroundColor);
  assert.equal(qr, 'rgb(255, 255, 255)');
});

// Everything the physician must reach lies inside the window, and no text is cut off.
function clipped() {
  const out = [];
  const width = innerWidth;
  const height = innerHeight;
  for (const n of document.querySelectorAll('button, .btn, input, select, textarea, kbd, .kbd-hint > span, .conn-status, .titlebar, .app > *, h2')) {
    const r = n.getBoundingClientRect();
    if (!r.width || n.closest('.hidden')) continue;
    if (r.left < -0.5 || r.top < -0.5 || r.right > width + 0.5 || r.bottom > height + 0.5) out.push((n.id || n.className) + ' outside the window');
    if (n.scrollWidth > n.clientWidth + 1 && getComputedStyle(n).overflowX !== 'visible') out.push((n.id || n.className) + ' cut off');
  }
  if (document.scrollingElement.scrollHeight > height) out.push('the page scrolls');
  return out;
}

test('on displays scaled to 125, 150 and 200 % the window is laid out as at 100 %, nothing cut off', async (t) => {
  let layout = null;
  for (const deviceScaleFactor of [1, 1.25, 1.5, 2]) {
    const p = await openPage(t, { status: BANNERS, deviceScaleFactor });
    await p.clock.runFor(4000);
    // A note with its reminder, and the toast with its action over it.
    await p.dictate('Göğüs ağrısı var, troponin bakılmadı.');
    await p.page.click('#clearBtn');
    await p.dictate('Göğüs ağrısı var, troponin bakılmadı.');
    await p.finishAnimations();
    assert.equal(await p.page.evaluate(() => devicePixelRatio), deviceScaleFactor);
    assert.deepEqual(await p.page.evaluate(clipped), [], `at ${deviceScaleFactor * 100} %`);
    const boxes = await p.page.$$eval('.titlebar > *, .app > *, .action-bar > *, #toast', (nodes) => nodes.map((n) => {
      const r = n.getBoundingClientRect();
      return [n.id || n.className, Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
    }));
    if (!layout) layout = boxes;
    // Text is drawn with the scaled display's own font metrics, which may move a line by a pixel or two.
    const moved = boxes.filter((box, i) => box[0] !== layout[i][0] || box.slice(1).some((v, j) => Math.abs(v - layout[i][j + 1]) > 4));
    assert.deepEqual(moved, [], `at ${deviceScaleFactor * 100} % as at 100 %`);
  }
});
