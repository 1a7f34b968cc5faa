import { test } from 'node:test';
import assert from 'node:assert/strict';
import { PAGE_ORIGIN, startService, waitFor } from './harness.mjs';

// A room socket whose reader stops falls behind until the service drops it. The message being
// written when that happens must outlive its write (the sanitizer build aborts otherwise).
test('a room socket that stops reading is dropped after what is being written, and the service serves on', async () => {
  const svc = await startService();
  try {
    const { room_code: code } = (await svc.post('/api/pair/create/')).json;
    const slow = await svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
    assert.equal(slow.status, 101);
    await waitFor('the slow socket in the room', async () => (await svc.get('/sim/state/')).json.clients === 1);
    slow.socket.pause();

    const text = 'a'.repeat(64 * 1024);
    const sent = 400;
    for (let i = 0; i < sent; i++) {
      const reply = await svc.post('/sim/transcript/', { text });
      assert.equal(reply.status, 200);
    }
    assert.equal((await svc.get('/api/status/')).status, 200);

    // Read again: what was written arrives, then the close; far fewer than were sent.
    slow.socket.resume();
    let received = 0;
    while ((await slow.next()) !== null) received++;
    assert.ok(received > 0 && received < sent, `${received} of ${sent} messages before the close`);
    // The service counts the socket out once its own side of the close is done, which may come
    // just after the reader has seen it.
    await waitFor('the slow socket out of the room', async () => (await svc.get('/sim/state/')).json.clients === 0);
    assert.equal((await svc.get('/api/status/')).status, 200);
  } finally {
    await svc.stop();
  }
});
