// The page's markup as the physician and the scripts meet it at load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

// id, tag, classes (exact), text (whitespace collapsed; undefined = not checked), extra checks.
const ELEMENTS = [
  ['connStatus', 'div', 'conn-status conn-disconnected', 'Bağlanıyor...', { role: 'status' }],
  ['feedbackBtn', 'button', 'wc-btn wc-settings', '', { title: 'Sorun bildir · Öneri · İletişim' }],
  ['settingsBtn', 'button', 'wc-btn wc-settings', '', { title: 'Ayarlar (pilot kodu, paylaşım)' }],
  ['windowControls', 'div', 'window-controls'],
  ['pinBtn', 'button', 'wc-btn', '', { title: 'Her zaman üstte tut' }],
  ['minBtn', 'button', 'wc-btn', '', { title: 'Simge durumuna küçült' }],
  ['closeBtn', 'button', 'wc-btn wc-close', '', { title: 'Kapat' }],
  ['modelBanner', 'div', 'model-banner hidden', undefined, { role: 'status' }],
  ['modelBannerText', 'span', '', ''],
  ['modelProgressBar', 'div', '', ''],
  ['modelHelp', 'div', 'model-help hidden', 'Bilgi işlem için: kalemo.com.tr/bilgi-islem Adresi kopyala'],
  ['modelHelpCopy', 'button', 'btn btn-ghost btn-small', 'Adresi kopyala'],
  ['portBanner', 'div', 'net-banner hidden', "Kalemo hizmetinin yerinde başka bir program var 127.0.0.1:47821 adresini Kalemo'nun kendi hizmeti değil, başka bir program tutuyor. Notlar, ses kayıtları ve ayarlar oraya gönderilmiyor. Kalemo'yu kapatıp yeniden açın; düzelmezse bilgi işleme haber verin.", { role: 'alert' }],
  ['netBanner', 'div', 'net-banner hidden', undefined, { role: 'alert' }],
  ['netTitle', 'b', '', 'Sunucuya bağlanılamıyor'],
  ['netText', 'span', '', ''],
  ['netDetail', 'small', '', ''],
  ['netReportBtn', 'button', 'btn btn-ghost btn-small net-report', 'Bize bildirin'],
  ['updateBanner', 'div', 'update-banner hidden', undefined, { role: 'status' }],
  ['updateText', 'span', '', ''],
  ['updateBtn', 'button', 'btn btn-primary btn-small', 'Güncelle'],
  ['gpuBanner', 'div', 'update-banner gpu-banner hidden', undefined, { role: 'status' }],
  ['gpuText', 'span', '', ''],
  ['gpuBtn', 'button', 'btn btn-primary btn-small', 'İndir'],
  ['gpuClose', 'button', 'banner-close', '×', { title: 'Gizle' }],
  ['pairPanel', 'section', 'card pair-card',
    'Telefonla eşleştir Android: Kalemo uygulamasıyla okutun iPhone: kamerayla okutun, çıkan bağlantıya dokunun Oda ------ Yeni QR Gizle'],
  ['qrcode', 'div', 'qrcode', ''],
  ['roomCodeText', 'span', 'room-code-value', '------'],
  ['newRoomBtn', 'button', 'btn btn-ghost btn-small', 'Yeni QR'],
  ['pairHideBtn', 'button', 'btn btn-ghost btn-small', 'Gizle',
    { title: "Telefon kullanmıyorsanız QR'ı gizleyin; F9 ile mikrofondan dikte edebilirsiniz." }],
  ['pairShowBtn', 'button', 'pair-mini hidden', 'Telefonla dikte için QR göster'],
  ['sessionBar', 'section', 'session-bar hidden', 'Telefon bağlı Oda ------ Oturumu kapat'],
  ['sessionText', 'span', 'session-text', 'Telefon bağlı'],
  ['sessionCode', 'span', '', '------'],
  ['closeSessionBtn', 'button', 'btn btn-ghost btn-small', 'Oturumu kapat'],
  ['editorLabel', 'span', 'editor-label', 'Dikte metni'],
  ['tplBtn', 'button', 'tpl-btn', 'Şablonlar', { title: 'Kendi şablonlarınız: branş ve hastalığa göre' }],
  ['legend', 'span', 'legend hidden', 'sarı emin değil mavi Gemini düzeltti'],
  ['transcriptText', 'div', 'transcript-editable', '', {
    contenteditable: 'true', spellcheck: 'false', role: 'textbox', 'aria-multiline': 'true',
    'aria-labelledby': 'editorLabel', 'aria-describedby': 'editorHint',
    'data-placeholder': "F9'a basıp konuşun ya da telefonla dikte edin. Metin burada belirir, doğrudan düzenleyebilirsiniz.",
  }],
  ['voiceGlow', 'div', 'voice-glow', '', { 'aria-hidden': 'true' }],
  ['editorHint', 'span', 'visually-hidden',
    "F9'a basıp konuşun ya da telefonla dikte edin. Metin burada belirir, doğrudan düzenleyebilirsiniz."],
  ['suggestionsPanel', 'div', 'suggestions hidden', 'Hatırlatmalar Tıbbi tavsiye değildir'],
  ['suggestionsList', 'ul', 'suggestions-list', ''],
  ['waitingUploads', 'ul', 'waiting-uploads hidden', ''],
  ['clearBtn', 'button', 'btn btn-ghost', 'Temizle'],
  ['micBtn', 'button', 'btn btn-mic', 'Konuş', {
    disabled: '', title: 'Bilgisayarın mikrofonuyla konuşun (F9). Ses bu bilgisayardan çıkmaz.',
  }],
  ['micLabel', 'span', '', 'Konuş'],
  ['copyBtn', 'button', 'btn btn-primary', 'Kopyala'],
  ['dictationKeyTip', 'span', '', 'F9 mikrofonla konuş'],
  ['dictationKeyHint', 'kbd', '', 'F9'],
  ['transferKeyTip', 'span', '', "F8 HBYS'ye aktar"],
  ['transferKeyHint', 'kbd', '', 'F8'],
  ['reportBtn', 'button', 'report-btn hidden', 'Yanlış yazıldı'],
  ['reportPop', 'div', 'report-pop hidden', undefined, { role: 'dialog' }],
  ['reportWrong', 'span', '', ''],
  ['reportRight', 'input', '', undefined, { type: 'text', maxlength: '60', placeholder: 'Doğrusu', spellcheck: 'false' }],
  ['reportCancel', 'button', 'btn btn-ghost btn-small', 'Vazgeç'],
  ['reportSend', 'button', 'btn btn-primary btn-small', 'Düzelt ve bildir'],
  ['settingsModal', 'div', 'modal hidden', undefined, { role: 'dialog', 'aria-modal': 'true' }],
  ['settingsTitle', 'h2', '', 'Ayarlar'],
  ['pilotInput', 'input', '', undefined, { type: 'text', maxlength: '32', placeholder: 'ör. TOKAT-ACIL', spellcheck: 'false' }],
  ['shareInput', 'input', '', undefined, { type: 'checkbox', checked: '' }],
  ['journalSetting', 'div', 'journal-setting hidden',
    "HBYS'ye aktarılmamış notu bu bilgisayarda şifreli sakla; program kapanırsa ya da elektrik giderse geri getirilir Saklama süresi 4 saat 8 saat 12 saat 24 saat"],
  ['journalInput', 'input', '', ''],
  ['journalHours', 'select', 'plain-input', '4 saat 8 saat 12 saat 24 saat'],
  ['keySettings', 'section', 'key-settings hidden'],
  ['keysTitle', 'h3', '', 'Kısayollar'],
  ['transferKeyLabel', 'span', '', "HBYS'ye aktarma"],
  ['transferKeyBtn', 'button', 'btn btn-ghost btn-small key-capture', 'F8', { 'data-rol': 'aktarma' }],
  ['dictationKeyLabel', 'span', '', 'Mikrofonla dikte'],
  ['dictationKeyBtn', 'button', 'btn btn-ghost btn-small key-capture', 'F9', { 'data-rol': 'dikte' }],
  ['dictationModeInput', 'select', 'plain-input',
    'Bir basış başlatır, bir basış durdurur Basılı tutarken kaydeder, bırakınca gönderir'],
  ['keyHelp', 'p', 'key-help', 'Değiştirmek için düğmeye tıklayıp yeni tuşa basın (Esc: vazgeç).'],
  ['keyStatus', 'p', 'key-status', '', { role: 'status' }],
  ['routeSetting', 'fieldset', 'route-setting hidden',
    'Aktarma yolu Pano (Ctrl+V) Yazarak: not, tuşlara basılmış gibi yazılır (panosu paylaşılmayan uzak masaüstü, terminal)'],
  ['routeClipboard', 'input', '', '', { type: 'radio', name: 'aktarmaYolu', value: 'pano', checked: '' }],
  ['routeTyping', 'input', '', '', { type: 'radio', name: 'aktarmaYolu', value: 'yazma' }],
  ['gpuSetting', 'div', 'gpu-setting hidden', 'İndir'],
  ['gpuSettingText', 'span', '', ''],
  ['gpuSettingBtn', 'button', 'btn btn-ghost btn-small hidden', 'İndir'],
  ['supportSetting', 'div', 'support-setting hidden', 'Bilgi işlem birimi için sürümler, ayarlar ve kayıt (not metni içermez) Destek paketi'],
  ['supportBtn', 'button', 'btn btn-ghost btn-small', 'Destek paketi'],
  ['institutionSettings', 'section', 'institution-settings hidden'],
  ['institutionTitle', 'h3', '', 'Kurumunuzun belirlediği ayarlar'],
  ['institutionList', 'dl', '', ''],
  ['settingsError', 'p', 'modal-error', ''],
  ['settingsSave', 'button', 'btn btn-primary', 'Kaydet'],
  ['tplModal', 'div', 'modal hidden', undefined, { role: 'dialog', 'aria-modal': 'true' }],
  ['tplTitle', 'h2', '', 'Şablonlar'],
  ['tplClose', 'button', 'banner-close', '×', { title: 'Kapat' }],
  ['tplListView', 'div', 'tpl-view'],
  ['tplSearch', 'input', 'plain-input', undefined, { type: 'search', placeholder: 'Ara: göğüs ağrısı, travma...', spellcheck: 'false' }],
  ['tplFilter', 'select', 'plain-input', 'Tüm branşlar'],
  ['tplList', 'div', 'tpl-list', ''],
  ['tplFromText', 'button', 'btn btn-ghost btn-small', 'Ekrandaki metni şablon yap',
    { title: 'Metin kutusundaki notu şablon olarak kaydet' }],
  ['tplNew', 'button', 'btn btn-primary btn-small', 'Yeni şablon'],
  ['tplEditView', 'div', 'tpl-view hidden'],
  ['tplEditBrans', 'select', 'plain-input', ''],
  ['tplEditTitle', 'input', 'plain', undefined, { type: 'text', maxlength: '80', placeholder: 'ör. Göğüs ağrısı', spellcheck: 'false' }],
  ['tplEditText', 'textarea', 'tpl-text', '', { rows: '9', maxlength: '6000', spellcheck: 'false' }],
  ['tplError', 'p', 'modal-error', ''],
  ['tplDelete', 'button', 'btn btn-ghost btn-small tpl-del', 'Sil'],
  ['tplCancel', 'button', 'btn btn-ghost', 'Vazgeç'],
  ['tplSave', 'button', 'btn btn-primary', 'Kaydet'],
  ['feedbackModal', 'div', 'modal hidden', undefined, { role: 'dialog', 'aria-modal': 'true' }],
  ['fbMessage', 'textarea', '', '', {
    rows: '5', maxlength: '4000', spellcheck: 'false', placeholder: 'Ne oldu, ne zaman oldu? Lütfen hasta bilgisi yazmayın.',
  }],
  ['fbContact', 'input', 'plain', undefined, { type: 'text', maxlength: '120', spellcheck: 'false' }],
  ['fbTechnical', 'input', '', undefined, { type: 'checkbox', checked: '' }],
  ['fbError', 'p', 'modal-error', ''],
  ['fbCancel', 'button', 'btn btn-ghost', 'Vazgeç'],
  ['fbSend', 'button', 'btn btn-primary', 'Gönder'],
  ['confirmModal', 'div', 'modal hidden', 'Vazgeç', { role: 'alertdialog', 'aria-modal': 'true' }],
  ['confirmTitle', 'h2', '', ''],
  ['confirmText', 'p', '', ''],
  ['confirmCancel', 'button', 'btn btn-ghost', 'Vazgeç'],
  ['confirmOk', 'button', 'btn btn-danger', ''],
  ['toast', 'div', 'toast hidden', '', { role: 'status' }],
  ['toastText', 'span', '', ''],
  ['toastAction', 'button', 'toast-action hidden', ''],
  ['liveToast', 'div', '', '', { role: 'status' }],
  ['liveAlert', 'div', '', '', { role: 'alert' }],
  ['liveBanner', 'div', '', '', { role: 'status', 'aria-atomic': 'false' }],
  ['liveReminder', 'div', '', '', { role: 'status' }],
];

