#!/usr/bin/env node
// Editor figures in Chromium with 1,000 dictation blocks of about 300 characters: appending one
// more dictation with 20 listed words, handling one input event, and Copy. Prints medians.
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
    const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
    const time = (fn) => { const t0 = window.__realNow(); fn(); return window.__realNow() - t0; };
    const realNow = window.__realNow;
    const append = [], input = [], copy = [];
    for (let i = 0; i < ${RUNS}; i++) {
      append.push(time(() => { appendTranscript(text, listed.slice(0, 10), listed.slice(10, 20), 'Telefon'); el.transcriptText.offsetHeight; }));
      input.push(time(() => { el.transcriptText.dispatchEvent(new InputEvent('input', { bubbles: true })); el.transcriptText.offsetHeight; }));
      const t0 = realNow();
      await copyToClipboard();
      copy.push(realNow() - t0);
    }
    return { blocks: transcriptBlocks().length, chars: el.transcriptText.textContent.length,
      append: median(append), input: median(input), copy: median(copy) };
  })()`);
  console.log(`blocks ${figures.blocks}, characters ${figures.chars}`);
  console.log(`append one dictation (20 listed words): median ${figures.append.toFixed(2)} ms (aim < 2 ms)`);
  console.log(`one input event: median ${figures.input.toFixed(2)} ms (aim < 2 ms)`);
  console.log(`Copy: median ${figures.copy.toFixed(2)} ms (aim < 20 ms)`);
} finally {
  await h.close();
}
