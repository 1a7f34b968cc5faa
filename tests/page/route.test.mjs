// The transfer's route, chosen in the settings: the clipboard (Ctrl+V) by default, or typing the
// note as keys; what F8 then asks of the shell and what the page says while and after it types.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

async function editorPage(t, options) {
  const p = await h.page(t);
  p.service.room().json('POST', '/api/copy/', {}).down();
  await p.load(options);
  return p;
}

const toastText = (p) => p.page.textContent('#toastText');
const transferred = (p) => p.page.evaluate(() =>
  [...document.querySelectorAll('#transcriptText .transcript-block')].map((b) => b.classList.contains('aktarildi')));

test('the route is the clipboard until typing is chosen, and the choice is kept on this computer', async (t) => {
  const p = await editorPage(t);
  await p.page.click('#settingsBtn');
  assert.equal(await p.page.isVisible('#routeSetting'), true);
  assert.equal(await p.page.isChecked('#routeClipboard'), true);
  await p.dictate('Birinci.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await p.page.check('#routeTyping');
  await p.dictate('İkinci.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  // Left out, the route is the clipboard's: the call is the one it always was.
  assert.deepEqual((await p.shell.calls('hbys_yapistir')).map((c) => c.args), [
    { text: 'Birinci.' }, { text: 'İkinci.', yol: 'yazma' },
  ]);
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.aktarmaYolu')), 'yazma');
});

test('while the note is typed a second F8 says so, and a typing stopped halfway leaves the blocks new', async (t) => {
  const p = await editorPage(t, { storage: { 'kalemo.aktarmaYolu': 'yazma' } });
  await p.page.click('#settingsBtn');
  assert.equal(await p.page.isChecked('#routeTyping'), true, 'the kept choice is shown');
  await p.page.keyboard.press('Escape');
  await p.dictate('Hasta ateşli.');
  await p.shell.reply('hbys_yapistir', 'hold');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.equal(await toastText(p), "Aktarma sürüyor: not HBYS'ye yazılıyor");
  const stopped = 'Odak başka bir pencereye geçtiği için yazma durduruldu: 13 karakterden 6 tanesi yazıldı. Alandaki yarım metni denetleyin; dikteler aktarılmadı.';
  await p.shell.settle({ error: stopped, code: 'hbys-yazma-kesildi' });
  await p.settle();
  assert.equal(await toastText(p), 'Aktarılamadı: ' + stopped, "the shell's own words, which say how much");
  assert.deepEqual(await transferred(p), [false]);

  // Moved before the first key: the typing route's words, not the clipboard's.
  await p.shell.reply('hbys_yapistir', { error: 'odak', code: 'hbys-odak-degisti' });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.equal(await toastText(p),
    "Aktarılamadı: F8'den sonra odak başka bir pencereye geçti; hiçbir şey yazılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.");
  await p.shell.reply('hbys_yapistir', { result: { teslim: 'dogrulandi' } });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual(await transferred(p), [true]);
});
