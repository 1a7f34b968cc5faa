// The physician's hands on the desktop: the keyboard (xdotool, as a person's keys reach the X
// server) and the pointer on the page's controls, found where the screen reader finds them.
// Keys reach the program in the order they are pressed; a step that starts something slow waits
// for what it brings about before the next.

export function physicianOn(desktop) {
  const page = () => desktop.page;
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
        ? await page().waitForNode({ role: 'push button', name: control })
        : control.box || Array.isArray(control) ? control : await page().waitForNode(control);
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
