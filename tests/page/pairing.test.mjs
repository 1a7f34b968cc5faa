// Phone pairing: the room and its QR code, the room's WebSocket with its reconnects, the
// connection indicator and the four states of the pairing area.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

const PAYLOAD = 'https://kalemo.com.tr/e/ROOM#k=4fQx9Lr2T7mWc0Zb8nVy1sK3';

// A service that hands out rooms R1, R2, … and accepts their sockets. `model` is the speech
// model's status; everything else the page asks is answered as if the service were down.
async function pairingPage(t, { model = 'ready', storage } = {}) {
  const p = await h.page(t);
  let rooms = 0;
  p.status = { model: { status: model } };
  p.service
    .on('POST', '/api/pair/create/', () => {
      rooms += 1;
      return { json: { room_code: 'R' + rooms, qr_payload: PAYLOAD.replace('ROOM', 'R' + rooms), room_token: 'T' + rooms } };
    })
    .on('GET', '/api/status/', () => ({ json: p.status }))
    .socket('/ws/room/**')
    .down();
  await p.load({ storage });
  await p.settle();
  return p;
}

const text = (p, sel) => p.page.locator(sel).textContent();
const visible = (p, sel) => p.page.locator(sel).isVisible();
const indicator = (p) => p.page.evaluate(() => [document.getElementById('connStatus').className,
  document.querySelector('#connStatus .label').textContent]);
const area = (p) => p.page.evaluate(() => {
  const shown = (id) => !document.getElementById(id).classList.contains('hidden');
  return {
    qr: shown('pairPanel'), showQr: shown('pairShowBtn'), session: shown('sessionBar'),
    waiting: document.getElementById('sessionBar').classList.contains('waiting'),
    sessionText: document.getElementById('sessionText').textContent,
    sessionCode: document.getElementById('sessionCode').textContent,
  };
});
const rooms = (p) => p.service.seen('POST', '/api/pair/create/').length;
const sockets = (p) => p.service.seen('WS').map((r) => r.path);

test('at start the page gets a room, draws its QR code and connects to the room', async (t) => {
  const p = await pairingPage(t, { model: 'downloading' });
  assert.equal(await text(p, '#roomCodeText'), 'R1');
  assert.deepEqual(sockets(p), ['/ws/room/R1/']);
  assert.deepEqual(await indicator(p), ['conn-status conn-connecting', 'Model hazırlanıyor']);
  p.status = { model: { status: 'ready' } };
  await p.clock.runFor(1500);
  await p.settle();
  assert.deepEqual(await indicator(p), ['conn-status conn-connected', 'Hazır']);

  const qr = await p.page.evaluate(() => {
    const svg = document.querySelector('#qrcode svg');
    const box = svg.getBoundingClientRect();
    return { count: document.querySelectorAll('#qrcode svg').length, viewBox: svg.getAttribute('viewBox'), w: box.width, h: box.height };
  });
  assert.equal(qr.count, 1);
  assert.deepEqual([qr.w, qr.h], [148, 148]);
  // Cell 4 and margin 2: a square of modules × 4 + 4 units.
  const side = Number(qr.viewBox.split(' ')[2]);
  assert.equal((side - 4) % 4, 0);

  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kalemo-qr-')), 'qr.png');
  await p.page.locator('#qrcode').screenshot({ path: file, animations: 'disabled' });
  const decoded = spawnSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' });
  assert.equal(decoded.status, 0, decoded.stderr);
  assert.equal(decoded.stdout.trim(), PAYLOAD.replace('ROOM', 'R1'));
  fs.rmSync(path.dirname(file), { recursive: true, force: true });
});