// Read from the markup as served, before any script has changed it. The page itself may fetch
// nothing from its own origin, so the markup is fetched outside it.
function describe([ids, html]) {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return ids.map((id) => {
    const node = doc.getElementById(id);
    if (!node) return null;
    const attrs = {};
    for (const a of node.attributes) attrs[a.name] = a.value;
    return {
      tag: node.tagName.toLowerCase(),
      classes: node.getAttribute('class') || '',
      text: node.textContent.replace(/\s+/g, ' ').trim(),
      attrs,
    };
  });
}

test('every element of the page has its id, kind, classes, text and starting state', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.down(); // the service is still starting, as at a real start-up
  await p.load();
  const html = await (await fetch(h.origin + '/index.html')).text();
  const all = await p.page.evaluate(describe, [ELEMENTS.map(([id]) => id), html]);
  for (const [i, [id, tag, classes, text, extra = {}]] of ELEMENTS.entries()) {
    const found = all[i];
    assert.ok(found, `#${id} exists`);
    assert.equal(found.tag, tag, `#${id} kind`);
    assert.equal(found.classes, classes, `#${id} classes`);
    if (text !== undefined) assert.equal(found.text, text, `#${id} text`);
    for (const [name, value] of Object.entries(extra)) {
      assert.equal(found.attrs[name], value, `#${id} [${name}]`);
    }
  }
  const ids = await p.page.evaluate(() => [...document.querySelectorAll('[id]')].map((n) => n.id));
  assert.equal(new Set(ids).size, ids.length, 'ids are unique');
  assert.deepEqual(ids.sort(), ELEMENTS.map(([id]) => id).sort(), 'no element has an id the page does not list');
});

