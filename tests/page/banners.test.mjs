// The status banners: the speech model, the relay network and the graphics card, each polled
// from the service's status.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

const MB = 1048576;

// `p.status` is what GET /api/status/ answers (null: the service is down).
async function statusPage(t, status, options) {
  const p = await h.page(t);
  p.status = status;
  p.service
    .on('GET', '/api/status/', () => (p.status ? { json: p.status } : 'down'))
    .json('POST', '/api/pair/create/', { room_code: 'R1', qr_payload: 'https://kalemo.com.tr/e/R1' })
    .socket('/ws/room/**')
    .down();
  await p.load(options);
  await p.settle();
  return p;
}

async function step(p, ms) {
  await p.clock.runFor(ms);
  await p.settle();
}

const shown = (p, id) => p.page.evaluate((i) => !document.getElementById(i).classList.contains('hidden'), id);
const text = (p, sel) => p.page.locator(sel).textContent();

test('the model banner shows progress, preparation and each failure until the model is ready', async (t) => {
  const p = await statusPage(t, { model: { status: 'downloading', downloaded: 805306368, total: 1610612736 } });
  const cases = [
    [{ status: 'downloading', downloaded: 805306368, total: 1610612736 },
      'Ses modeli indiriliyor (yalnızca ilk açılışta): %50 — 768 MB / 1.536 MB', '50%', false],
    [{ status: 'downloading', downloaded: 0, total: 0 }, 'Ses modeli indiriliyor (yalnızca ilk açılışta): %0 — 0 MB / 0 MB', '0%', false],
    [{ status: 'error', neden: 'sertifika', downloaded: 1, total: 4 },
      'Ses modeli indirilemiyor: hastane ağı bağlantıyı denetliyor (SSL denetimi). Birazdan tekrar denenecek.', '25%', true],
    [{ status: 'error', neden: 'zaman_asimi' }, 'Ses modeli indirilemiyor: bağlantı zaman aşımına uğradı. Birazdan tekrar denenecek.', '0%', true],
    [{ status: 'error', neden: 'yeni' }, 'Ses modeli indirilemedi: internet bağlantısını kontrol edin. Birazdan tekrar denenecek.', '0%', true],
    [{ status: 'error' }, 'Ses modeli indirilemedi: internet bağlantısını kontrol edin. Birazdan tekrar denenecek.', '0%', true],
    [{ status: 'loading' }, 'Ses modeli hazırlanıyor...', '0%', false],
  ];
  for (const [model, expected, width, error] of cases) {
    p.status = { model };
    await step(p, 1500);
    assert.equal(await text(p, '#modelBannerText'), expected);
    assert.equal(await p.page.evaluate(() => document.getElementById('modelProgressBar').style.width), width);
    assert.equal(await p.page.evaluate(() => document.getElementById('modelBanner').classList.contains('error')), error);
    assert.equal(await shown(p, 'modelHelp'), error);
    assert.equal(await shown(p, 'modelBanner'), true);
  }
  assert.equal(await p.page.locator('#micBtn').isDisabled(), true);

  // The service stops answering: the banner stays as it was.
  p.status = null;
  await step(p, 4500);
  assert.equal(await text(p, '#modelBannerText'), 'Ses modeli hazırlanıyor...');

  p.status = { model: { status: 'ready' } };
  await step(p, 1500);
  assert.equal(await shown(p, 'modelBanner'), false);
  assert.equal(await p.page.locator('#micBtn').isDisabled(), false);
  // The loop has ended: a later answer brings nothing back.
  p.status = { model: { status: 'downloading', downloaded: 1, total: 2 } };
  await step(p, 6000);
  assert.equal(await shown(p, 'modelBanner'), false);

  await p.page.locator('#modelHelpCopy').evaluate((b) => b.click());
  await p.settle();
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'https://kalemo.com.tr/bilgi-islem');
  assert.equal(await text(p, '#toastText'), 'Adres kopyalandı: bilgi işleme iletebilirsiniz');
});

test('sizes are whole mebibytes with Turkish grouping, as the graphics card offer shows its package', async (t) => {
  const p = await statusPage(t, null);
  const cases = [[0, '0 MB'], [1610612736, '1.536 MB'], [MB / 2, '1 MB'], [MB / 2 - 1, '0 MB'], [MB * 1234567, '1.234.567 MB'], [undefined, '0 MB']];
  for (const [bytes, expected] of cases) {
    p.status = { model: { status: 'ready' }, gpu: { kart: true, paket: 'yok', toplam: bytes } };
    await p.clock.runFor(30000);
    await p.settle();
    assert.equal(await text(p, '#gpuText'),
      `NVIDIA ekran kartınız var: tek seferlik ${expected} indirmeyle yazıya çevirme ~5 kat hızlanır.`, String(bytes));
  }
});