test('the pairing area follows the phone through the room socket', async (t) => {
  const p = await pairingPage(t);
  const socket = await p.service.nthSocket(0);
  const qrShown = { qr: true, showQr: false, session: false, waiting: false, sessionText: 'Telefon bağlı', sessionCode: '------' };

  socket.send({ type: 'mobile_status', status: 'left' });
  await p.settle();
  assert.deepEqual(await area(p), qrShown, 'a phone leaving before it ever joined changes nothing');

  const steps = [
    ['joined', { qr: false, showQr: false, session: true, waiting: false, sessionText: 'Telefon bağlı', sessionCode: 'R1' }, 'Hazır · Telefon bağlı'],
    ['left', { qr: false, showQr: false, session: true, waiting: true,
      sessionText: 'Telefon bağlantısı koptu, yeniden bağlanması bekleniyor...', sessionCode: 'R1' }, 'Hazır'],
    ['joined', { qr: false, showQr: false, session: true, waiting: false, sessionText: 'Telefon bağlı', sessionCode: 'R1' }, 'Hazır · Telefon bağlı'],
  ];
  for (const [status, expected, label] of steps) {
    socket.send({ type: 'mobile_status', status });
    await p.settle();
    assert.deepEqual(await area(p), expected, status);
    assert.equal((await indicator(p))[1], label, status);
  }
});

