// The update banner: when the page asks the shell for a release, and how an installation goes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

const HOUR = 60 * 60 * 1000;

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

async function openPage(t, { shell = true, found = { version: '0.2.0' } } = {}) {
  const p = await h.page(t);
  p.service.down();
  await p.load({ shell });
  if (shell) await p.shell.reply('guncelleme_kontrol', { result: found });
  await p.settle();
  return p;
}

const banner = async (p) => ({
  shown: await p.page.isVisible('#updateBanner'),
  text: await p.page.textContent('#updateText'),
  enabled: await p.page.isEnabled('#updateBtn'),
});
const checks = async (p) => (await p.shell.calls()).filter((c) => c.cmd === 'guncelleme_kontrol').length;

async function offer(t, options) {
  const p = await openPage(t, options);
  await p.clock.runFor(15000);
  await p.settle();
  return p;
}

test('the shell is asked 15 s after start and every 6 hours, and a found release is offered', async (t) => {
  const p = await openPage(t);
  await p.clock.runFor(14000);
  assert.equal(await checks(p), 0);
  await p.clock.runFor(1000);
  await p.settle();
  assert.deepEqual(await p.shell.calls('guncelleme_kontrol'), [{ cmd: 'guncelleme_kontrol', args: {} }]);
  assert.deepEqual(await banner(p), { shown: true, text: 'Yeni sürüm hazır: Kalemo 0.2.0', enabled: true });

  // A later check that finds nothing leaves the banner as it is.
  await p.shell.reply('guncelleme_kontrol', { result: null });
  await p.clock.runFor(6 * HOUR - 15000 - 1000);
  assert.equal(await checks(p), 1);
  await p.clock.runFor(1000);
  await p.settle();
  assert.equal(await checks(p), 2);
  assert.equal((await banner(p)).shown, true);
  await p.clock.runFor(6 * HOUR);
  assert.equal(await checks(p), 3);
});

test('no release, or a failed check, shows nothing; the failure only warns in the console', async (t) => {
  const p = await openPage(t, { found: null });
  await p.clock.runFor(15000);
  await p.settle();
  assert.equal(await p.page.isHidden('#updateBanner'), true);

  await p.shell.reply('guncelleme_kontrol', { error: 'Could not fetch a valid release JSON from the remote' });
  await p.clock.runFor(6 * HOUR);
  await p.settle();
  assert.equal(await p.page.isHidden('#updateBanner'), true);
  const warning = p.console.find((m) => m.type === 'warning');
  assert.ok(warning && warning.text.startsWith('Güncelleme kontrol edilemedi:'), JSON.stringify(p.console));
});

test('outside the desktop program no check is made', async (t) => {
  const p = await openPage(t, { shell: false });
  await p.clock.runFor(7 * HOUR);
  await p.settle();
  assert.equal(await p.page.evaluate(() => 'kalemoShell' in window), false);
  assert.equal(await p.page.isHidden('#updateBanner'), true);
});

test('"Güncelle" downloads with progress and, after a failure, can be pressed again', async (t) => {
  const p = await offer(t);
  await p.shell.emit('guncelleme-ilerleme', 12);
  assert.equal(await p.page.textContent('#updateText'), 'Yeni sürüm hazır: Kalemo 0.2.0', 'no installation yet');

  await p.shell.reply('guncelleme_kur', 'hold');
  await p.page.click('#updateBtn');
  assert.equal(await p.page.isVisible('#confirmModal'), false, 'an empty editor needs no confirmation');
  assert.deepEqual(await banner(p), { shown: true, text: 'İndiriliyor...', enabled: false });
  await p.shell.emit('guncelleme-ilerleme', 42);
  assert.equal(await p.page.textContent('#updateText'), 'İndiriliyor... %42');
  await p.shell.emit('guncelleme-ilerleme', null);
  assert.equal(await p.page.textContent('#updateText'), 'İndiriliyor... %42');

  // Scheduled checks wait while an installation runs.
  await p.clock.runFor(6 * HOUR);
  assert.equal(await checks(p), 1);

  await p.shell.settle({ error: 'The signature verification failed', code: 'guncelleme-indirilemedi' });
  await p.settle();
  const failed = 'Güncellenemedi: Güncelleme paketi indirilemedi ya da imzası doğrulanamadı.';
  assert.deepEqual(await banner(p), { shown: true, text: failed, enabled: true });
  await p.shell.emit('guncelleme-ilerleme', 50);
  assert.equal(await p.page.textContent('#updateText'), failed);

  await p.page.click('#updateBtn');
  await p.shell.settle({ result: null });
  await p.settle();
  assert.equal(await p.page.textContent('#updateText'), 'Kuruluyor, uygulama yeniden açılacak...');
  assert.equal((await p.shell.calls()).filter((c) => c.cmd === 'guncelleme_kur').length, 2);
  // The failed attempt used up the shell's found release: the second press finds it again first.
  assert.deepEqual((await p.shell.calls()).filter((c) => c.cmd !== 'servis_dogrula').slice(-3).map((c) => c.cmd), ['guncelleme_kur', 'guncelleme_kontrol', 'guncelleme_kur']);
});

test('with text in the editor the physician is asked first, and "Vazgeç" or Escape changes nothing', async (t) => {
  const p = await offer(t);
  await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = 'Hasta ateşli.'; });
  await p.shell.reply('guncelleme_kur', 'hold');

  for (const refuse of [() => p.page.click('#confirmCancel'), () => p.page.keyboard.press('Escape')]) {
    await p.page.click('#updateBtn');
    assert.equal(await p.page.textContent('#confirmTitle'), 'Şimdi güncellensin mi?');
    assert.equal(await p.page.textContent('#confirmText'),
      "Uygulama kapanıp yeni sürümle yeniden açılacak; ekrandaki metin silinecek. Gerekiyorsa önce HBYS'ye aktarın.");
    assert.equal(await p.page.textContent('#confirmOk'), 'Güncelle');
    assert.equal(await p.page.getAttribute('#confirmOk', 'class'), 'btn btn-primary');
    await refuse();
    await p.settle();
    assert.deepEqual(await banner(p), { shown: true, text: 'Yeni sürüm hazır: Kalemo 0.2.0', enabled: true });
    assert.equal((await p.shell.calls()).some((c) => c.cmd === 'guncelleme_kur'), false);
  }

  await p.page.click('#updateBtn');
  await p.page.click('#confirmOk');
  await p.settle();
  assert.equal(await p.page.textContent('#updateText'), 'İndiriliyor...');
  assert.equal((await p.shell.calls()).filter((c) => c.cmd === 'guncelleme_kur').length, 1);
});

