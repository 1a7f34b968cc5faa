// The look where it carries meaning: theme tokens, the state classes, a window that never
// scrolls, and the overlays that must stay inside it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

const GREEN = 'rgb(74, 222, 128)';
const AMBER = 'rgb(255, 182, 72)';
const BLUE = 'rgb(47, 155, 255)';
const CYAN = 'rgb(34, 193, 227)';
const RED = 'rgb(255, 92, 92)';

// Computed style of `selector` (with an optional pseudo-element) after `setup` ran in the page
// and every finite transition and animation has ended.
function styleOf(page, setup, selector, pseudo, props) {
  return page.evaluate(([setupSource, sel, ps, names]) => {
    new Function(setupSource)();
    for (const a of document.getAnimations()) {
      if (a.effect.getComputedTiming().iterations !== Infinity) a.finish();
    }
    const style = getComputedStyle(document.querySelector(sel), ps || null);
    return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n)]));
  }, [setup, selector, pseudo, props]);
}

test('theme tokens, type and the title bar', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const tokens = await p.page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    return ['--blue', '--cyan', '--bg', '--panel-bg', '--red', '--amber', '--green', '--radius-card', '--titlebar-h']
      .map((n) => root.getPropertyValue(n).trim());
  });
  assert.deepEqual(tokens, ['#2f9bff', '#22c1e3', '#0a111e', '#121b2d', '#ff5c5c', '#ffb648', '#4ade80', '16px', '40px']);
  const body = await styleOf(p.page, '', 'body', null, ['font-size', 'overflow', 'user-select', 'background-color']);
  assert.deepEqual(body, { 'font-size': '13px', overflow: 'hidden', 'user-select': 'none', 'background-color': 'rgb(10, 17, 30)' });
  const bar = await p.page.locator('.titlebar').boundingBox();
  assert.equal(bar.height, 40);
  const close = await p.page.locator('#closeBtn').boundingBox();
  assert.equal(Math.round(close.x + close.width), 439, 'the close button ends at the window edge (1 px border)');
  const editor = await styleOf(p.page, '', '#transcriptText', null, ['user-select', 'overflow-y', 'white-space']);
  assert.deepEqual(editor, { 'user-select': 'text', 'overflow-y': 'auto', 'white-space': 'pre-wrap' });
});