test('the network banner names the cause, and goes when the relay is reachable again', async (t) => {
  const p = await statusPage(t, { model: { status: 'ready' } });
  const suffix = ' Bu sorun çözülene kadar telefon bu bilgisayara bağlanamaz (F9 ile mikrofondan dikte çalışır). Bilgi işlem için: kalemo.com.tr/bilgi-islem';
  const cases = [
    ['sertifika', 'Hastane ağı bağlantıyı denetliyor',
      'Ağınızdaki güvenlik duvarı (SSL denetimi) Kalemo sunucusunun sertifikasını değiştiriyor. Bilgi işlemden relay.kalemo.com.tr adresini SSL denetiminden muaf tutmasını isteyin.'],
    ['tls', 'Güvenli bağlantı kurulamadı', 'Ağınız relay.kalemo.com.tr ile şifreli bağlantıyı kesiyor. Bilgi işlemden bu adrese 443 portundan izin vermesini isteyin.'],
    ['dns', 'Sunucu adresi bulunamıyor',
      'relay.kalemo.com.tr adresi bu ağda çözülemiyor. İnternet bağlantınızı kontrol edin; hastane ağındaysanız DNS filtresi bu adresi engelliyor olabilir.'],
    ['engel', 'Ağınız Kalemo sunucusunu engelliyor',
      'Hastane güvenlik duvarı bağlantıyı kesiyor (WinError 10054 / bağlantı sıfırlandı). Bilgi işlemden relay.kalemo.com.tr ve kalemo.com.tr adreslerine (443, WebSocket) izin vermesini isteyin.'],
    ['proxy', 'Proxy sunucusu bağlantıyı reddetti',
      'Ağınızdaki proxy relay.kalemo.com.tr adresine WebSocket bağlantısına izin vermiyor. Bilgi işlemden izin isteyin.'],
    ['baska', 'Kalemo sunucusuna ulaşılamıyor',
      'İnternet bağlantınızı kontrol edin. Hastane ağındaysanız bilgi işlemden relay.kalemo.com.tr adresine (443) izin isteyin.'],
  ];
  for (const [neden, title, body] of cases) {
    p.status = { relay: { durum: 'baglanamadi', neden, detay: '<b>ssl</b> hata' } };
    await step(p, 3000);
    assert.equal(await shown(p, 'netBanner'), true, neden);
    assert.equal(await text(p, '#netTitle'), title);
    assert.equal(await text(p, '#netText'), body + suffix);
    assert.equal(await text(p, '#netDetail'), '<b>ssl</b> hata');
  }
  // Down: left as it was. A dropped connection is not reported; a reachable relay hides it.
  p.status = null;
  await step(p, 3000);
  assert.equal(await shown(p, 'netBanner'), true);
  p.status = { relay: { durum: 'baglanamadi', neden: 'koptu' } };
  await step(p, 3000);
  assert.equal(await shown(p, 'netBanner'), false);
  p.status = { relay: { durum: 'baglanamadi' } };
  await step(p, 3000);
  assert.deepEqual([await shown(p, 'netBanner'), await text(p, '#netDetail')], [true, '']);
  p.status = { relay: { durum: 'bagli' } };
  await step(p, 3000);
  assert.equal(await shown(p, 'netBanner'), false);
});

// What the settings row and the banner show for one graphics status.
const gpuView = (p) => p.page.evaluate(() => {
  const on = (id) => !document.getElementById(id).classList.contains('hidden');
  return {
    row: on('gpuSetting') ? document.getElementById('gpuSettingText').innerHTML : null,
    rowButton: on('gpuSettingBtn'),
    banner: on('gpuBanner') ? document.getElementById('gpuText').textContent : null,
    button: on('gpuBanner') && on('gpuBtn') ? document.getElementById('gpuBtn').textContent : null,
    done: document.getElementById('gpuBanner').classList.contains('done'),
  };
});

