// Reminder engine speed on a 100 KB note, measured in Chromium (the engine of the physicians' web view).
// Prints medians; never fails on a time. Usage: node bench/suggestions.mjs [runs]
import fs from 'node:fs';
import { chromium } from 'playwright-core';

const runs = Number(process.argv[2] || 31);
const source = fs.readFileSync(new URL('../src/suggestions.js', import.meta.url), 'utf8');
const TARGET = 100 * 1024;

// An ordinary note: dictations with findings, some negated, some matching rules.
const dictations = [
  'Hasta 45 yaşında erkek, iki gündür karın ağrısı ve bulantı tarif ediyor. Ateş 38,4 derece. ',
  'Fizik muayenede sağ alt kadranda hassasiyet mevcut, defans yok, rebound negatif. ',
  'Göğüs ağrısı tariflemiyor. Nefes darlığı yok. Öksürük ve balgam yok. ',
  'Bilinç açık, koopere, oryante. Tansiyon 120/80, nabız 88, solunum sayısı 16. ',
  'Özgeçmişinde hipertansiyon ve diyabet mevcut. Düzenli ilaç kullanıyor. ',
  'Bel ağrısı var, idrar kaçırma tariflemiyor, eyer tarzı anestezi yok. ',
  'Hemogram, biyokimya ve tam idrar tahlili istendi. Kontrole çağrıldı. ',
];
// The costly case: every keyword present many times, each occurrence negated, so every search runs
// to the end of the note.
const negatedEverywhere = (rules) => rules.flatMap((r) => r.kosullar.flat()).map((k) => `${k} yok. `).join('');

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  await page.addScriptTag({ content: source });
  const rules = await page.evaluate(() => KLINIK_ONERI_KURALLARI);
  const notes = {
    'ordinary note': dictations.join(''),
    'every keyword negated': negatedEverywhere(rules),
  };
  console.log(`getClinicalSuggestions, ${runs} runs each, note of ${TARGET} characters`);
  for (const [name, unit] of Object.entries(notes)) {
    const text = unit.repeat(Math.ceil(TARGET / unit.length)).slice(0, TARGET);
    const figures = await page.evaluate(({ text, runs }) => {
      const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
      // The page's clock is coarse (0.1 ms), so each sample repeats the call until it lasts ~5 ms.
      const timeOf = (fn) => {
        let reps = 1;
        for (let t0 = performance.now(); performance.now() - t0 < 5; reps++) fn();
        const times = [];
        for (let i = 0; i < runs; i++) {
          const t0 = performance.now();
          for (let r = 0; r < reps; r++) fn();
          times.push((performance.now() - t0) / reps);
        }
        return median(times);
      };
      let found = 0;
      const engine = timeOf(() => { found = getClinicalSuggestions(text, 'serbest').length; });
      const lowerOnly = timeOf(() => text.toLocaleLowerCase('tr-TR'));
      return { engine, lowerOnly, found };
    }, { text, runs });
    console.log(`${name.padEnd(24)} median ${figures.engine.toFixed(2)} ms` +
      `  (Turkish lower-casing alone ${figures.lowerOnly.toFixed(2)} ms, ratio ${(figures.engine / figures.lowerOnly).toFixed(1)})` +
      `  reminders ${figures.found}`);
  }
} finally {
  await browser.close();
}