test('every state class has its look', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const add = (sel, cls) => `document.querySelector('${sel}').className += ' ${cls}';`;
  const block = (cls) => `document.getElementById('transcriptText').innerHTML =
    '<div class="transcript-block ${cls}" data-meta="09:41 · Telefon">a <mark class="uncertain">b</mark> <mark class="llm-changed">c</mark> <span class="ph">[d]</span><span class="ph active">[e]</span></div>';`;
  const cases = [
    ['hidden beats a display rule', add('#pairPanel', 'hidden'), '#pairPanel', null, { display: 'none' }],
    ['conn-connected label', "connStatus.className = 'conn-status conn-connected'", '#connStatus .label', null, { color: 'rgb(234, 241, 251)' }],
    ['conn-connected dot', "connStatus.className = 'conn-status conn-connected'", '#connStatus .dot', null,
      { 'background-color': GREEN, 'box-shadow': `${GREEN} 0px 0px 6px 0px` }],
    ['conn-connecting dot', "connStatus.className = 'conn-status conn-connecting'", '#connStatus .dot', null, { 'background-color': 'rgb(255, 204, 128)' }],
    ['conn-disconnected dot', "connStatus.className = 'conn-status conn-disconnected'", '#connStatus .dot', null, { 'background-color': 'rgb(255, 107, 107)' }],
    ['session dot', '', '.session-dot', null, { 'background-color': GREEN }],
    ['waiting session dot', add('#sessionBar', 'waiting'), '.session-dot', null,
      { 'background-color': AMBER, 'box-shadow': `${AMBER} 0px 0px 8px 0px` }],
    ['recording microphone', add('#micBtn', 'recording'), '#micBtn', null,
      { 'background-color': 'rgb(58, 22, 32)', 'border-top-color': RED, color: 'rgb(255, 154, 154)', 'animation-name': 'mic-pulse' }],
    ['busy microphone ring', add('#micBtn', 'busy'), '#micBtn', '::after', { 'animation-name': 'mic-spin', width: '10px' }],
    ['disabled microphone', '', '#micBtn', null, { opacity: '0.5', cursor: 'default' }],
    ['idle glow', '', '#voiceGlow', null, { opacity: '0', 'pointer-events': 'none', 'mix-blend-mode': 'screen' }],
    ['listening glow', add('#voiceGlow', 'listening'), '#voiceGlow', null, { opacity: '1' }],
    ['thinking glow', add('#voiceGlow', 'thinking'), '#voiceGlow', '::before', { 'animation-name': 'glow-sweep' }],
    ['block header', block(''), '.transcript-block', '::before', { content: '"09:41 · Telefon"', 'user-select': 'none' }],
    ['aktarildi block', block('aktarildi'), '.transcript-block', null, { opacity: '0.55', 'border-left-color': GREEN }],
    ['aktarildi line', block('aktarildi'), '.transcript-block', '::after', { content: '"✓ HBYS\'ye aktarıldı"', color: GREEN }],
    ['uncertain mark', block(''), 'mark.uncertain', null,
      { 'background-color': 'rgb(47, 36, 16)', 'border-bottom-color': AMBER, color: 'rgb(255, 214, 153)' }],
    ['llm-changed mark', block(''), 'mark.llm-changed', null,
      { 'background-color': 'rgba(0, 0, 0, 0)', 'border-bottom-color': BLUE, color: 'rgb(234, 241, 251)' }],
    ['placeholder field', block(''), '.ph', null, { 'border-top-style': 'dashed', color: 'rgb(191, 224, 255)', cursor: 'pointer' }],
    ['active placeholder field', block(''), '.ph.active', null, { 'border-top-style': 'solid', 'border-top-color': CYAN }],
    ['active pin', add('#pinBtn', 'active'), '#pinBtn', null, { color: CYAN }],
    ['model banner error', add('#modelBanner', 'error'), '#modelBanner', null,
      { 'background-color': 'rgb(58, 22, 32)', 'border-top-color': RED, color: 'rgb(255, 154, 154)' }],
    ['gpu banner done', add('#gpuBanner', 'done'), '#gpuBanner', null, { 'border-top-color': 'rgba(74, 222, 128, 0.5)' }],
    ['gpu banner done icon', add('#gpuBanner', 'done'), '#gpuBanner > svg', null, { color: GREEN }],
    ['danger button', '', '#confirmOk', null, { 'background-color': 'rgb(200, 54, 74)' }],
    ['empty error line', '', '#settingsError', null, { display: 'none' }],
    ['error line with text', "settingsError.textContent = 'Kaydedilemedi'", '#settingsError', null, { display: 'block' }],
    ['key button', '', '#transferKeyBtn', null, { 'font-family': '"Cascadia Mono", Consolas, monospace' }],
    ['key button waiting for a key', "transferKeyBtn.setAttribute('aria-pressed', 'true')", '#transferKeyBtn', null,
      { 'border-top-color': BLUE, 'font-family': '"Segoe UI Variable Text", "Segoe UI", system-ui, sans-serif' }],
  ];
  // Each case starts from the markup as loaded; inserted markup runs no script.
  await p.page.evaluate(() => { window.__pristine = document.body.innerHTML; });
  for (const [name, setup, selector, pseudo, expected] of cases) {
    const got = await styleOf(p.page, 'document.body.innerHTML = window.__pristine;' + setup, selector, pseudo, Object.keys(expected));
    assert.deepEqual(got, expected, name);
  }
});

test('with reduced motion the thinking glow stands still while the microphone still pulses', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.page.emulateMedia({ reducedMotion: 'reduce' });
  try {
    await p.load();
    const glow = await styleOf(p.page, "voiceGlow.className += ' thinking'; micBtn.className += ' recording busy'",
      '#voiceGlow', '::before', ['animation-name', 'transform']);
    assert.equal(glow['animation-name'], 'none');
    assert.match(glow.transform, /^matrix\(1, 0, 0, 0\.85, 0, 0\)$/);
    const mic = await styleOf(p.page, '', '#micBtn', null, ['animation-name']);
    const ring = await styleOf(p.page, '', '#micBtn', '::after', ['animation-name']);
    assert.deepEqual([mic['animation-name'], ring['animation-name']], ['mic-pulse', 'mic-spin']);
  } finally {
    await p.page.emulateMedia({ reducedMotion: null });
  }
});

