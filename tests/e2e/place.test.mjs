// The window opens where the physician left it: moved, made larger and pinned, then closed, it
// comes back at the same place, of the same size and pinned; on a smaller screen where that place
// is gone it opens centred on the monitor instead. There is no window manager on these desktops:
// the frame stands exactly where the program puts it.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { Desktop, waitFor } from './desktop.mjs';
import { windowTools } from './lib/window.mjs';

const placeFile = (desktop) => path.join(desktop.home, 'config/com.kalemo.desktop/pencere.json');
const readPlace = (desktop) => fs.readFile(placeFile(desktop), 'utf8').then(JSON.parse, () => null);
// Marked for the window manager as above the others when it was shown.
const pinned = async (tools, window) => /_NET_WM_STATE_ABOVE/.test(await tools.property(window, '_NET_WM_STATE'));

// The pin button as a screen reader hears it: a toggle, pressed or not.
const pinShown = (page, on) => waitFor(`the pin shown ${on ? 'on' : 'off'}`, async () => {
  const [node] = await page.find({ id: 'pinBtn' });
  return node && node.states.includes('pressed') === on && node;
});

describe('the window remembers its place', () => {
  let desktop;
  let saved;
  after(async () => { await desktop?.stop(); });

  test('moved, resized and pinned, it reopens the same after a close', async () => {
    desktop = await Desktop.start();
    const tools = windowTools(desktop);
    let { shell, window, page } = await desktop.startKalemo({ room: false });
    assert.equal(await pinned(tools, window), false);

    // Pinned first, while its button is on the screen. Without a window manager nobody marks a
    // mapped window as above the others: the page's button says it took the pin.
    await page.click(await page.waitForNode({ id: 'pinBtn' }));
    await pinShown(page, true);

    // Taken by the title bar, as in window.test.mjs, far to the right.
    const start = await tools.geometry(window);
    const inner = await tools.innerGeometry(window);
    const onName = { x: inner.x + 55, y: inner.y + 21 };
    await tools.drag(onName, { x: onName.x + 560, y: onName.y + 40 }, {
      arrived: async () => {
        const g = await tools.geometry(window);
        return g.x === start.x + 560 && g.y === start.y + 40;
      },
    });
    const moved = await tools.geometry(window);
    const corner = { x: moved.x + moved.width - 2, y: moved.y + moved.height - 2 };
    await tools.drag(corner, { x: corner.x + 30, y: corner.y + 50 }, {
      arrived: async () => {
        const g = await tools.geometry(window);
        return g.height === moved.height + 50;
      },
    });
    const left = await tools.geometry(window);
    const leftInner = await tools.innerGeometry(window);

    saved = await waitFor('the place written', async () => {
      const place = await readPlace(desktop);
      return place?.ustte && place.x === left.x && place.y === left.y && place.yukseklik === left.height && place;
    });
    assert.equal((await fs.stat(placeFile(desktop))).mode & 0o777, 0o600);

    await desktop.close(window);
    assert.deepEqual(await shell.exited, { code: 0, signal: null });

    ({ shell, window } = await desktop.startKalemo({ firstRun: false, room: false }));
    // GTK may map the window before its first move has reached the X server.
    await waitFor('the window at its saved place', async () => {
      const g = await tools.geometry(window);
      return g.x === left.x && g.y === left.y;
    });
    assert.deepEqual(await tools.geometry(window), left);
    assert.deepEqual(await tools.innerGeometry(window), leftInner);
    assert.equal(await pinned(tools, window), true);
    // The page shows the pin it did not set.
    await pinShown(page, true);
    await desktop.close(window);
    assert.deepEqual(await shell.exited, { code: 0, signal: null });
  });

  test('on a smaller screen where the saved place is gone it opens centred', async () => {
    assert.ok(saved, 'the first test saved a place');
    const small = await Desktop.start({ screen: '1024x768' });
    try {
      await fs.mkdir(path.dirname(placeFile(small)), { recursive: true, mode: 0o700 });
      await fs.writeFile(placeFile(small), JSON.stringify(saved), { mode: 0o600 });
      const tools = windowTools(small);
      const { shell, window, page } = await small.startKalemo({ firstRun: false, room: false });
      // As at any start, GTK may map the window before its first move has reached the X server.
      const frame = await waitFor('the window centred', async () => {
        const g = await tools.geometry(window);
        return Math.abs(g.x + g.width / 2 - 512) <= 1 && g;
      });
      // Taller than the screen before: as tall as the screen now, and the page above its minimum.
      assert.equal(frame.width, saved.genislik);
      assert.equal(frame.height, 768);
      assert.ok(Math.abs(frame.x + frame.width / 2 - 512) <= 1, `across: ${JSON.stringify(frame)}`);
      assert.equal(frame.y, 0);
      assert.ok((await tools.innerGeometry(window)).height >= 560);
      // Still pinned; the button, on the screen now, takes the pin off, and that is kept.
      assert.equal(await pinned(tools, window), true);
      await page.answerFirstRun();
      await page.click(await pinShown(page, true));
      await pinShown(page, false);
      await waitFor('the pin taken off', async () => (await readPlace(small))?.ustte === false);
      await small.close(window);
      assert.deepEqual(await shell.exited, { code: 0, signal: null });
    } finally {
      await small.stop();
    }
  });
});
