// The physician's hands on the desktop: the keyboard (xdotool, as a person's keys reach the X
// server) and the pointer on the page's controls, found where the screen reader finds them.
// Keys reach the program in the order they are pressed; a step that starts something slow waits
// for what it brings about before the next.

import { windowTools } from './window.mjs';

// How far from the window's bottom edge a control counts as out of sight: a scrolling dialog keeps
// its own button there, over whatever scrolls beneath it.
const bottomBand = 100;

export function physicianOn(desktop) {
  const page = () => desktop.page;
  const tools = windowTools(desktop);

  // A control found by a query, scrolled into sight with the wheel over the window as a person
  // would, when it lies beyond the window's edges; it stops when the control no longer moves.
  async function inSight(query) {
    let node = await page().waitForNode(query);
    const window = await desktop.shellWindow();
    for (let turns = 0; turns < 30; ++turns) {
      const inner = await tools.innerGeometry(window);
      const [, y, , height] = node.box;
      const down = y + height > inner.y + inner.height - bottomBand;
      const up = y < inner.y;
      if (!down && !up) break;
      await desktop.xdotool('mousemove', '--sync', Math.round(inner.x + inner.width / 2), Math.round(inner.y + inner.height / 2));
      await desktop.xdotool('click', down ? '5' : '4');
      const moved = await page().waitForNode(query);
      if (moved.box[1] === node.box[1]) break;
      node = moved;
    }
    return node;
  }

  const physician = {
    // Each key or combination as xdotool names it ('F8', 'ctrl+v', 'shift+Tab', 'Return'), one
    // after another. `thenHold` goes down in the same breath as the last key and stays down (the
    // hand still on Shift after F8) until `release`.
    async press(...keys) {
      const { thenHold } = typeof keys.at(-1) === 'object' ? keys.pop() : {};
      for (const [i, key] of keys.entries()) {
        const last = i === keys.length - 1;
        await desktop.xdotool('key', '--clearmodifiers', key, ...(last && thenHold ? ['keydown', thenHold] : []));
      }
    },
    hold: (key) => desktop.xdotool('keydown', key),
    release: (key) => desktop.xdotool('keyup', key),

    // Typed at a person's pace, into whatever has the focus.
    type: (text, { delayMs = 40 } = {}) => desktop.xdotool('type', '--delay', delayMs, text),

    // A click on a page control: by its visible name (a button), by a query of the page reader
    // ({ id }, { role, name }), or on a node already found. `holdMs`: how long the button is held.
    async click(control, { holdMs } = {}) {
      const node = typeof control === 'string'
        ? await inSight({ role: 'push button', name: control })
        : control.box || Array.isArray(control) ? control : await inSight(control);
      await page().click(node, holdMs === undefined ? {} : { holdMs });
      return node;
    },

    // The pointer moved over a window (an HBYS field's handle or a window id), `x`, `y` inside it.
    movePointer: (target, x, y) => desktop.xdotool('mousemove', '--window', target.window ?? target, x, y),

    // Brings a window to the front and gives it the keyboard: an HBYS field (its handle) or a
    // window id (the program's own).
    switchTo: (target) => desktop.focus(target.window ?? target),
  };
  return physician;
}
