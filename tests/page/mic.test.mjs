// Microphone dictation, with Chromium's fake capture device: real recordings, the service faked.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitFor, sleep } from './harness.mjs';

const NOT_ALLOWED = "Mikrofona izin yok. Windows Ayarlar > Gizlilik ve güvenlik > Mikrofon'da 'Masaüstü uygulamalarının mikrofona erişmesine izin ver' açık olmalı.";
const NOT_FOUND = 'Mikrofon bulunamadı. Kulaklık ya da mikrofon takılı mı?';
const BUSY_DEVICE = 'Mikrofon başka bir program tarafından kullanılıyor olabilir.';
const UNKNOWN = 'Mikrofon açılamadı. Mikrofonu denetleyip yeniden deneyin.';
const EBML_MAGIC = '1a45dfa3';

let h;
before(async () => {
  h = await startBrowser({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'] });
});
after(() => h.close());

// Watches the page's microphone requests: how many were made, the streams handed out, and, when a
// test asks, a failure or a hold before the microphone opens.
function watchMicrophone() {
  const media = navigator.mediaDevices;
  const open = media.getUserMedia.bind(media);
  const w = { calls: 0, constraints: [], streams: [], fail: null, gate: null };
  window.__mic = w;
  media.getUserMedia = async (constraints) => {
    w.calls++;
    w.constraints.push(constraints);
    if (w.fail) throw w.fail();
    if (w.gate) await w.gate.promise;
    const stream = await open(constraints);
    w.streams.push(stream);
    return stream;
  };
}

let watching = false;
async function openPage(t, { ready = true, paired = false } = {}) {
  const p = await h.page(t);
  if (!watching) {
    await p.context.addInitScript(watchMicrophone);
    watching = true;
  }
  if (ready) p.service.json('GET', '/api/status/', { model: { status: 'ready' } });
  if (paired) {
    p.service.json('POST', '/api/pair/create/', { room_code: 'K4L3M0', qr_payload: 'https://oda.invalid/eslestir' });
    p.service.socket('/ws/room/**', (ws) => ws.send({ type: 'mobile_status', status: 'joined' }));
  }
  p.service.down();
  await p.load();
  if (ready) await p.waitForSettled('the speech model', () => p.page.evaluate(() => !document.getElementById('micBtn').disabled));
  if (paired) await p.waitForSettled('the phone', () => p.page.isVisible('#sessionBar'));
  return p;
}

const label = (p) => p.page.textContent('#micLabel');
const toast = (p) => p.page.evaluate(() => (document.getElementById('toast').classList.contains('hidden') ? null : document.getElementById('toastText').textContent));
const uploads = (p) => p.service.seen('POST', '/api/mikrofon/');
const micState = (p) => p.page.evaluate(() => ({
  btn: ['recording', 'busy'].filter((c) => document.getElementById('micBtn').classList.contains(c)),
  glow: ['listening', 'thinking'].filter((c) => document.getElementById('voiceGlow').classList.contains(c)),
  level: document.getElementById('voiceGlow').style.getPropertyValue('--level'),
  label: document.getElementById('micLabel').textContent,
}));
const watched = (p) => p.page.evaluate(() => ({
  calls: window.__mic.calls,
  streams: window.__mic.streams.length,
  live: window.__mic.streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState === 'live').length,
}));
// Each block as its source (the header's last part) and text.
const blocks = (p) => p.page.$$eval('#transcriptText .transcript-block', (bs) => bs.map((b) => [b.dataset.meta.split(' · ').pop(), b.textContent]));

// The recording runs in real time while the page's clock is the test's: a quarter of a second of
// the fake device's sound has reached the page before a test lets its clock run, so that the
// recording holds sound however fast the machine is.
async function startRecording(p) {
  await p.page.click('#micBtn');
  await p.waitForSettled('the recording to start', async () => (await label(p)).endsWith('Durdur'));
  await waitFor('a quarter of a second of sound', () => p.page.evaluate(() => window.__mic.streams.flatMap((s) => s.getAudioTracks())
    .some((track) => track.readyState === 'live' && track.stats.deliveredFrames >= track.getSettings().sampleRate / 4)),
  { between: () => sleep(20) });
}

// Records for `ms` on the page's clock, then presses again.
async function record(p, ms = 1500) {
  await startRecording(p);
  await p.clock.runFor(ms);
  await p.page.click('#micBtn');
}

describe('recording and upload', () => {
  test('a recording is uploaded as WebM and its transcript becomes a Mikrofon block', async (t) => {
    const p = await openPage(t);
    p.service.json('POST', '/api/mikrofon/', { text: 'Hasta ateşli.', uncertain_words: ['ateşli'], llm_changed: [] });

    await startRecording(p);
    const { btn, glow } = await micState(p);
    assert.deepEqual([btn, glow, await label(p)], [['recording'], ['listening'], '0:00 · Durdur']);
    await p.clock.runFor(65_400);
    assert.equal(await label(p), '1:05 · Durdur');
    await p.page.click('#micBtn');
    // The microphone is released at once, before the upload.
    assert.equal((await watched(p)).live, 0);

    const [upload] = await p.waitForSettled('the upload', () => uploads(p).length && uploads(p));
    assert.equal(upload.headers['content-type'], 'audio/webm');
    assert.equal(upload.bytes.subarray(0, 4).toString('hex'), EBML_MAGIC);
    assert.ok(upload.bytes.length > 200, `recording of ${upload.bytes.length} bytes`);
    await p.waitForSettled('the block', async () => (await blocks(p)).length);
    assert.deepEqual(await blocks(p), [['Mikrofon', 'Hasta ateşli.']]);
    assert.deepEqual(await micState(p), { btn: [], glow: [], level: '0', label: 'Konuş' });

    const [{ audio }] = await p.page.evaluate(() => window.__mic.constraints);
    const wanted = { channelCount: 1, noiseSuppression: true, autoGainControl: true, echoCancellation: false };
    for (const [name, value] of Object.entries(wanted)) assert.equal(audio[name], value, name);
  });

  test('a recording under 700 ms is dropped with "Kayıt çok kısa"', async (t) => {
    const p = await openPage(t);
    await record(p, 699);
    await p.waitForSettled('the toast', async () => (await toast(p)) === 'Kayıt çok kısa');
    assert.equal(uploads(p).length, 0);
    assert.deepEqual(await micState(p), { btn: [], glow: [], level: '0', label: 'Konuş' });
  });

  test('replies without text and failed uploads leave the editor as it was; a failed one waits', async (t) => {
    const p = await openPage(t);
    const cases = [
      [{ json: { text: '' } }, 'Konuşma algılanmadı'],
      [{ json: { uncertain_words: [] } }, 'Konuşma algılanmadı'],
      [{ status: 503, json: { error: 'Ses modeli henüz hazır değil.' } }, 'Yazıya çevrilemedi: Ses modeli henüz hazır değil.'],
      [{ status: 502, body: 'Bad Gateway' }, 'Yazıya çevrilemedi: hizmet kaydı kabul etmedi (HTTP 502)'],
      [{ status: 200, body: '<html>' }, 'Yazıya çevrilemedi: hizmetin yanıtı okunamadı'],
      ['down', 'Yazıya çevrilemedi: Kalemo hizmetine bağlanılamadı'],
    ];
    for (const [reply, message] of cases) {
      p.service.on('POST', '/api/mikrofon/', reply);
      const before = uploads(p).length;
      await record(p);
      await p.waitForSettled('the upload', () => uploads(p).length > before);
      await p.waitForSettled('the reply', async () => (await label(p)) === 'Konuş');
      assert.equal(await toast(p), message, JSON.stringify(reply));
      // A failed recording waits to be sent again (see recovery.test.mjs); given up here.
      const failed = message.startsWith('Yazıya çevrilemedi');
      assert.equal(await p.page.locator('#waitingUploads li').count(), failed ? 1 : 0, JSON.stringify(reply));
      if (failed) {
        // The toast, however many lines its words take, leaves the waiting row in sight.
        const [toastBox, rowBox] = await Promise.all(['#toast', '#waitingUploads li'].map((s) => p.page.locator(s).boundingBox()));
        assert.ok(toastBox.y + toastBox.height <= rowBox.y, `the toast covers the waiting row: ${JSON.stringify(reply)}`);
        await p.page.click('#waitingUploads button');
        await p.page.click('#confirmOk');
      }
      await p.clock.runFor(500);
    }
    assert.deepEqual(await blocks(p), []);
  });

  test('a second recording may run while the first is transcribed; replies enter in their order', async (t) => {
    const p = await openPage(t);
    const held = [];
    p.service.on('POST', '/api/mikrofon/', () => new Promise((resolve) => held.push(resolve)));

    await record(p, 1000);
    await p.waitForSettled('the first upload', () => held.length === 1);
    assert.deepEqual(await micState(p), { btn: ['busy'], glow: ['thinking'], level: '0', label: 'Çevriliyor' });

    await p.clock.runFor(500);
    await startRecording(p);
    assert.deepEqual((await micState(p)).btn, ['recording']);
    assert.equal(await label(p), '0:00 · Durdur');
    await p.clock.runFor(1000);
    await p.page.click('#micBtn');
    await p.waitForSettled('the second upload', () => held.length === 2);
    assert.equal(await label(p), 'Çevriliyor');

    held[1]({ json: { text: 'İkinci.' } });
    await p.waitForSettled('the second block', async () => (await blocks(p)).length === 1);
    assert.equal(await label(p), 'Çevriliyor');
    held[0]({ json: { text: 'Birinci.' } });
    await p.waitForSettled('both replies', async () => (await label(p)) === 'Konuş');
    assert.deepEqual((await blocks(p)).map(([, text]) => text), ['İkinci.', 'Birinci.']);
  });

  test('the first recording hides the QR card and stores that, unless a phone is paired', async (t) => {
    for (const paired of [false, true]) {
      const p = await openPage(t, { paired });
      p.service.json('POST', '/api/mikrofon/', { text: 'Tamam.' });
      await startRecording(p);
      const seen = await p.page.evaluate(() => ({
        card: !document.getElementById('pairPanel').classList.contains('hidden'),
        stored: localStorage.getItem('kalemo.qrGizli'),
      }));
      assert.deepEqual(seen, paired ? { card: false, stored: null } : { card: false, stored: '1' }, `paired: ${paired}`);
      await p.clock.runFor(1000);
      await p.page.click('#micBtn');
      await p.waitForSettled('the reply', async () => (await label(p)) === 'Konuş');
    }
  });

  test('a recording left running stops itself at 5:00 and is transcribed', async (t) => {
    const p = await openPage(t);
    p.service.json('POST', '/api/mikrofon/', { text: 'Uzun dikte.' });
    await startRecording(p);
    await p.clock.runFor(299_900);
    assert.equal(await label(p), '4:59 · Durdur');
    await p.clock.runFor(100);
    assert.equal(await toast(p), '5 dakika doldu, kayıt durduruldu');
    assert.equal((await watched(p)).live, 0);
    await p.waitForSettled('the block', async () => (await blocks(p)).length);
    assert.deepEqual(await blocks(p), [['Mikrofon', 'Uzun dikte.']]);
  });
});

describe('presses', () => {
  const sources = {
    button: (p) => p.page.click('#micBtn'),
    F9: (p) => p.page.keyboard.press('F9'),
    'shell event': (p) => p.shell.emit('mikrofon', null),
  };

  test('two presses within 400 ms act as one, from any mix of sources', async (t) => {
    const p = await openPage(t);
    p.service.json('POST', '/api/mikrofon/', { text: 'Tamam.' });
    for (const [first, second] of [['button', 'F9'], ['F9', 'shell event'], ['shell event', 'button']]) {
      const calls = (await watched(p)).calls;
      await sources[first](p);
      await p.waitForSettled('the recording', async () => (await label(p)).endsWith('Durdur'));
      await p.clock.runFor(399);
      await sources[second](p);
      assert.equal((await watched(p)).calls, calls + 1, `${first} then ${second}`);
      assert.ok((await label(p)).endsWith('Durdur'), `${first} then ${second}`);
      await p.clock.runFor(1000);
      await sources[second](p);
      await p.waitForSettled('the stop', async () => !(await label(p)).endsWith('Durdur'));
      await p.waitForSettled('the reply', async () => (await label(p)) === 'Konuş');
      await p.clock.runFor(500);
    }
  });

  test('F9 held down starts once; its auto-repeat is ignored', async (t) => {
    const p = await openPage(t);
    await p.page.keyboard.down('F9');
    await p.waitForSettled('the recording', async () => (await label(p)).endsWith('Durdur'));
    for (let i = 0; i < 3; i++) {
      await p.clock.runFor(500);
      await p.page.keyboard.down('F9'); // repeat
    }
    await p.page.keyboard.up('F9');
    assert.ok((await label(p)).endsWith('Durdur'));
    assert.equal((await watched(p)).calls, 1);
  });

  test('a press while the microphone opens cancels the opening; a third one restores it', async (t) => {
    const p = await openPage(t);
    for (const [presses, recording] of [[2, false], [3, true]]) {
      const before = await watched(p);
      await p.page.evaluate(() => {
        let release;
        const promise = new Promise((r) => (release = r));
        window.__mic.gate = { promise, release };
      });
      for (let i = 0; i < presses; i++) {
        await p.page.keyboard.press('F9');
        await p.clock.runFor(500);
      }
      await p.page.evaluate(() => { window.__mic.gate.release(); window.__mic.gate = null; });
      if (recording) await p.waitForSettled('the recording', async () => (await label(p)).endsWith('Durdur'));
      else await p.waitForSettled('the stream', async () => (await p.page.evaluate(() => window.__mic.streams.length)) > before.streams);
      await p.settle();
      assert.equal((await label(p)).endsWith('Durdur'), recording, `${presses} presses`);
      const now = await watched(p);
      assert.equal(now.live, recording ? 1 : 0, `${presses} presses`);
      assert.equal(now.calls - before.calls, 1, 'one microphone request for the whole opening');
    }
  });

  test('F9 before the speech model is ready says so and asks for no microphone', async (t) => {
    const p = await openPage(t, { ready: false });
    await p.page.keyboard.press('F9');
    assert.equal(await toast(p), 'Ses modeli hazırlanıyor, biraz bekleyin');
    assert.equal((await watched(p)).calls, 0);
  });

  test('F9 taken by another program is announced 2.6 s later', async (t) => {
    const p = await openPage(t);
    await p.shell.emit('mikrofon-kisayol-yok', null);
    await p.clock.runFor(2599);
    assert.equal(await toast(p), null);
    await p.clock.runFor(1);
    assert.equal(await toast(p), 'F9 başka bir programda kullanılıyor; Konuş düğmesini kullanın.');
  });
});

describe('microphone trouble', () => {
  test('each way the microphone can fail to open has its message', async (t) => {
    const p = await openPage(t);
    const cases = [
      ['NotAllowedError', NOT_ALLOWED],
      ['SecurityError', NOT_ALLOWED],
      ['NotFoundError', NOT_FOUND],
      ['OverconstrainedError', NOT_FOUND],
      ['NotReadableError', BUSY_DEVICE],
      // The engine's own words for anything else are English: the physician reads Turkish, the console the words.
      ['AbortError', UNKNOWN, 'aygıt durdu'],
      [null, UNKNOWN, 'çalışmıyor'],
    ];
    for (const [name, message, logged] of cases) {
      await p.page.evaluate((n) => {
        window.__mic.fail = () => (n ? new DOMException(n === 'AbortError' ? 'aygıt durdu' : '', n) : 'çalışmıyor');
      }, name);
      await p.page.keyboard.press('F9');
      await p.waitForSettled('the toast', () => toast(p));
      assert.equal(await toast(p), message, name);
      if (logged) assert.ok(p.console.some((m) => m.text === 'Mikrofon açılamadı: ' + logged), name);
      assert.equal(await label(p), 'Konuş');
      await p.page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
      await p.clock.runFor(500);
    }
    assert.equal(await p.page.isVisible('#pairPanel'), true, 'the QR card stays');
  });

  test('a recorder that refuses to start releases the microphone, runs no timer and says so', async (t) => {
    const p = await openPage(t);
    await p.page.evaluate(() => {
      MediaRecorder.prototype.start = () => { throw new DOMException('kayıt başlamadı', 'NotSupportedError'); };
    });
    await p.page.keyboard.press('F9');
    await p.waitForSettled('the toast', () => toast(p));
    assert.equal(await toast(p), UNKNOWN);
    assert.deepEqual(await watched(p), { calls: 1, streams: 1, live: 0 });
    assert.deepEqual(await micState(p), { btn: [], glow: [], level: '', label: 'Konuş' }, 'never recording');
    assert.equal(await p.page.isVisible('#pairPanel'), true, 'the QR card stays');
    // No ticker was left behind to stop a recording that never ran.
    await p.page.evaluate(() => document.getElementById('toast').classList.add('hidden'));
    await p.clock.runFor(5 * 60 * 1000 + 500);
    assert.equal(await toast(p), null);
  });

  test('the level meter follows the voice; without it the recording still works', async (t) => {
    for (const meter of [true, false]) {
      const p = await openPage(t);
      p.service.json('POST', '/api/mikrofon/', { text: 'Ses var.' });
      if (!meter) await p.page.evaluate(() => { window.AudioContext = function () { throw new Error('yok'); }; });
      await startRecording(p);
      const levelNow = async () => {
        await p.clock.runFor(60);
        return Number((await micState(p)).level) || 0;
      };
      let level = 0;
      // The fake device's tone flows in real time: with the meter, wait for it however long it
      // takes; without it, the level must stay 0 over a second of it.
      if (meter) level = await p.waitForSettled('the level to rise', levelNow);
      for (let i = 0; i < 40 && !meter; i++) {
        await new Promise((r) => setTimeout(r, 25));
        level = await levelNow();
      }
      assert.equal(level > 0, meter, meter ? 'the meter rises with the fake device\'s tone' : '--level stays 0');
      await p.clock.runFor(1000);
      await p.page.click('#micBtn');
      await p.waitForSettled('the block', async () => (await blocks(p)).length);
    }
  });
});

// An update would end the program and cut a dictation off; the offer comes from the shell.
describe('an update offered during a dictation', () => {
  async function offered(t) {
    const p = await openPage(t);
    await p.shell.reply('guncelleme_kontrol', { result: { version: '0.2.0' } });
    await p.clock.runFor(15000);
    await p.settle();
    const held = [];
    p.service.on('POST', '/api/mikrofon/', () => new Promise((resolve) => held.push(resolve)));
    return { p, held };
  }
  const installs = async (p) => (await p.shell.calls('guncelleme_kur')).length;
  const waits = async (p, what) => {
    assert.equal(await toast(p), 'Dikte bitince güncelleyin', what);
    assert.equal(await p.page.isVisible('#confirmModal'), false, what);
    assert.equal(await installs(p), 0, what);
  };

  test('"Güncelle" during a recording or while a transcription is outstanding waits for the dictation', async (t) => {
    const { p, held } = await offered(t);
    await startRecording(p);
    await p.page.click('#updateBtn');
    await waits(p, 'recording');
    await p.clock.runFor(1000);
    await p.page.click('#micBtn');
    await p.waitForSettled('the upload', () => held.length === 1);
    await p.page.click('#updateBtn');
    await waits(p, 'transcribing');

    held[0]({ json: { text: 'Hasta ateşli.' } });
    await p.waitForSettled('the block', async () => (await blocks(p)).length);
    await p.page.click('#updateBtn');
    await p.page.click('#confirmOk');
    await p.settle();
    assert.equal(await installs(p), 1);
  });

  test('a dictation begun while the update question is open stops the update', async (t) => {
    const { p, held } = await offered(t);
    await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = 'Hasta ateşli.'; });
    // F9 while the dialog waits: a recording, then its transcription.
    for (const state of ['recording', 'transcribing']) {
      await p.page.click('#updateBtn');
      assert.equal(await p.page.isVisible('#confirmModal'), true);
      // Presses closer than 400 ms are one press.
      await p.clock.runFor(500);
      await p.shell.emit('mikrofon', null);
      await p.waitForSettled('the recording to start', async () => (await label(p)).endsWith('Durdur'));
      if (state === 'transcribing') {
        // Sound has reached the recorder: stopped now, the recording has something to send.
        await p.waitForSettled('the voice', async () => {
          await p.clock.runFor(60);
          return Number((await micState(p)).level) > 0;
        });
        await p.clock.runFor(1000);
        await p.shell.emit('mikrofon', null);
        await p.waitForSettled('the upload', () => held.length === 1);
      }
      await p.page.click('#confirmOk');
      await p.settle();
      assert.equal(await toast(p), 'Dikte bitince güncelleyin', state);
      assert.equal(await p.page.textContent('#updateText'), 'Yeni sürüm hazır: Kalemo 0.2.0', state);
      assert.equal(await installs(p), 0, state);
      if (state === 'recording') {
        await p.clock.runFor(500);
        await p.shell.emit('mikrofon', null);
        await p.waitForSettled('the short recording to end', async () => (await label(p)) === 'Konuş');
      }
    }
  });
});
