// What the shell's page shows, read as a person or a screen reader would, without any hook inside
// the program:
// - the accessibility tree of the running program (AT-SPI, through support/page_reader.py): each
//   node's role, name, text and place on the screen, to find controls and press them where they
//   really are, and to read the editor and its generated labels;
// - the pixels of a node's box read back by OCR (tesseract), for what WebKitGTK leaves out of the
//   tree: the content of an element that was hidden when the tree was first built (toasts,
//   banners), and anything while the web view's accessibility connection is gone.
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { waitFor, sleep } from '../desktop.mjs';

const run = promisify(execFile);
const READER = fileURLToPath(new URL('../support/page_reader.py', import.meta.url));

export function pageReader(desktop, application = 'kalemo-desktop') {
  // A reading that hangs is ended and the caller asks again.
  async function nodes() {
    try {
      const { stdout } = await run(READER, [application], { env: desktop.env, timeout: 120000, maxBuffer: 64 << 20 });
      return stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
    } catch {
      return [];
    }
  }

  // A query names any of: id (the element's), role, name and text (string or RegExp), and one
  // state the node must have.
  const matches = (node, { id, role, name, text: content, states }) =>
    (!id || node.id === id) && (!role || node.role === role) && (!states || node.states.includes(states)) &&
    (name === undefined || (name instanceof RegExp ? name.test(node.name) : node.name === name)) &&
    (content === undefined || (content instanceof RegExp ? content.test(node.text ?? '') : node.text === content));

  async function find(query) {
    return (await nodes()).filter((n) => matches(n, query));
  }

  async function waitForNode(query, timeoutMs = Infinity) {
    const described = Object.entries(query).map(([key, value]) => `${key} ${value}`).join(', ');
    return waitFor(`a node with ${described}`,
      async () => (await find(query)).find((n) => n.box && n.box[2] > 0) ?? null, timeoutMs);
  }

  // A real pointer click in the middle of the node (or of a box), the button held for `holdMs`
  // as a person holds it. The pointer comes from outside the control each time.
  async function click(target, { holdMs = 20 } = {}) {
    const [x, y, width, height] = target.box ?? target;
    await desktop.xdotool('mousemove', '--sync', x - 5, y - 5);
    await desktop.xdotool('mousemove', '--sync', Math.round(x + width / 2), Math.round(y + height / 2));
    await sleep(100);
    await desktop.xdotool('mousedown', 1);
    await sleep(holdMs);
    await desktop.xdotool('mouseup', 1);
  }

  // Answers the first-run questions with their defaults, so that nothing covers the window.
  async function answerFirstRun() {
    await click(await waitForNode({ role: 'push button', name: 'Kaydet' }));
    await waitFor('the first-run dialog to close', async () => !(await find({ role: 'push button', name: 'Kaydet' })).length);
  }

  // The text drawn inside `box` ([x, y, width, height] on the screen), by OCR of a screenshot.
  // `language` 'tur+eng' reads mixed texts and the percent sign better.
  let shots = 0;
  async function screenText(box, { lines = 'block', language = 'tur' } = {}) {
    const [x, y, width, height] = box;
    const image = path.join(desktop.home, `screen-${++shots}.png`);
    await run('import', ['-display', desktop.display, '-window', 'root', '-crop', `${width}x${height}+${x}+${y}`,
      '-colorspace', 'Gray', '-negate', '-resize', '300%', image]);
    const { stdout } = await run('tesseract', [image, '-', '-l', language, '--psm', lines === 'line' ? '7' : '6'],
      { env: { ...process.env, OMP_THREAD_LIMIT: '1' } });
    return stdout.replace(/\s+/g, ' ').trim();
  }

  async function waitForScreenText(box, wanted, { lines = 'block', timeoutMs = Infinity } = {}) {
    let shown = '';
    return waitFor(`the screen to show ${wanted}`, async () => {
      shown = await screenText(box, { lines });
      return (wanted instanceof RegExp ? wanted.test(shown) : shown.includes(wanted)) && shown;
    }, timeoutMs).catch((error) => {
      throw new Error(`${error.message}; it shows ${JSON.stringify(shown)}`);
    });
  }

  // Waits until the toast shows `wanted`; returns every toast text seen on the way.
  // NOTE: a toast hides itself after a few seconds, and a reading of the tree and the OCR that
  // follows can take longer on a busy machine: a toast missed that way never comes back, so this
  // wait alone has a deadline, to fail rather than hang.
  async function waitForToast(wanted, timeoutMs = 60000) {
    const seen = [];
    await waitFor(`the toast ${JSON.stringify(wanted)}`, async () => {
      const [toast] = await find({ id: 'toast' });
      if (!toast?.box || toast.box[2] <= 0) return false;
      const shown = await screenText(toast.box);
      if (shown && seen.at(-1) !== shown) seen.push(shown);
      return shown.includes(wanted);
    }, timeoutMs).catch((error) => {
      throw new Error(`${error.message}; the toasts seen: ${JSON.stringify(seen)}`);
    });
    return seen;
  }

  return { nodes, find, waitForNode, click, answerFirstRun, screenText, waitForScreenText, waitForToast };
}
