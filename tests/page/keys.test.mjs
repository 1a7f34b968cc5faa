// The chosen keys in the settings: each chosen by pressing it, sent to the shell, refused with the
// shell's words, fixed by the institution; and the page's texts naming the keys in force.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

const view = (aktarma, dikte, { fixed = [], kip = 'ac-kapa' } = {}) => ({
  aktarma: { tus: aktarma, kurum: fixed.includes('aktarma'), alindi: true },
  dikte: { tus: dikte, kurum: fixed.includes('dikte'), alindi: true },
  dikte_kipi: kip,
});

async function openSettings(t, keys) {
  const p = await h.page(t);
  p.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
  await p.load({ replies: { kisayollar: { result: keys }, kurum_ayarlari: { result: {} } } });
  await p.settle();
  await p.page.click('#settingsBtn');
  await p.page.waitForSelector('#keySettings:not(.hidden)');
  return p;
}

const text = (p, selector) => p.page.textContent(selector);

test('a key is chosen by pressing it; Escape and keys that cannot be chosen send nothing', async (t) => {
  const p = await openSettings(t, view('F8', 'F9'));
  assert.equal(await text(p, '#transferKeyBtn'), 'F8');
  assert.equal(await p.page.getAttribute('#transferKeyBtn', 'aria-label'), "HBYS'ye aktarma tuşu: F8");

  await p.page.click('#transferKeyBtn');
  assert.equal(await text(p, '#transferKeyBtn'), 'Bir tuşa basın…');
  await p.page.keyboard.press('Escape');
  assert.equal(await text(p, '#transferKeyBtn'), 'F8');
  assert.equal(await p.page.isVisible('#settingsModal'), true, 'Escape leaves the dialog open');

  await p.page.click('#transferKeyBtn');
  for (const key of ['K', 'Shift+K', 'Enter']) {
    await p.page.keyboard.press(key);
    assert.match(await text(p, '#keyStatus'), /^Bu tuş seçilemez: /, key);
    assert.equal(await text(p, '#transferKeyBtn'), 'Bir tuşa basın…', key);
  }
  assert.deepEqual(await p.shell.calls('kisayol_ayarla'), []);

  await p.shell.reply('kisayol_ayarla', { result: view('Ctrl+Alt+K', 'F9') });
  await p.page.keyboard.press('Control+Alt+KeyK');
  await p.settle();
  assert.deepEqual(await p.shell.calls('kisayol_ayarla'), [{ cmd: 'kisayol_ayarla', args: { rol: 'aktarma', tus: 'Ctrl+Alt+K' } }]);
  assert.equal(await text(p, '#transferKeyBtn'), 'Ctrl+Alt+K');
  assert.equal(await text(p, '#keyStatus'), "HBYS'ye aktarma tuşu: Ctrl+Alt+K");
  // The hints under the note name the new key.
  assert.equal(await text(p, '#transferKeyHint'), 'Ctrl+Alt+K');
  assert.equal(await p.page.getAttribute('#transferKeyTip', 'title'),
    "HBYS'de ilgili alanı tıklayıp Ctrl+Alt+K tuşuna basın: yeni dikteler o alana yazılır.");

  // The keypad and the function keys stand alone.
  await p.shell.reply('kisayol_ayarla', { result: view('Ctrl+Alt+K', 'Num0') });
  await p.page.click('#dictationKeyBtn');
  await p.page.keyboard.press('Numpad0');
  await p.settle();
  assert.deepEqual((await p.shell.calls('kisayol_ayarla')).at(-1).args, { rol: 'dikte', tus: 'Num0' });
  assert.equal(await p.page.getAttribute('#transcriptText', 'data-placeholder'),
    'Num0 tuşuna basıp konuşun ya da telefonla dikte edin. Metin burada belirir, doğrudan düzenleyebilirsiniz.');
});

test("a key another program holds is refused in the shell's words and the old key stays", async (t) => {
  const p = await openSettings(t, view('F8', 'F9'));
  await p.shell.reply('kisayol_ayarla', {
    error: "F10 başka bir program tarafından kullanılıyor; HBYS'ye aktarma tuşu F8 olarak kaldı.", code: 'kisayol-alinamadi',
  });
  await p.page.click('#transferKeyBtn');
  await p.page.keyboard.press('F10');
  await p.settle();
  assert.equal(await text(p, '#keyStatus'), "F10 başka bir program tarafından kullanılıyor; HBYS'ye aktarma tuşu F8 olarak kaldı.");
  assert.equal(await text(p, '#transferKeyBtn'), 'F8');
  assert.equal(await text(p, '#transferKeyHint'), 'F8');
});

test('a key the institution fixes is shown as its and cannot be chosen; the mode goes to the shell', async (t) => {
  const p = await openSettings(t, view('Pause', 'F9', { fixed: ['aktarma'] }));
  assert.equal(await text(p, '#transferKeyBtn'), 'Pause (kurum)');
  assert.equal(await p.page.isDisabled('#transferKeyBtn'), true);
  assert.equal(await p.page.isEnabled('#dictationKeyBtn'), true);

  await p.shell.reply('dikte_kipi', { result: view('Pause', 'F9', { fixed: ['aktarma'], kip: 'basili-tut' }) });
  await p.page.selectOption('#dictationModeInput', 'basili-tut');
  await p.settle();
  assert.deepEqual(await p.shell.calls('dikte_kipi'), [{ cmd: 'dikte_kipi', args: { kip: 'basili-tut' } }]);
  assert.equal(await p.page.getAttribute('#dictationKeyTip', 'title'),
    'HBYS açıkken de çalışır: basılı tutarken konuşun, bırakınca gönderilir.');

  // The notice of a key not taken names the key in force.
  await p.page.click('#settingsSave');
  await p.shell.emit('hbys-kisayol-yok', null);
  await p.settle();
  assert.equal(await p.page.textContent('#toastText'), 'Pause başka bir program tarafından kullanılıyor; Kopyala ile aktarın.');
});
