import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { OTHER_PLATFORM_ORIGIN, PAGE_ORIGIN, startService, waitFor } from './harness.mjs';

describe('pairing rooms and their WebSocket', () => {
  let svc;
  before(async () => { svc = await startService(); });
  after(() => svc.stop());

  // As the page does: each new room is asked for with the token of the room it replaces.
  let token;
  const pair = async () => {
    const { json } = await svc.post('/api/pair/create/', token ? { room_token: token } : undefined);
    token = json.room_token;
    return json;
  };
  const roomSocket = (code) => svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
  const clientsOf = async () => (await svc.get('/sim/state/')).json.clients;

  test('a new room has a six-character code and a plain-ASCII link with a fresh 256-bit key', async () => {
    const a = await pair();
    const b = await pair();
    assert.match(a.room_code, /^[A-Z2-9]{6}$/);
    assert.notEqual(a.room_code, b.room_code);
    for (const { qr_payload: link, room_code: code } of [a, b]) {
      assert.match(link, /^[\x21-\x7e]+$/);
      const url = new URL(link);
      assert.equal(url.protocol, 'https:');
      const params = new URLSearchParams(url.hash.slice(1));
      assert.equal(params.get('oda'), code);
      assert.equal(Buffer.from(params.get('anahtar'), 'base64url').length, 32);
    }
    assert.notEqual(new URL(a.qr_payload).hash, new URL(b.qr_payload).hash);
    assert.equal(Buffer.from(b.room_token, 'base64url').length, 32);
    assert.notEqual(a.room_token, b.room_token);
  });

  test('every socket of the room gets the phone joining, dictating and leaving, in order', async () => {
    const { room_code: code } = await pair();
    const sockets = [await roomSocket(code), await roomSocket(code)];
    assert.equal(sockets[0].status, 101);
    await waitFor('two sockets', async () => (await clientsOf()) === 2);

    assert.equal((await svc.post('/sim/phone/', { joined: true })).json.clients, 2);
    await svc.post('/sim/transcript/', { text: 'Ateş 38,5 derece.', uncertain_words: ['derece'], llm_changed: [] });
    await svc.post('/sim/transcript/', { text: 'Öksürük yok.' });
    await svc.post('/sim/phone/', { joined: false });

    for (const s of sockets) {
      assert.deepEqual(await s.next(), { type: 'mobile_status', status: 'joined' });
      assert.deepEqual(await s.next(), {
        type: 'transcript', text: 'Ateş 38,5 derece.', uncertain_words: ['derece'], llm_changed: [],
      });
      assert.deepEqual(await s.next(), { type: 'transcript', text: 'Öksürük yok.', uncertain_words: [], llm_changed: [] });
      const left = await s.next();
      assert.equal(left.type, 'mobile_status');
      assert.notEqual(left.status, 'joined');
    }
    await Promise.all(sockets.map((s) => s.close()));
  });

  test('a new room ends the previous one: its sockets hear a non-joined status and close, it is refused after', async () => {
    const first = (await pair()).room_code;
    const old = await roomSocket(first);
    await waitFor('socket of the first room', async () => (await clientsOf()) === 1);
    await svc.post('/sim/phone/', { joined: true });
    assert.equal((await old.next()).status, 'joined');

    const second = (await pair()).room_code;
    const ended = await old.next();
    assert.equal(ended.type, 'mobile_status');
    assert.notEqual(ended.status, 'joined');
    assert.equal(await old.closed, 1000);

    const fresh = await roomSocket(second);
    await waitFor('socket of the second room', async () => (await clientsOf()) === 1);
    const sent = await svc.post('/sim/transcript/', { text: 'Yalnız yeni odaya.' });
    assert.deepEqual(sent.json, { room_code: second, clients: 1 });
    assert.equal((await fresh.next()).text, 'Yalnız yeni odaya.');
    assert.equal((await svc.get('/sim/state/')).json.phone_joined, false);

    const refused = await roomSocket(first);
    assert.equal(refused.status, 404);
    assert.equal(typeof refused.body.error, 'string');
    await fresh.close();
  });

  test('sockets are refused for unknown rooms, malformed paths and foreign origins', async () => {
    const { room_code: code } = await pair();
    const cases = [
      { path: '/ws/room/ZZZZZZ/', headers: { Origin: PAGE_ORIGIN }, status: 404 },
      { path: `/ws/room/${code}`, headers: { Origin: PAGE_ORIGIN }, status: 404 },
      { path: `/ws/room/${code}/extra/`, headers: { Origin: PAGE_ORIGIN }, status: 404 },
      { path: '/ws/room//', headers: { Origin: PAGE_ORIGIN }, status: 404 },
      { path: `/ws/room/${code}/`, headers: { Origin: 'https://example.com' }, status: 403 },
      { path: `/ws/room/${code}/`, headers: { Origin: 'null' }, status: 403 },
      { path: `/ws/room/${code}/`, headers: { Origin: OTHER_PLATFORM_ORIGIN }, status: 403 },
      { path: `/ws/room/${code}/`, headers: { Origin: PAGE_ORIGIN, Host: 'attacker.example:80' }, status: 421 },
    ];
    for (const c of cases) {
      const res = await svc.socket(c.path, c.headers);
      assert.equal(res.status, c.status, `${c.path} ${JSON.stringify(c.headers)}`);
      assert.equal(typeof res.body?.error, 'string');
    }
    const ok = await svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
    assert.equal(ok.status, 101);
    await ok.close();
  });

  test('phone and transcript controls need an open room and well-formed messages', async () => {
    const fresh = await startService();
    try {
      for (const [p, body] of [['/sim/phone/', { joined: true }], ['/sim/transcript/', { text: 'x' }]]) {
        const res = await fresh.post(p, body);
        assert.equal(res.status, 409);
        assert.equal(typeof res.json.error, 'string');
      }
      await fresh.post('/api/pair/create/');
      for (const body of [{ text: 5 }, { text: 'a', uncertain_words: 'a' }, { text: 'a', llm_changed: [1] }]) {
        assert.equal((await fresh.post('/sim/transcript/', body)).status, 400, JSON.stringify(body));
      }
    } finally {
      await fresh.stop();
    }
  });
});
