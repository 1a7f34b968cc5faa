// The window `main` as the physician meets it, and the page inside it, measured from outside. The
// shell runs from a lone copy of the executable, so no service starts and nothing but the program
// itself can supply the page; a probe takes the service's port instead, and the page leaves it alone.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { Desktop, OUT, waitFor } from './desktop.mjs';
import { startProbe } from './lib/probe.mjs';
import { windowTools } from './lib/window.mjs';

async function loneProgram(desktop) {
  const folder = path.join(desktop.home, 'alone');
  await fs.mkdir(folder, { recursive: true });
  const exe = path.join(folder, 'kalemo-desktop');
  await fs.copyFile(path.join(OUT, 'kalemo-desktop'), exe);
  await fs.chmod(exe, 0o755);
  return exe;
}

describe('the window main and its page', () => {
  let desktop;
  let probe;
  let shell;
  let window;
  let tools;

  before(async () => {
    desktop = await Desktop.start();
    tools = windowTools(desktop);
    probe = await startProbe();
    ({ shell, window } = await desktop.startKalemo({ exe: await loneProgram(desktop), firstRun: false, room: false }));
  });
  after(async () => {
    await desktop?.stop();
    await probe?.close();
  });

  // The page's own origin is what the real service admits; the pairing in trust.test.mjs goes
  // through that check.
  test('the page comes from the executable and sends nothing to the program on the service port', async () => {
    await waitFor('the line', () => shell.stderr.includes('127.0.0.1:47821 baska bir programin elinde'));
    const banner = await desktop.page.waitForNode({ id: 'portBanner' });
    assert.ok(banner.box[2] > 0);
    assert.deepEqual(probe.requests, []);
  });

  test('opens centred at 440 × 780 with the title Kalemo and no system decoration', async () => {
    const inner = await tools.innerGeometry(window);
    assert.deepEqual({ width: inner.width, height: inner.height }, { width: 440, height: 780 });
    const frame = await tools.geometry(window);
    const screen = await tools.geometry('root');
    assert.ok(Math.abs(frame.x + frame.width / 2 - screen.width / 2) <= 1, `across: ${JSON.stringify(frame)}`);
    assert.ok(Math.abs(frame.y + frame.height / 2 - screen.height / 2) <= 1, `down: ${JSON.stringify(frame)}`);
    assert.equal(await tools.x('xdotool', 'getwindowname', window), 'Kalemo');
    // Motif hints: flags, functions, decorations. No decoration is asked of the window manager, and
    // the functions are "all but maximize" in Motif's inverted form.
    const [, functions, decorations] = (await tools.property(window, '_MOTIF_WM_HINTS')).split('= ')[1].split(', ');
    assert.equal(decorations, '0x0');
    const MWM_FUNC_ALL = 0x1;
    const MWM_FUNC_MAXIMIZE = 0x10;
    assert.equal(Number(functions) & (MWM_FUNC_ALL | MWM_FUNC_MAXIMIZE), MWM_FUNC_ALL | MWM_FUNC_MAXIMIZE);
  });

  test('cannot be made smaller than 380 × 560 by dragging its corner', async () => {
    const start = await tools.innerGeometry(window);
    const frame = await tools.geometry(window);
    const corner = { x: frame.x + frame.width - 2, y: frame.y + frame.height - 2 };
    let shrunk = start;
    await tools.drag(corner, { x: corner.x - 300, y: corner.y - 400 }, {
      arrived: async () => {
        shrunk = await tools.innerGeometry(window);
        return shrunk.width <= 380 && shrunk.height <= 560;
      },
    });
    assert.deepEqual({ width: shrunk.width, height: shrunk.height }, { width: 380, height: 560 });
  });

  test('a press on the title bar moves the window with the pointer', async () => {
    const start = await tools.geometry(window);
    const inner = await tools.innerGeometry(window);
    const onName = { x: inner.x + 55, y: inner.y + 21 };  // the product name beside the logo
    await tools.drag(onName, { x: onName.x + 120, y: onName.y + 90 }, {
      arrived: async () => {
        const g = await tools.geometry(window);
        return g.x === start.x + 120 && g.y === start.y + 90;
      },
    });
  });

  test('a press in the page below the title bar does not move it', async () => {
    const start = await tools.geometry(window);
    const inner = await tools.innerGeometry(window);
    const inPage = { x: inner.x + Math.round(inner.width / 2), y: inner.y + inner.height - 60 };
    await tools.drag(inPage, { x: inPage.x + 80, y: inPage.y - 80 });
    assert.deepEqual(await tools.geometry(window), start);
  });

  test('closing the window ends the program with status 0', async () => {
    await desktop.close(window);
    assert.deepEqual(await shell.exited, { code: 0, signal: null });
  });
});

test('without a display the program says so and ends with status 101', async () => {
  const desktop = await Desktop.start();
  try {
    const shell = desktop.startShell({ env: { DISPLAY: ':65000' } });
    assert.deepEqual(await shell.exited, { code: 101, signal: null });
    assert.match(shell.stderr, /^Kalemo masaustu uygulamasi baslatilamadi: cannot open display :65000$/m);
  } finally {
    await desktop.stop();
  }
});
