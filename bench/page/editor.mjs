#!/usr/bin/env node
// Editor figures in Chromium with 1,000 dictation blocks of about 300 characters: appending one
// more dictation with 20 listed words (at the end, and after an edit in the middle of the note,
// which makes the reminders read the whole note again), one input event, Copy and F8. The same
// block added by hand shows what the browser's layout alone takes.
// Copy and F8 are timed on the page with the clipboard and the service answering at once, so the
// figure is the page's own work; the browser's clipboard write of the same text is printed apart.
// Prints the median and the fastest run: on a busy machine the median also holds the time spent
// waiting for a processor.
import { startBrowser } from '../../tests/page/harness.mjs';

const RUNS = 25;
const h = await startBrowser();
try {
  const p = await h.page({ after() {} });
  p.service.json('POST', '/api/copy/', {}).down();
  await p.load();
  const figures = await p.eval(`(async () => {
    const words = ['ateş', 'öksürük', 'ağrı', 'taşikardi', 'tansiyon', 'nabız', 'bilinç', 'göğüs', 'karın', 'bulantı'];
    const sentence = 'Hasta ateş ve öksürük şikayetiyle başvurdu, göğüs ağrısı tarif etmiyor. Tansiyon 120/80, nabız 88. ';
    const text = sentence.repeat(3);
    for (let i = 0; i < 1000; i++) appendTranscript(text, words.slice(0, 5), words.slice(5, 8), 'Telefon');
    const listed = words.concat(words.map((w) => w + 'lar'));
    const now = window.__realNow;
    const time = (fn) => { const t0 = now(); fn(); return now() - t0; };
    const timeAsync = async (fn) => { const t0 = now(); await fn(); return now() - t0; };
    const figures = { append: [], floor: [], middle: [], input: [], copy: [], f8: [] };
    const add = () => { appendTranscript(text, listed.slice(0, 10), listed.slice(10, 20), 'Telefon'); el.transcriptText.offsetHeight; };

    const clipboardWrite = navigator.clipboard.writeText.bind(navigator.clipboard);
    figures.clipboard = [await timeAsync(() => clipboardWrite(renderedText()))];
    navigator.clipboard.writeText = () => Promise.resolve();
    window.fetch = () => Promise.resolve(new Response('{}'));
    figures.f8All = [await timeAsync(() => transferToHbys(false))];

    for (let i = 0; i < ${RUNS}; i++) {
      figures.append.push(time(add));
      // The floor under the append: the browser's own layout of the same block, added by hand.
      const copy = transcriptBlocks().at(-1).cloneNode(true);
      figures.floor.push(time(() => { el.transcriptText.append(copy); el.transcriptText.offsetHeight; }));
      copy.remove();
      el.transcriptText.offsetHeight;
      figures.input.push(time(() => { el.transcriptText.dispatchEvent(new InputEvent('input', { bubbles: true })); el.transcriptText.offsetHeight; }));
      figures.f8.push(await timeAsync(() => transferToHbys(false)));
      figures.copy.push(await timeAsync(copyToClipboard));
      const middle = transcriptBlocks()[500].firstChild;
      middle.data = middle.data.replace(/ $|$/, (end) => (end ? '' : ' '));
      figures.middle.push(time(add));
    }
    figures.blocks = [transcriptBlocks().length];
    figures.chars = [el.transcriptText.textContent.length];
    return figures;
  })()`);
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const line = (what, xs, aim) => console.log(`${what}: median ${median(xs).toFixed(2)} ms, fastest ${Math.min(...xs).toFixed(2)} ms` +
    (aim ? ` (aim < ${aim} ms)` : ''));
  console.log(`blocks ${figures.blocks[0]}, characters ${figures.chars[0]}`);
  line('append one dictation (20 listed words)', figures.append, 2);
  line("the browser's layout of such a block alone", figures.floor);
  line('append after an edit in the middle of the note', figures.middle);
  line('one input event', figures.input, 2);
  line('Copy', figures.copy, 20);
  line('F8 with one new block', figures.f8);
  line('F8 of the whole note (once)', figures.f8All);
  line("the browser's clipboard write of the whole note (once, not part of Copy above)", figures.clipboard);
} finally {
  await h.close();
}