test('the document, its scripts and the elements without ids', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.down(); // the service is still starting, as at a real start-up
  await p.load();
  const doc = await p.page.evaluate(() => ({
    lang: document.documentElement.lang,
    charset: document.characterSet,
    title: document.title,
    styles: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
    scripts: [...document.scripts].map((s) => ({
      src: s.getAttribute('src'), defer: s.defer, async: s.async, type: s.type, last: s.parentElement === document.body,
    })),
    tail: [...document.body.children].slice(-4).map((n) => n.tagName),
    overlays: [...document.body.children].filter((n) => n.id).map((n) => n.id),
    logo: [...document.querySelectorAll('img')].map((i) => [i.getAttribute('src'), i.width, i.height, i.alt, i.className]),
    brand: document.querySelector('.brand-name').innerHTML,
    fbType: [...document.querySelectorAll('input[name=fbType]')].map((r) => [r.value, r.checked, r.closest('label').textContent.trim()]),
    seg: document.querySelector('.seg').getAttribute('role'),
    shareInfo: document.querySelector('details.share-info').textContent.replace(/\s+/g, ' ').trim(),
    kbd: [...document.querySelectorAll('.kbd-hint > span')].map((s) => [s.textContent.trim(), s.title]),
    icons: [...document.querySelectorAll('svg')].map((s) => [s.closest('[id]').id, s.getAttribute('width'), s.getAttribute('viewBox')]),
  }));
  assert.equal(doc.lang, 'tr');
  assert.equal(doc.charset, 'UTF-8');
  assert.equal(doc.title, 'Kalemo');
  assert.deepEqual(doc.styles, ['style.css']);
  assert.deepEqual(doc.scripts.map((s) => s.src), ['vendor/qrcode.js', 'suggestions.js', 'window.js', 'app.js']);
  assert.ok(doc.scripts.every((s) => s.last && !s.defer && !s.async && s.type === ''), 'plain scripts at the end of the body');
  assert.deepEqual(doc.tail, ['SCRIPT', 'SCRIPT', 'SCRIPT', 'SCRIPT']);
  assert.deepEqual(doc.overlays, ['reportBtn', 'reportPop', 'settingsModal', 'tplModal', 'feedbackModal', 'confirmModal', 'toast']);
  assert.deepEqual(doc.logo, [['logo.svg', 22, 22, '', 'brand-logo'], ['logo.svg', 44, 44, '', '']]);
  assert.equal(doc.brand, 'Kale<b>mo</b>');
  assert.deepEqual(doc.fbType, [['sorun', true, 'Sorun bildir'], ['oneri', false, 'Öneri'], ['iletisim', false, 'İletişim']]);
  assert.equal(doc.seg, 'radiogroup');
  assert.equal(doc.shareInfo, 'Neler paylaşılır? Paylaşılır: dikte süresi, bekleme süresi, metnin yüzde kaçını düzelttiğiniz, '
    + 'düzelttiğiniz kelimeler (ör. "fest → FAST", en fazla 3 kelime, rakamsız). Asla paylaşılmaz: ses kaydı, dikte metni, '
    + 'hasta bilgisi, adınız, IP adresiniz. Pilot kodu yalnızca hastane bazında toplu sonuç görmek içindir.');
  assert.deepEqual(doc.kbd, [
    ['F9 mikrofonla konuş', 'HBYS açıkken de çalışır: bir kez basın konuşun, tekrar basın durur.'],
    ["F8 HBYS'ye aktar", "HBYS'de ilgili alanı tıklayıp F8'e basın: yeni dikteler o alana yazılır."],
  ]);
  assert.deepEqual(doc.icons, [
    ['feedbackBtn', '14', '0 0 16 16'], ['settingsBtn', '14', '0 0 16 16'], ['pinBtn', '14', '0 0 16 16'],
    ['minBtn', '12', '0 0 16 16'], ['closeBtn', '12', '0 0 16 16'], ['updateBanner', '16', '0 0 16 16'],
    ['gpuBanner', '16', '0 0 16 16'], ['pairShowBtn', '15', '0 0 16 16'], ['tplBtn', '13', '0 0 16 16'],
    ['micBtn', '15', '0 0 16 16'], ['copyBtn', '15', '0 0 16 16'], ['reportBtn', '13', '0 0 16 16'],
  ]);
});

