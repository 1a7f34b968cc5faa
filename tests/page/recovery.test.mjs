// Nothing lost: the untransferred note the shell kept is offered back at start, the mirror tells the
// shell what is untransferred, and a recording whose upload failed waits and is sent again.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, START_TIME } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
});
after(() => h.close());

const KEPT = '<div class="transcript-block" data-meta="08:15 · Mikrofon" data-baseline="Hasta ateşli.">Hasta <mark class="uncertain" title="Whisper bu kelimeden emin değil">ateşli</mark>.</div>Elle yazılan';

const blocks = (p) => p.page.$$eval('#transcriptText .transcript-block', (bs) => bs.map((b) => [b.dataset.meta, b.textContent, b.classList.contains('aktarildi')]));
const dialog = (p) => p.page.evaluate(() => (document.getElementById('confirmModal').classList.contains('hidden') ? null : [
  document.getElementById('confirmTitle').textContent, document.getElementById('confirmOk').textContent,
  document.getElementById('confirmCancel').textContent, document.activeElement.id,
]));
const toast = (p) => p.page.evaluate(() => (document.getElementById('toast').classList.contains('hidden') ? null : document.getElementById('toastText').textContent));

describe('the note journal', () => {
  test('a kept note is offered back with its time; restored it keeps its state, deleted it is gone', async (t) => {
    const p = await h.page(t);
    p.service.down();
    for (const [answer, restored] of [['#confirmCancel', true], ['#confirmOk', false], ['Escape', true]]) {
      await p.load({ replies: { not_gunlugu: { result: { not: KEPT, zaman: START_TIME - 90 * 60_000 } } } });
      await p.settle();
      assert.deepEqual(await dialog(p), ['Aktarılmamış not bulundu (saat 08:11)', 'Sil', 'Geri getir', 'confirmCancel']);
      if (answer === 'Escape') await p.page.keyboard.press('Escape');
      else await p.page.click(answer);
      await p.settle();
      assert.deepEqual(await blocks(p), restored ? [['08:15 · Mikrofon', 'Hasta ateşli.', false]] : [], answer);
      assert.equal(await p.page.evaluate(() => document.querySelectorAll('#transcriptText mark.uncertain').length), restored ? 1 : 0);
      assert.deepEqual((await p.shell.calls('not_gunlugu_karar')).map((c) => c.args), [{ geri: restored }]);
    }
    assert.deepEqual((await p.shell.calls('not_gunlugu')).map((c) => c.args), [{ acik: true, saat: 12 }]);
    // After the offer the next question's "Vazgeç" is back: the restored note makes × ask.
    await p.page.click('#closeBtn');
    assert.deepEqual(await dialog(p), ['Kalemo kapatılsın mı?', 'Kapat', 'Vazgeç', 'confirmCancel']);
    await p.page.keyboard.press('Escape');
  });

  test('the mirror carries the untransferred part alone, and nothing once all is transferred', async (t) => {
    const p = await h.page(t);
    p.service.room().json('POST', '/api/copy/', {}).down();
    await p.load();
    await p.settle();
    await p.dictate('Birinci dikte.');
    await p.shell.emit('hbys-aktar', false);
    await p.settle();
    await p.dictate('İkinci dikte.');
    await p.clock.runFor(300);
    await p.settle();
    const last = async () => (await p.shell.calls('not_yansit')).at(-1).args;
    const holder = await p.page.evaluate((html) => {
      const t = document.createElement('template');
      t.innerHTML = html;
      return [...t.content.querySelectorAll('.transcript-block')].map((b) => b.textContent);
    }, (await last()).aktarilmamis);
    assert.deepEqual(holder, ['İkinci dikte.']);

    await p.shell.emit('hbys-aktar', false);
    await p.clock.runFor(300);
    await p.settle();
    assert.equal((await last()).aktarilmamis, '');
  });

  test('the setting is kept by the page and told to the shell; a missing keyring is said once', async (t) => {
    const p = await h.page(t);
    p.service.down();
    await p.load({ storage: { 'kalemo.notGunlugu': '0', 'kalemo.notGunluguSaat': '8' } });
    await p.settle();
    assert.deepEqual((await p.shell.calls('not_gunlugu')).map((c) => c.args), [{ acik: false, saat: 8 }]);
    await p.page.evaluate(() => document.getElementById('settingsModal').classList.remove('hidden'));
    assert.equal(await p.page.isChecked('#journalInput'), false);
    await p.page.check('#journalInput');
    await p.page.selectOption('#journalHours', '24');
    assert.deepEqual((await p.shell.calls('not_gunlugu')).map((c) => c.args).slice(1), [{ acik: true, saat: 8 }, { acik: true, saat: 24 }]);
    assert.deepEqual(await p.page.evaluate(() => [localStorage.getItem('kalemo.notGunlugu'), localStorage.getItem('kalemo.notGunluguSaat')]), ['1', '24']);

    await p.page.evaluate(() => document.getElementById('settingsModal').classList.add('hidden'));
    await p.shell.emit('not-gunlugu-kapali', {});
    await p.settle();
    assert.equal(await toast(p), 'Not kurtarma kapalı: bu bilgisayarda anahtarlık bulunamadı, aktarılmamış not diske yazılmıyor.');
    await p.clock.runFor(10_000);
    await p.shell.emit('not-gunlugu-kapali', {});
    await p.settle();
    assert.equal(await toast(p), null);

    // Outside the program there is no journal and no setting for it.
    await p.load({ shell: false });
    await p.settle();
    assert.equal(await p.page.evaluate(() => document.getElementById('journalSetting').classList.contains('hidden')), true);
  });

  test("what the institution fixes of the journal shows in its controls, which cannot be changed", async (t) => {
    const controls = (p) => p.page.evaluate(() => {
      const hours = document.getElementById('journalHours');
      const on = document.getElementById('journalInput');
      return [on.checked, on.disabled, hours.value, hours.selectedOptions[0].textContent, hours.disabled];
    });
    const p = await h.page(t);
    p.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
    await p.load({
      storage: { 'kalemo.notGunlugu': '1', 'kalemo.notGunluguSaat': '8' },
      replies: { kurum_ayarlari: { result: { NoteJournal: false, NoteJournalHours: 36 } } },
    });
    await p.settle();
    await p.page.click('#settingsBtn');
    await p.settle();
    assert.deepEqual(await controls(p), [false, true, '36', '36 saat', true]);

    // Fixing only the hours leaves the switch to the physician.
    const hoursOnly = await h.page(t);
    hoursOnly.service.json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true }).down();
    await hoursOnly.load({ replies: { kurum_ayarlari: { result: { NoteJournalHours: 24 } } } });
    await hoursOnly.settle();
    await hoursOnly.page.click('#settingsBtn');
    await hoursOnly.settle();
    assert.deepEqual(await controls(hoursOnly), [true, false, '24', '24 saat', true]);
  });
});

