// What the shell's page shows, read as a person or a screen reader would, without any hook inside
// the program:
// - the accessibility tree of the running program (AT-SPI, through support/page_reader.py): each
//   node's role, name, text and place on the screen, to find controls and press them where they
//   really are, to read the editor and its generated labels, and to hear what a screen reader
//   hears of toasts, banners, reminders and the connection pill (the page's live regions);
// - the pixels of a node's box read back by OCR (tesseract), for the time the web view's
//   accessibility connection is gone (WebKitGTK may drop it while it records the microphone).
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { waitFor, sleep } from '../../lib/poll.mjs';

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

  // True once a reading of the page (one that reached its document) shows no node for `query` on
  // the screen; a reading that failed shows nothing and proves nothing.
  async function gone(query) {
    const all = await nodes();
    return all.some((n) => n.role === 'document web') && !all.some((n) => matches(n, query) && n.box?.[2] > 0);
  }

  // The text of the node with element id `id` and of everything inside it, as a screen reader reads
  // a live region; null while the tree has no such node. WebKitGTK puts an object replacement
  // character where a child node stands in its parent's text.
  async function textOf(id) {
    const all = await nodes();
    const at = all.findIndex((n) => n.id === id);
    if (at < 0) return null;
    // A node without text of its own (the connection pill) is read by its name.
    const parts = [all[at].text ?? all[at].name];
    for (let i = at + 1; i < all.length && all[i].depth > all[at].depth; i++) parts.push(all[i].text ?? '');
    return parts.join(' ').replace(/\uFFFC/g, ' ').replace(/\s+/g, ' ').trim();
  }

  // Waits until one of the live regions `ids` holds `wanted` (text or RegExp); returns every text
  // they were heard to hold on the way.
  async function waitForLive(ids, wanted, { timeoutMs } = {}) {
    const seen = [];
    const holds = (text) => (wanted instanceof RegExp ? wanted.test(text) : text.includes(wanted));
    await waitFor(`${ids.join(' or ')} to say ${JSON.stringify(String(wanted))}`, async () => {
      for (const id of ids) {
        const text = await textOf(id);
        if (text && seen.at(-1) !== text) seen.push(text);
        if (text && holds(text)) return true;
      }
      return false;
    }, { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}; heard: ${JSON.stringify(seen)}`);
    });
    return seen;
  }

  // A toast as a screen reader hears it: polite, or at once for a failure. Its words stay in the live
  // region after the toast has gone, until the next toast, so a slow reading still finds them.
  const waitForToast = (wanted, options) => waitForLive(['liveToast', 'liveAlert'], wanted, options);
  const waitForBanner = (wanted, options) => waitForLive(['liveBanner'], wanted, options);

  async function waitForNode(query, { timeoutMs } = {}) {
    const described = Object.entries(query).map(([key, value]) => `${key} ${value}`).join(', ');
    return waitFor(`a node with ${described}`,
      async () => (await find(query)).find((n) => n.box && n.box[2] > 0) ?? null, { timeoutMs });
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
    await waitFor('the first-run dialog to close', () => gone({ role: 'push button', name: 'Kaydet' }));
  }

  // The text drawn inside `box` ([x, y, width, height] on the screen), by OCR of a screenshot.
  let shots = 0;
  async function screenText(box, { lines = 'block' } = {}) {
    const [x, y, width, height] = box;
    const image = path.join(desktop.home, `screen-${++shots}.png`);
    await run('import', ['-display', desktop.display, '-window', 'root', '-crop', `${width}x${height}+${x}+${y}`,
      '-colorspace', 'Gray', '-negate', '-resize', '300%', image]);
    const { stdout } = await run('tesseract', [image, '-', '-l', 'tur', '--psm', lines === 'line' ? '7' : '6'],
      { env: { ...process.env, OMP_THREAD_LIMIT: '1' } });
    return stdout.replace(/\s+/g, ' ').trim();
  }

  async function waitForScreenText(box, wanted, { lines = 'block', timeoutMs } = {}) {
    let shown = '';
    return waitFor(`the screen to show ${wanted}`, async () => {
      shown = await screenText(box, { lines });
      return (wanted instanceof RegExp ? wanted.test(shown) : shown.includes(wanted)) && shown;
    }, { timeoutMs }).catch((error) => {
      throw new Error(`${error.message}; it shows ${JSON.stringify(shown)}`);
    });
  }

  return {
    nodes, find, gone, waitForNode, click, answerFirstRun, textOf, waitForLive, waitForToast, waitForBanner, screenText,
    waitForScreenText,
  };
}