test('the window never scrolls and the editor takes the spare height', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  const measure = () => p.page.evaluate(() => {
    const root = document.scrollingElement;
    const hint = document.querySelector('.kbd-hint').getBoundingClientRect();
    const card = document.querySelector('.editor-card').getBoundingClientRect();
    const bar = document.querySelector('.action-bar').getBoundingClientRect();
    return {
      pageScrolls: root.scrollHeight > innerHeight || root.scrollWidth > innerWidth,
      hintInside: hint.bottom <= innerHeight,
      cardMeetsBar: Math.round(bar.top - card.bottom) === 12,
      editor: document.getElementById('transcriptText').getBoundingClientRect().height,
    };
  });
  const sizes = [[440, 780], [440, 880], [380, 560]];
  const editor = {};
  for (const [width, height] of sizes) {
    await p.load({ viewport: { width, height } });
    const m = await measure();
    assert.equal(m.pageScrolls, false, `${width}×${height} has no page scroll bar`);
    assert.equal(m.hintInside, true, `${width}×${height} shows the key hint`);
    assert.equal(m.cardMeetsBar, true, `${width}×${height}: the editor card reaches down to the action bar`);
    editor[`${width}x${height}`] = m.editor;
  }
  assert.equal(editor['440x880'] - editor['440x780'], 100, 'a taller window gives the editor all the extra height');
  assert.ok(editor['380x560'] > 40, `the editor keeps room at the minimum size (${editor['380x560']} px)`);

  // A long note scrolls inside the editor, not the page.
  await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    for (let i = 0; i < 60; i++) ed.insertAdjacentHTML('beforeend', `<div class="transcript-block" data-meta="09:41 · Telefon">Satır ${i}</div>`);
  });
  const m = await measure();
  assert.equal(m.pageScrolls, false);
  assert.ok(await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    return ed.scrollHeight > ed.clientHeight;
  }));
});

test('the empty-editor placeholder goes as soon as the editor holds any node', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const placeholder = () => styleOf(p.page, '', '#transcriptText', '::before', ['content']).then((s) => s.content);
  assert.equal(await placeholder(), JSON.stringify(await p.page.locator('#transcriptText').getAttribute('data-placeholder')));
  // What an editor left with nothing but a line break or an emptied block holds.
  for (const node of ['<br>', '<div class="transcript-block"></div>', ' ']) {
    await p.page.evaluate((html) => { document.getElementById('transcriptText').innerHTML = html; }, node);
    assert.equal(await placeholder(), 'none', JSON.stringify(node));
  }
});

test('a long toast wraps and stays 16 px from both edges of a narrow window', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  await p.load({ viewport: { width: 380, height: 560 } });
  await p.dictate('Hasta ateşli.');
  const measureToast = async (show) => {
    await show();
    await p.settle();
    await p.finishAnimations();
    return p.page.evaluate(() => {
      const r = document.getElementById('toast').getBoundingClientRect();
      const a = document.getElementById('toastAction').getBoundingClientRect();
      return { left: r.left, right: innerWidth - r.right, bottom: innerHeight - r.bottom, height: r.height, actionWidth: a.width };
    });
  };
  // "Kopyalanamadı: " and the shell's own words make the long one.
  const long = await measureToast(async () => {
    await p.shell.reply('panoya_kopyala', { error: 'hedef uygulama yanıt vermedi, '.repeat(6) });
    await p.page.locator('#copyBtn').click();
  });
  const short = await measureToast(() => p.page.locator('#clearBtn').click());
  assert.equal(await p.page.locator('#toastText').textContent(), 'Metin temizlendi');
  assert.ok(short.left > 16 && Math.abs(short.left - short.right) <= 1, 'a short toast is centred');
  assert.equal(long.left, 16);
  assert.equal(long.right, 16);
  assert.equal(long.bottom, 84);
  assert.ok(long.height > short.height * 1.5, 'the long message wraps onto more lines');
  assert.ok(short.actionWidth > 30, 'the action keeps its width');
});

test('the templates dialog never grows past the window less 32 px; its list scrolls', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load({ viewport: { width: 380, height: 560 } });
  const box = await p.page.evaluate(() => {
    const list = document.getElementById('tplList');
    for (let i = 0; i < 40; i++) {
      list.insertAdjacentHTML('beforeend', `<div class="tpl-item"><div class="tpl-main"><b>Şablon ${i}</b><small>metin</small></div></div>`);
    }
    document.getElementById('tplModal').classList.remove('hidden');
    for (const a of document.getAnimations()) a.finish();
    const card = document.querySelector('.tpl-card').getBoundingClientRect();
    return { top: card.top, bottom: innerHeight - card.bottom, scrolls: list.scrollHeight > list.clientHeight };
  });
  assert.ok(box.top >= 16 && box.bottom >= 16, JSON.stringify(box));
  assert.equal(box.scrolls, true);
});
