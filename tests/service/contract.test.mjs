import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startService, waitFor } from './harness.mjs';

const webm = (size) => Buffer.concat([Buffer.from([0x1a, 0x45, 0xdf, 0xa3]), Buffer.alloc(size - 4, 7)]);
const mp4 = (size) => {
  const b = Buffer.alloc(size, 3);
  b.writeUInt32BE(24, 0);
  b.write('ftypiso6', 4, 'latin1');
  return b;
};
const upload = (svc, body, type = 'audio/webm') =>
  svc.request('POST', '/api/mikrofon/', { headers: { 'Content-Type': type }, body });

describe('service contract', () => {
  let svc;
  before(async () => { svc = await startService(); });
  after(() => svc.stop());

  test('status reports model, relay and graphics card in the shape the page reads', async () => {
    const { status, json } = await svc.get('/api/status/');
    assert.equal(status, 200);
    assert.deepEqual(json.model, { status: 'ready', downloaded: 1600000000, total: 1600000000, neden: null });
    assert.equal(json.relay.durum, 'bagli');
    assert.deepEqual(Object.keys(json.gpu).sort(), ['hata', 'indirilen', 'kart', 'kullaniliyor', 'paket', 'toplam']);
    assert.equal(json.gpu.kart, false);
  });

  test('settings: first save stores the canonical pilot code and marks consent as asked', async () => {
    assert.deepEqual((await svc.get('/api/settings/')).json, { pilot: '', paylasim: true, onay_soruldu: false });
    const cases = [
      ['  ankara-ılıca şehir ', 'ANKARA-ILICA ŞEHİR'],
      ['iğdır çölü', 'İĞDIR ÇÖLÜ'],
      ['', ''],
      ['x'.repeat(32), 'X'.repeat(32)],
      ['  ' + 'ü'.repeat(32) + '  ', 'Ü'.repeat(32)],
    ];
    for (const [typed, stored] of cases) {
      const res = await svc.post('/api/settings/', { pilot: typed, paylasim: false });
      assert.equal(res.status, 200, typed);
      assert.deepEqual(res.json, { pilot: stored, paylasim: false });
    }
    assert.deepEqual((await svc.get('/api/settings/')).json, { pilot: 'Ü'.repeat(32), paylasim: false, onay_soruldu: true });
    for (const body of [{ pilot: 'x'.repeat(33), paylasim: true }, { pilot: 'a\tb', paylasim: true },
      { pilot: 'A', paylasim: 'true' }, { paylasim: true }, { pilot: null, paylasim: true }]) {
      const res = await svc.post('/api/settings/', body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(typeof res.json.error, 'string');
    }
    assert.equal((await svc.get('/api/settings/')).json.pilot, 'Ü'.repeat(32));
  });

  test('templates: create, list in branch order, replace, delete; ids are strings', async () => {
    const { json: empty } = await svc.get('/api/sablonlar/');
    assert.deepEqual(empty.sablonlar, []);
    assert.ok(empty.branslar.length > 3 && empty.branslar.every((b) => typeof b === 'string'));
    const [first, second] = empty.branslar;

    const a = await svc.post('/api/sablonlar/', { id: null, brans: second, baslik: ' Pnömoni ', metin: 'Ateş [derece], öksürük.\n' });
    const b = await svc.post('/api/sablonlar/', { id: null, brans: first, baslik: 'Göğüs ağrısı', metin: 'Ağrı [süre] önce başladı.' });
    assert.equal(a.status, 200);
    assert.equal(typeof a.json.id, 'string');
    assert.notEqual(a.json.id, b.json.id);

    let list = (await svc.get('/api/sablonlar/')).json.sablonlar;
    assert.deepEqual(list, [
      { id: b.json.id, brans: first, baslik: 'Göğüs ağrısı', metin: 'Ağrı [süre] önce başladı.' },
      { id: a.json.id, brans: second, baslik: 'Pnömoni', metin: 'Ateş [derece], öksürük.' },
    ]);

    const replaced = await svc.post('/api/sablonlar/', { id: a.json.id, brans: first, baslik: 'Pnömoni (çocuk)', metin: 'x' });
    assert.equal(replaced.status, 200);
    list = (await svc.get('/api/sablonlar/')).json.sablonlar;
    assert.equal(list.length, 2);
    assert.deepEqual(list.find((t) => t.id === a.json.id), { id: a.json.id, brans: first, baslik: 'Pnömoni (çocuk)', metin: 'x' });

    assert.equal((await svc.request('DELETE', `/api/sablonlar/${a.json.id}/`)).status, 200);
    assert.equal((await svc.request('DELETE', `/api/sablonlar/${a.json.id}/`)).status, 404);
    assert.deepEqual((await svc.get('/api/sablonlar/')).json.sablonlar.map((t) => t.id), [b.json.id]);
  });

  test('templates: invalid fields are refused with a reason and change nothing', async () => {
    const { json: { branslar: [brans] } } = await svc.get('/api/sablonlar/');
    const before = (await svc.get('/api/sablonlar/')).json.sablonlar;
    const ok = { id: null, brans, baslik: 'Başlık', metin: 'Metin' };
    const cases = [
      [{ ...ok, brans: 'Uzay Hekimliği' }, 400],
      [{ ...ok, baslik: '   ' }, 400],
      [{ ...ok, baslik: 'ş'.repeat(81) }, 400],
      [{ ...ok, baslik: 'iki\nsatır' }, 400],
      [{ ...ok, metin: '' }, 400],
      [{ ...ok, metin: 'ğ'.repeat(6001) }, 400],
      [{ ...ok, id: 7 }, 400],
      [{ ...ok, metin: ['a'] }, 400],
      [{ ...ok, id: 'bilinmeyen' }, 404],
    ];
    for (const [body, status] of cases) {
      const res = await svc.post('/api/sablonlar/', body);
      assert.equal(res.status, status, JSON.stringify(body).slice(0, 80));
      assert.equal(typeof res.json.error, 'string');
    }
    assert.equal((await svc.post('/api/sablonlar/', { ...ok, baslik: 'ş'.repeat(80), metin: 'ğ'.repeat(6000) })).status, 200);
    assert.equal((await svc.get('/api/sablonlar/')).json.sablonlar.length, before.length + 1);
  });

  test('word reports: up to three words and 60 characters, no digits', async () => {
    const count = async () => (await svc.get('/sim/state/')).json.records.reports;
    const start = await count();
    const cases = [
      [{ wrong: 'ral', right: 'raller' }, 200],
      [{ wrong: ' bir iki üç ', right: 'dört beş altı' }, 200],
      [{ wrong: 'ş'.repeat(60), right: 'a' }, 200],
      [{ wrong: 'bir iki üç dört', right: 'x' }, 400],
      [{ wrong: 'ş'.repeat(61), right: 'a' }, 400],
      [{ wrong: '120 mmHg', right: 'yüz yirmi' }, 400],
      [{ wrong: 'a', right: 'b2' }, 400],
      [{ wrong: 'satır\nsonu', right: 'x' }, 400],
      [{ wrong: '', right: 'x' }, 400],
      [{ wrong: 'x' }, 400],
    ];
    for (const [body, status] of cases) {
      const res = await svc.post('/api/report/', body);
      assert.equal(res.status, status, JSON.stringify(body));
      if (status !== 200) assert.equal(typeof res.json.error, 'string');
    }
    assert.equal(await count(), start + 3);
  });

  test('feedback: type, message of 3 to 4000 characters, contact up to 120, technical flag', async () => {
    const count = async () => (await svc.get('/sim/state/')).json.records.feedback;
    const start = await count();
    const ok = { tur: 'sorun', mesaj: 'abc', iletisim: '', teknik: true };
    const cases = [
      [ok, 200],
      [{ ...ok, tur: 'oneri', mesaj: 'ç'.repeat(4000), iletisim: 'dr@example.org', teknik: false }, 200],
      [{ ...ok, tur: 'iletisim', mesaj: '  ab  ' }, 400],
      [{ ...ok, mesaj: 'ç'.repeat(4001) }, 400],
      [{ ...ok, iletisim: 'x'.repeat(121) }, 400],
      [{ ...ok, tur: 'sikayet' }, 400],
      [{ ...ok, teknik: 'evet' }, 400],
    ];
    for (const [body, status] of cases) {
      const res = await svc.post('/api/bildirim/', body);
      assert.equal(res.status, status, JSON.stringify(body).slice(0, 80));
      if (status !== 200) assert.equal(typeof res.json.error, 'string');
    }
    assert.equal(await count(), start + 2);
  });

  test('edit statistics: stored for both ways of delivery, refused for another', async () => {
    const count = async () => (await svc.get('/sim/state/')).json.records.copies;
    const start = await count();
    for (const yol of ['kopyala', 'f8']) {
      assert.equal((await svc.post('/api/copy/', { delivered: 'ateş var', final: 'ateş yok', yol })).status, 200);
    }
    for (const body of [{ delivered: 'a', final: 'b', yol: 'mail' }, { delivered: 'a', yol: 'f8' }, { delivered: 1, final: 'b', yol: 'f8' }]) {
      assert.equal((await svc.post('/api/copy/', body)).status, 400, JSON.stringify(body));
    }
    assert.equal(await count(), start + 2);
  });

  test('microphone: recognises WebM and MP4 by content whatever the label', async () => {
    const seen = new Set();
    for (const [body, label] of [[webm(20000), 'audio/webm'], [mp4(20000), 'audio/webm'], [webm(9000), 'application/octet-stream']]) {
      const res = await upload(svc, body, label);
      assert.equal(res.status, 200);
      assert.ok(res.json.text.length > 10);
      assert.ok(Array.isArray(res.json.uncertain_words) && Array.isArray(res.json.llm_changed));
      for (const w of [...res.json.uncertain_words, ...res.json.llm_changed]) assert.ok(res.json.text.includes(w), w);
      seen.add(res.json.text);
    }
    assert.equal(seen.size, 3, 'each upload gets the next dictation');

    const short = await upload(svc, webm(600));
    assert.deepEqual([short.status, short.json.text], [200, '']);

    for (const body of [Buffer.from('RIFF....WAVEfmt '), Buffer.from('{"text":"x"}'), Buffer.alloc(0), Buffer.from([0x1a, 0x45])]) {
      const res = await upload(svc, body);
      assert.equal(res.status, 400);
      assert.equal(typeof res.json.error, 'string');
    }
    const huge = await upload(svc, webm(8 * 1024 * 1024 + 1));
    assert.equal(huge.status, 413);
    assert.equal(typeof huge.json.error, 'string');
    assert.equal((await upload(svc, webm(8 * 1024 * 1024))).status, 200);
  });

  test('microphone: refused while the model is not ready', async () => {
    await svc.post('/sim/model/', { status: 'downloading', downloaded: 10, total: 100 });
    try {
      const res = await upload(svc, webm(20000));
      assert.equal(res.status, 503);
      assert.equal(typeof res.json.error, 'string');
    } finally {
      await svc.post('/sim/model/', { status: 'ready' });
    }
  });
});

describe('simulated model, relay and graphics card', () => {
  let svc;
  before(async () => { svc = await startService({ args: ['--model', 'downloading', '--gpu', 'card', '--relay', 'proxy'] }); });
  after(() => svc.stop());
  const status = async () => (await svc.get('/api/status/')).json;

  test('start-up flags set the initial state, and the model download walks to ready', async () => {
    const first = await status();
    assert.equal(first.model.status, 'downloading');
    assert.ok(first.model.downloaded < first.model.total);
    assert.deepEqual(first.relay, { durum: 'baglanamadi', neden: 'proxy', detay: first.relay.detay });
    assert.equal(first.gpu.kart, true);

    await svc.post('/sim/model/download/', { total: 1000, steps: 4, interval_ms: 20 });
    const seen = new Set();
    await waitFor('model ready', async () => {
      const m = (await status()).model;
      seen.add(m.downloaded);
      assert.ok(m.downloaded <= m.total);
      return m.status === 'ready';
    });
    assert.equal((await status()).model.downloaded, 1000);
  });

  test('a model download can fail with a given reason', async () => {
    await svc.post('/sim/model/download/', { total: 1000, steps: 4, interval_ms: 20, neden: 'zaman_asimi' });
    const m = await waitFor('model error', async () => {
      const s = (await status()).model;
      return s.status === 'error' && s;
    });
    assert.equal(m.neden, 'zaman_asimi');
  });

  test('the graphics package downloads with progress, then the card is used', async () => {
    assert.equal((await svc.post('/api/gpu/indir/', {})).status, 200);
    const progress = await status();
    assert.equal(progress.gpu.paket, 'indiriliyor');
    assert.equal(progress.gpu.toplam, 645000000);
    await waitFor('card in use', async () => (await status()).gpu.kullaniliyor);
    assert.equal((await status()).gpu.paket, 'hazir');
  });

  test('a failing package download ends in "hata"; without a card the download is refused', async () => {
    await svc.post('/sim/gpu/', { kart: true, fail_download: true });
    await svc.post('/api/gpu/indir/', {});
    const gpu = await waitFor('package failure', async () => {
      const g = (await status()).gpu;
      return g.paket === 'hata' && g;
    });
    assert.equal(typeof gpu.hata, 'string');
    assert.equal(gpu.kullaniliyor, false);

    await svc.post('/sim/gpu/', { kart: false });
    const refused = await svc.post('/api/gpu/indir/', {});
    assert.equal(refused.status, 409);
    assert.equal(typeof refused.json.error, 'string');
    await svc.post('/sim/gpu/', { absent: true });
    assert.equal('gpu' in (await status()), false);
  });

  test('relay state follows the controls', async () => {
    await svc.post('/sim/relay/', { durum: 'baglanamadi', neden: 'koptu', detay: 'WinError 10054' });
    assert.deepEqual((await status()).relay, { durum: 'baglanamadi', neden: 'koptu', detay: 'WinError 10054' });
    await svc.post('/sim/relay/', { durum: 'bagli' });
    assert.equal((await status()).relay.durum, 'bagli');
  });
});