test('phone transcripts become blocks; empty, unknown and unreadable messages add nothing', async (t) => {
  const p = await pairingPage(t);
  const socket = await p.service.nthSocket(0);
  socket.send({ type: 'transcript', text: '', uncertain_words: ['x'] });
  socket.send({ type: 'hello', text: 'kimse' });
  socket.send('{bozuk');
  socket.send('null');
  socket.send({ type: 'transcript', text: 'Ateş yok, öksürük var.', uncertain_words: ['öksürük'] });
  socket.send({ type: 'transcript', text: 'Nabız 90.' });
  await p.settle();
  const shown = await p.page.evaluate(() => [...document.querySelectorAll('.transcript-block')]
    .map((b) => [b.dataset.meta, b.innerHTML.replace(/ title="[^"]*"/g, '')]));
  assert.deepEqual(shown, [
    ['09:41 · Telefon', 'Ateş yok, <mark class="uncertain">öksürük</mark> var.'],
    ['09:41 · Telefon', 'Nabız 90.'],
  ]);
  assert.ok(p.console.some((m) => m.text.startsWith('Gelen mesaj ayrıştırılamadı:')));
  assert.equal(socket.closed, false, 'the socket stays open');
});

test('"Gizle" hides the QR card for good, and the show button brings it back', async (t) => {
  const p = await pairingPage(t);
  await p.page.locator('#pairHideBtn').click();
  assert.deepEqual([await visible(p, '#pairPanel'), await visible(p, '#pairShowBtn')], [false, true]);
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.qrGizli')), '1');

  await p.reload();
  await p.settle();
  assert.deepEqual([await visible(p, '#pairPanel'), await visible(p, '#pairShowBtn')], [false, true], 'after a restart');
  await p.page.locator('#pairShowBtn').click();
  assert.deepEqual([await visible(p, '#pairPanel'), await visible(p, '#pairShowBtn')], [true, false]);
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.qrGizli')), '0');
});

test('"Oturumu kapat" asks first, then shows the QR card with a new room', async (t) => {
  const p = await pairingPage(t, { storage: { 'kalemo.qrGizli': '1' } });
  const first = await p.service.nthSocket(0);
  first.send({ type: 'mobile_status', status: 'joined' });
  await p.settle();

  await p.page.locator('#closeSessionBtn').click();
  assert.equal(await text(p, '#confirmTitle'), 'Oturum kapatılsın mı?');
  assert.equal(await text(p, '#confirmText'), 'Telefonun yeniden QR kodu okutması gerekecek.');
  assert.equal(await text(p, '#confirmOk'), 'Oturumu kapat');
  await p.page.locator('#confirmCancel').click();
  await p.settle();
  assert.equal((await area(p)).session, true, 'cancelling changes nothing');
  assert.equal(rooms(p), 1);

  await p.page.locator('#closeSessionBtn').click();
  await p.page.locator('#confirmOk').click();
  await p.settle();
  await p.service.nthSocket(1);
  assert.deepEqual(await area(p), {
    qr: true, showQr: false, session: false, waiting: false, sessionText: 'Telefon bağlı', sessionCode: 'R1',
  }, 'the QR card is back although it had been hidden before the phone joined');
  assert.equal(await p.page.evaluate(() => localStorage.getItem('kalemo.qrGizli')), '0');
  assert.equal(await text(p, '#roomCodeText'), 'R2');
  assert.equal(first.closedByPage, true);
  assert.deepEqual(sockets(p), ['/ws/room/R1/', '/ws/room/R2/']);
});

test('a dropped socket reconnects to the same room every 2500 ms', async (t) => {
  const p = await pairingPage(t);
  const first = await p.service.nthSocket(0);
  first.send({ type: 'mobile_status', status: 'joined' });
  await p.settle();
  // The service restarts: the socket drops and the next attempt is refused.
  p.service.socket('/ws/room/**', (s) => s.close(1011));
  await first.close(1011);
  await p.settle();
  assert.deepEqual(await indicator(p), ['conn-status conn-connecting', 'Bağlanıyor...']);
  assert.equal((await area(p)).session, true, 'the pairing area stays as it was');

  await p.clock.runFor(2499);
  await p.settle();
  assert.equal(sockets(p).length, 1);
  await p.clock.runFor(1);
  await p.settle();
  assert.equal(sockets(p).length, 2);
  await p.clock.runFor(2500);
  await p.settle();
  assert.equal(sockets(p).length, 3);

  p.service.socket('/ws/room/**');
  await p.clock.runFor(2500);
  await p.settle();
  assert.deepEqual(sockets(p), ['/ws/room/R1/', '/ws/room/R1/', '/ws/room/R1/', '/ws/room/R1/']);
  assert.equal(rooms(p), 1, 'no new room is asked for');
  assert.deepEqual(await indicator(p), ['conn-status conn-connected', 'Hazır · Telefon bağlı']);
});

test('"Yeni QR" replaces the room; the old socket can no longer change anything', async (t) => {
  const p = await pairingPage(t);
  const old = await p.service.nthSocket(0);
  await p.page.locator('#newRoomBtn').click();
  await p.settle();
  const current = await p.service.nthSocket(1);
  assert.equal(old.closedByPage, true);
  // Late words from the old room are not the new room's.
  await old.close(1006).catch(() => {});
  old.send({ type: 'mobile_status', status: 'joined' });
  await p.clock.runFor(10000);
  await p.settle();
  assert.deepEqual(sockets(p), ['/ws/room/R1/', '/ws/room/R2/']);
  assert.deepEqual(await indicator(p), ['conn-status conn-connected', 'Hazır']);
  assert.equal((await area(p)).qr, true);
  assert.equal(current.closed, false);
  assert.equal(await text(p, '#roomCodeText'), 'R2');
  // Only the page that made a room can end it: the new room is asked for with the old room's token.
  assert.deepEqual(p.service.seen('POST', '/api/pair/create/').map((r) => r.json), [undefined, { room_token: 'T1' }]);
});

test('while the service is down the page asks for a room every 2500 ms, one request at a time', async (t) => {
  const p = await h.page(t);
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  p.service
    .on('POST', '/api/pair/create/', 'down')
    .on('GET', '/api/status/', { json: { model: { status: 'ready' } } })
    .socket('/ws/room/**')
    .down();
  await p.load();
  await p.settle();
  assert.equal(await text(p, '#roomCodeText'), '------');
  assert.deepEqual(await indicator(p), ['conn-status conn-connecting', 'Bağlanıyor...']);
  assert.ok(p.console.some((m) => m.text.startsWith('pairNewRoom hata:')));
  for (let i = 0; i < 4; i++) {
    await p.clock.runFor(2500);
    await p.settle();
  }
  assert.equal(rooms(p), 5);

  // The service starts but is slow to answer: the retries wait for the request under way.
  p.service.on('POST', '/api/pair/create/', () => held.then(() => ({ json: { room_code: 'ABC123', qr_payload: PAYLOAD } })));
  await p.clock.runFor(2500);
  await p.settle();
  await p.clock.runFor(10000);
  await p.settle();
  assert.equal(rooms(p), 6);
  release();
  await p.settle();
  await p.service.nthSocket(0);
  await p.settle();
  assert.equal(await text(p, '#roomCodeText'), 'ABC123');
  assert.deepEqual(await indicator(p), ['conn-status conn-connected', 'Hazır']);
  await p.clock.runFor(10000);
  await p.settle();
  assert.equal(rooms(p), 6);
});

test('a room reply without a usable code or QR payload is a failure, retried like the others', async (t) => {
  const p = await h.page(t);
  const replies = [
    { json: { room_code: 'R1' } },
    { json: { room_code: 'R2', qr_payload: '' } },
    { json: { room_code: 'R3', qr_payload: 'https://kalemo.com.tr/e/R3#k=ağ' } },
    { json: { room_code: '', qr_payload: PAYLOAD } },
    { json: { qr_payload: PAYLOAD } },
    { json: { room_code: 'R6', qr_payload: PAYLOAD.replace('ROOM', 'R6') } },
  ];
  p.service
    .on('POST', '/api/pair/create/', () => replies.shift())
    .on('GET', '/api/status/', { json: { model: { status: 'ready' } } })
    .socket('/ws/room/**')
    .down();
  await p.load();
  await p.settle();
  for (let i = 0; i < 5; i++) {
    assert.equal(await text(p, '#roomCodeText'), '------', `reply ${i + 1}`);
    assert.deepEqual(await indicator(p), ['conn-status conn-connecting', 'Bağlanıyor...'], `reply ${i + 1}`);
    assert.equal(await p.page.locator('#qrcode svg').count(), 0, `reply ${i + 1} draws no code`);
    await p.clock.runFor(2500);
    await p.settle();
  }
  await p.service.nthSocket(0);
  await p.settle();
  assert.equal(await text(p, '#roomCodeText'), 'R6');
  assert.deepEqual(sockets(p), ['/ws/room/R6/']);
  assert.deepEqual(await indicator(p), ['conn-status conn-connected', 'Hazır']);
});

test('a port held by another program: the banner says so and nothing is sent there until the shell vouches again', async (t) => {
  const p = await h.page(t);
  p.service.on('POST', '/api/pair/create/', () => ({ json: { room_code: 'R1', qr_payload: PAYLOAD } }))
    .on('GET', '/api/status/', () => ({ json: { model: { status: 'ready' } } }))
    .on('GET', '/api/settings/', () => ({ json: { pilot: '', paylasim: false, onay_soruldu: true } }))
    .socket('/ws/room/**')
    .down();
  await p.load({ servis: 'yabanci' });
  await p.settle();
  assert.equal(await visible(p, '#portBanner'), true);
  await p.clock.runFor(60000);
  await p.settle();
  // Microphone and settings go through the same gate as pairing and the banners.
  await p.page.evaluate(() => document.getElementById('settingsBtn').click());
  await p.settle();
  assert.deepEqual(p.service.requests, []);
  assert.deepEqual(await indicator(p), ['conn-status conn-connecting', 'Bağlanıyor...']);

  // Our own service comes up: the banner goes and the page pairs.
  await p.shell.emit('servis-durumu', { durum: 'hazir', nesil: 2 });
  await p.settle();
  assert.equal(await visible(p, '#portBanner'), false);
  assert.equal(rooms(p), 1);
  assert.deepEqual(sockets(p), ['/ws/room/R1/']);
});

test('after the shell restarts the service the page pairs a new room, not the old one', async (t) => {
  const p = await pairingPage(t);
  assert.deepEqual(sockets(p), ['/ws/room/R1/']);
  await p.shell.emit('servis-durumu', { durum: 'bekleniyor', nesil: 1 });
  await p.clock.runFor(10000);
  await p.settle();
  assert.equal(rooms(p), 1, 'nothing is asked while no service is vouched for');

  await p.shell.emit('servis-durumu', { durum: 'hazir', nesil: 2 });
  await p.settle();
  assert.equal(rooms(p), 2);
  assert.equal(await text(p, '#roomCodeText'), 'R2');
  assert.equal(sockets(p).at(-1), '/ws/room/R2/');
  // The same start said again changes nothing.
  await p.shell.emit('servis-durumu', { durum: 'hazir', nesil: 2 });
  await p.settle();
  assert.equal(rooms(p), 2);
});