test('only the title bar, the brand and the connection pill are drag regions', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.down(); // the service is still starting, as at a real start-up
  await p.load();
  const marked = await p.page.evaluate(() => [...document.querySelectorAll('[data-drag-region]')]
    .map((n) => n.id || n.className));
  assert.deepEqual(marked, ['titlebar', 'brand', 'brand-logo', 'brand-name', 'connStatus']);
});

test('the page loads without the desktop program and registers no shell listener', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.down(); // the service is still starting, as at a real start-up
  await p.load({ shell: false });
  assert.equal(await p.page.evaluate(() => typeof window.kalemoShell), 'undefined');
  assert.equal(await p.page.locator('#connStatus .label').textContent(), 'Bağlanıyor...');
  assert.equal(await p.page.locator('#micBtn').isDisabled(), true);
  // The page still works to its last listener; errors thrown by the page would fail this test.
  await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = 'Dışarıda da çalışır'; });
  await p.page.click('#clearBtn');
  assert.equal(await p.page.locator('#toastText').textContent(), 'Metin temizlendi');
});

test('app.js defines no globals of its own', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  p.service.down(); // the service is still starting, as at a real start-up
  await p.load();
  const names = ['el', 'showToast', 'postJson', 'escapeHtml', 'confirmDialog', 'DEFAULT_SERVER', 'getServerUrl'];
  const leaked = await p.page.evaluate((ns) => ns.filter((n) => n in window), names);
  assert.deepEqual(leaked, []);
  assert.deepEqual(await p.page.evaluate(() => [typeof qrcode, typeof getClinicalSuggestions]), ['function', 'function']);
});