describe('a failed upload', () => {
  const uploads = (p) => p.service.seen('POST', '/api/mikrofon/').length;
  const rows = (p) => p.page.$$eval('#waitingUploads li span', (spans) => spans.map((s) => s.textContent));

  async function recordFailing(p) {
    p.service.json('GET', '/api/status/', { model: { status: 'ready' } });
    p.service.on('POST', '/api/mikrofon/', 'down');
    p.service.down();
    await p.load();
    await p.waitForSettled('the speech model', () => p.page.evaluate(() => !document.getElementById('micBtn').disabled));
    await p.page.click('#micBtn');
    await p.waitForSettled('the recording', async () => (await p.page.textContent('#micLabel')).endsWith('Durdur'));
    await p.clock.runFor(1500);
    await p.page.click('#micBtn');
    await p.waitForSettled('the waiting recording', async () => (await rows(p)).length === 1);
  }

  test('waits in the editor, is tried again after growing pauses and at once when the service is back', async (t) => {
    const p = await h.page(t);
    await recordFailing(p);
    assert.equal(await toast(p), 'Yazıya çevrilemedi: Kalemo hizmetine bağlanılamadı');
    assert.deepEqual(await rows(p), ['Bekleyen kayıt (0:01) · hizmet yanıt verince yeniden gönderilecek']);
    assert.equal(await p.page.textContent('#micLabel'), 'Konuş');

    // The close question counts it, though the note is empty.
    await p.shell.emit('kapatma-istegi', null);
    await p.settle();
    assert.equal((await dialog(p))[0], 'Kalemo kapatılsın mı?');
    await p.page.click('#confirmCancel');

    // Pauses of 2 s, then 4 s.
    for (const [pause, tries] of [[1999, 1], [1, 2], [3999, 2], [1, 3]]) {
      await p.clock.runFor(pause);
      await p.waitForSettled(`try ${tries}`, async () => uploads(p) === tries && (await rows(p))[0].endsWith('gönderilecek'));
    }

    p.service.json('POST', '/api/mikrofon/', { text: 'Hasta ateşli.' });
    await p.shell.emit('servis-durumu', { durum: 'hazir', nesil: 2 });
    await p.waitForSettled('the block', async () => (await blocks(p)).length === 1);
    assert.equal(uploads(p), 4);
    assert.deepEqual(await rows(p), []);
    assert.equal(await p.page.isVisible('#waitingUploads'), false);
    const [first, last] = p.service.seen('POST', '/api/mikrofon/').filter((_, i, all) => i === 0 || i === all.length - 1);
    assert.deepEqual(last.bytes, first.bytes);
    await p.clock.runFor(120_000);
    await p.settle();
    assert.equal(uploads(p), 4);
  });

  test('is given up only by the physician', async (t) => {
    const p = await h.page(t);
    await recordFailing(p);
    await p.page.click('#waitingUploads button');
    assert.equal((await dialog(p))[0], 'Kayıt silinsin mi?');
    await p.page.click('#confirmCancel');
    assert.equal((await rows(p)).length, 1);
    await p.page.click('#waitingUploads button');
    await p.page.click('#confirmOk');
    assert.deepEqual(await rows(p), []);
    const tried = uploads(p);
    await p.clock.runFor(120_000);
    await p.settle();
    assert.equal(uploads(p), tried);
  });
});

describe('timer lag', () => {
  test('a tick that fires late, as under throttling, shows in the health figures and once in the console', async (t) => {
    const p = await h.page(t);
    p.service.down();
    await p.load();
    await p.clock.runFor(5000);
    const lag = () => p.page.evaluate(() => ({ ...window.kalemoHealth.timerLag }));
    assert.deepEqual(await lag(), { worstMs: 0, minuteWorstMs: 0, hiddenWorstMs: 0, lateTicks: 0 });

    // A throttled runtime wakes the page's timers late: the clock jumps and the due tick runs once.
    for (let n = 0; n < 2; n += 1) {
      await p.clock.fastForward(30_000);
      await p.clock.runFor(1000);
    }
    const late = await lag();
    assert.ok(late.worstMs >= 28_000, JSON.stringify(late));
    assert.equal(late.lateTicks, 2);
    const warnings = p.console.filter((m) => m.type === 'warning' && m.text.startsWith('Sayfanın zamanlayıcısı geç çalıştı'));
    assert.equal(warnings.length, 1, 'once a minute');
  });
});