test('the graphics-card offer, row by row, and a closed offer stays closed', async (t) => {
  const p = await statusPage(t, { gpu: { kart: false } });
  await step(p, 4000);
  const cases = [
    [{ kart: false }, { row: null, rowButton: false, banner: null, button: null, done: false }],
    [{ kart: true, paket: 'yok', toplam: 676331520 }, {
      row: 'Hızlandırma: işlemci. NVIDIA ekran kartınızla ~5 kat hızlanabilir.', rowButton: true,
      banner: 'NVIDIA ekran kartınız var: tek seferlik 645 MB indirmeyle yazıya çevirme ~5 kat hızlanır.', button: 'İndir', done: false,
    }],
    [{ kart: true, kullaniliyor: true }, { row: 'Hızlandırma: <b>NVIDIA ekran kartı ✓</b>', rowButton: false, banner: null, button: null, done: false }],
    [{ kart: true, paket: 'hata' }, { row: 'Hızlandırma: işlemci. Ekran kartı kullanılamadı.', rowButton: true, banner: null, button: null, done: false }],
    [{ kart: true, paket: 'hazir', hata: 'CUDA' }, { row: 'Hızlandırma: işlemci. Ekran kartı kullanılamadı.', rowButton: false, banner: null, button: null, done: false }],
    [{ kart: true, paket: 'hazir' }, { row: 'Hızlandırma: ekran kartı hazırlanıyor...', rowButton: false, banner: null, button: null, done: false }],
  ];
  for (const [gpu, expected] of cases) {
    p.status = { gpu };
    await step(p, 30000);
    assert.deepEqual(await gpuView(p), expected, JSON.stringify(gpu));
  }
  p.status = { gpu: { kart: true, paket: 'yok', toplam: 676331520 } };
  await step(p, 30000);
  await p.page.locator('#gpuClose').click();
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.gpuOneriKapali')), '1');
  await p.reload();
  await p.settle();
  await step(p, 4000);
  const view = await gpuView(p);
  assert.deepEqual([view.banner, view.rowButton], [null, true], 'closed across a restart; the row still offers it');
});

test('a download walks through progress, moving and success, with one polling cycle', async (t) => {
  const p = await statusPage(t, { model: { status: 'ready' }, gpu: { kart: true, paket: 'yok', toplam: 600 * MB } });
  await step(p, 4000);
  let reply = { status: 409, json: { error: 'Disk dolu' } };
  p.service.on('POST', '/api/gpu/indir/', () => reply);
  await p.page.locator('#gpuBtn').click();
  await p.settle();
  assert.equal(await text(p, '#toastText'), 'İndirme başlatılamadı: Disk dolu');
  assert.deepEqual(p.service.seen('POST', '/api/gpu/indir/').map((r) => r.json), [{}]);
  // An unreachable service is worded as everywhere else on the page.
  reply = 'down';
  await p.page.locator('#gpuBtn').click();
  await p.settle();
  assert.equal(await text(p, '#toastText'), 'İndirme başlatılamadı: Kalemo hizmetine bağlanılamadı');

  reply = { json: {} };
  p.status = { model: { status: 'ready' }, gpu: { kart: true, paket: 'indiriliyor', indirilen: 150 * MB, toplam: 600 * MB } };
  await p.page.locator('#gpuBtn').click();
  await p.page.locator('#gpuBtn').click();
  await p.settle();
  const before = p.service.seen('GET', '/api/status/').length;
  await step(p, 300);
  assert.equal((await gpuView(p)).banner, 'Hızlandırma paketi iniyor: %25 (150 MB / 600 MB)');
  // Two presses, one cycle: in 6 s four graphics polls and two network polls, not twice as many.
  await step(p, 6000);
  assert.ok(p.service.seen('GET', '/api/status/').length - before <= 1 + 4 + 2);

  p.status = { model: { status: 'ready' }, gpu: { kart: true, paket: 'hazir' } };
  await step(p, 1500);
  assert.equal((await gpuView(p)).banner, 'Paket indi, ses modeli ekran kartına taşınıyor...');
  p.status = { model: { status: 'ready' }, gpu: { kart: true, paket: 'hazir', kullaniliyor: true } };
  await step(p, 1500);
  const done = await gpuView(p);
  assert.deepEqual([done.banner, done.button, done.done], ['Ekran kartı etkin: yazıya çevirme artık çok daha hızlı ✓', null, true]);
  await step(p, 6000);
  assert.equal((await gpuView(p)).banner, null);
});

test('a service down for a long time: each loop keeps one request at a time, and all recover', async (t) => {
  const p = await statusPage(t, null);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  // The service accepts connections but does not answer for a minute.
  p.service.on('GET', '/api/status/', () => held.then(() => ({ json: p.status })));
  p.status = { model: { status: 'ready' }, relay: { durum: 'baglanamadi', neden: 'dns' }, gpu: { kart: true, paket: 'yok', toplam: MB } };
  const before = p.service.seen('GET', '/api/status/').length;
  for (let i = 0; i < 12; i++) await step(p, 5000);
  assert.ok(p.service.seen('GET', '/api/status/').length - before <= 3, 'at most one request per loop waits');
  release();
  await p.settle();
  await step(p, 3000);
  assert.equal(await p.page.locator('#micBtn').isDisabled(), false);
  assert.equal(await shown(p, 'netBanner'), true);
  assert.equal((await gpuView(p)).button, 'İndir');
  assert.equal(await p.page.locator('#connStatus .label').textContent(), 'Hazır');
});