test('the page runs under its content security policy: nothing from elsewhere loads or runs', async (t) => {
  const p = await h.page(t);
  p.service.down(); // the service is not running
  await p.load();
  const policy = await p.page.evaluate(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content);
  assert.equal(policy, "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    + "connect-src http://127.0.0.1:47821 ws://127.0.0.1:47821; frame-src 'none'; object-src 'none'; "
    + "base-uri 'none'; form-action 'none'");
  const refused = await p.page.evaluate(async () => {
    const seen = [];
    window.__refused = seen;
    document.addEventListener('securitypolicyviolation', (e) => seen.push(e.effectiveDirective));
    const add = (html) => document.body.insertAdjacentHTML('beforeend', html);
    add('<img src="http://198.51.100.7/izleme.png">');
    add('<iframe src="http://198.51.100.7/"></iframe>');
    add('<object data="http://198.51.100.7/eklenti"></object>');
    add('<div style="color: red"></div>');
    const script = document.createElement('script');
    script.textContent = 'window.__ran = true;';
    document.body.append(script);
    const fetched = await fetch('http://198.51.100.7/veri').then(() => 'fetched', () => 'refused');
    await new Promise((resolve) => { const c = new MessageChannel(); c.port1.onmessage = resolve; c.port2.postMessage(0); });
    return { ran: window.__ran === true, fetched };
  });
  assert.deepEqual(refused, { ran: false, fetched: 'refused' });
  // Frames and objects are refused as they start loading, a little later.
  const expected = ['connect-src', 'frame-src', 'img-src', 'object-src', 'script-src-elem', 'style-src-attr'];
  const seen = async () => [...new Set(await p.page.evaluate(() => window.__refused))].sort();
  while ((await seen()).length < expected.length) await new Promise((r) => setTimeout(r, 25));
  assert.deepEqual(await seen(), expected);
  // These breaches were the test's own; every other page test fails on any.
  p.violations.length = 0;
});
