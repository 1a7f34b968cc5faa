// Measuring and handling a window from outside with the X tools, on a Desktop's display.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { sleep, waitFor } from '../../lib/poll.mjs';

const run = promisify(execFile);

export function windowTools(desktop) {
  const x = (tool, ...args) => run(tool, args.map(String), { env: desktop.env }).then((r) => r.stdout.trim());

  // Position and size of a window's X frame in root coordinates ('root' for the screen).
  async function geometry(window) {
    const info = await x('xwininfo', ...(window === 'root' ? ['-root'] : ['-id', window]));
    const number = (label) => Number(info.match(new RegExp(`${label}:\\s+(-?\\d+)`))[1]);
    return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
      width: number('Width'), height: number('Height') };
  }

  async function property(window, atom) {
    return x('xprop', '-id', window, atom).catch(() => '');
  }

  // The content area: the frame less GTK's client-side decoration, read from _GTK_FRAME_EXTENTS
  // (with a compositor) or else from the opaque region GTK announces.
  async function innerGeometry(window) {
    const g = await geometry(window);
    const numbers = async (atom) => {
      const m = (await property(window, atom)).match(/=\s*([\d, ]+)$/);
      return m ? m[1].split(',').map(Number) : null;
    };
    const extents = await numbers('_GTK_FRAME_EXTENTS');
    if (extents) {
      const [left, right, top, bottom] = extents;
      return { x: g.x + left, y: g.y + top, width: g.width - left - right, height: g.height - top - bottom };
    }
    const opaque = await numbers('_NET_WM_OPAQUE_REGION');
    if (opaque?.length === 4) {
      const [left, top, width, height] = opaque;
      return { x: g.x + left, y: g.y + top, width, height };
    }
    return g;
  }

  // Presses the primary button at one point, moves in steps to another and, once `arrived()` holds,
  // releases there. A move or resize may start only after the program has seen the press (the page
  // asks the shell for it): until it follows, the button stays down and the pointer is nudged at the
  // end point, so that the last motion it gets is the end point's. Without `arrived` (a drag that
  // must change nothing) the button is held for a moment instead.
  async function drag(from, to, { arrived, steps = 8 } = {}) {
    await x('xdotool', 'mousemove', from.x, from.y);
    await x('xdotool', 'mousedown', 1);
    for (let i = 1; i <= steps; i++) {
      await x('xdotool', 'mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps),
        Math.round(from.y + ((to.y - from.y) * i) / steps));
    }
    if (arrived) {
      await waitFor('the window to follow the pointer', async () => {
        if (await arrived()) return true;
        await x('xdotool', 'mousemove', to.x + 1, to.y);
        await x('xdotool', 'mousemove', to.x, to.y);
        return false;
      });
    } else {
      await sleep(500);
    }
    await x('xdotool', 'mouseup', 1);
  }

  return { x, geometry, property, innerGeometry, drag };
}
