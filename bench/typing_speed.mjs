// The typing route's speed: a 2,000-character Turkish note on several lines typed into a GTK text
// field, from F8's release until the field holds all of it (the page's call, the 40 ms wait, the
// chunks and their pauses, the keys lent for ğ ş ı İ, and the field's own work on each key). Runs
// the real shell and service under a private Xvfb; run it inside a private network namespace:
//   unshare -n sh -c 'ip link set lo up && node bench/typing_speed.mjs [runs]'
// KALEMO_OUT picks the build (the release build for figures: ./scripts/build linux, with
// KALEMO_OUT=build/linux/out and KALEMO_BUILD=build/linux-debug for the desktop peer).
import fs from 'node:fs/promises';
import { Desktop, waitFor, waitForRoom, phoneDictation } from '../tests/e2e/desktop.mjs';
import { pageReader } from '../tests/e2e/lib/page.mjs';

const runs = Number(process.argv[2] ?? 1);
const sentence = 'Hasta üç gündür öksürük, ateş ve boğaz ağrısı tarifliyor; İştahı azalmış, ağrı kesici şurup içmiş.';
let lines = '';
while (lines.length < 2000) lines += sentence + '\n';
// The page sends a block without its white space at the ends.
const note = lines.slice(0, 2000).trimEnd();

const desktop = await Desktop.start();
try {
  const fieldFile = `${desktop.home}/field.txt`;
  const hbys = await desktop.peer('textfield', fieldFile);
  const page = pageReader(desktop);
  desktop.startShell();
  await desktop.shellWindow();
  await page.click(await page.waitForNode({ role: 'radio button', name: /^Yazarak/ }));
  await page.answerFirstRun();
  await waitForRoom();
  const rates = [];
  for (let run = 0; run < runs; run++) {
    await desktop.focus(hbys.window);
    await desktop.xdotool('key', 'ctrl+a', 'Delete');
    await waitFor('an empty field', async () => (await fs.readFile(fieldFile, 'utf8')) === '');
    await phoneDictation(note);
    await waitFor('the dictation in the editor', async () => (await page.find({ text: /Hasta üç gündür/ })).length > run);
    await desktop.focus(hbys.window);
    await desktop.xdotool('keydown', 'F8');
    const released = performance.now();
    await desktop.xdotool('keyup', 'F8');
    await waitFor('the whole note in the field', async () => (await fs.readFile(fieldFile, 'utf8')) === note, { timeoutMs: 120000 });
    const seconds = (performance.now() - released) / 1000;
    rates.push(note.length / seconds);
    // The receipt before the field is cleared for the next run: cleared first, it is no delivery.
    await waitFor('the receipt', async () => (await page.find({ role: 'section', text: "✓ HBYS'ye aktarıldı" })).length > run,
      { timeoutMs: 120000 });
    const receipt = (performance.now() - released) / 1000;
    console.log(`run ${run + 1}: ${note.length} characters in ${seconds.toFixed(2)} s, confirmed after ${receipt.toFixed(2)} s`);
  }
  rates.sort((a, b) => a - b);
  console.log(`typing into a GTK text field: median ${Math.round(rates[Math.floor((rates.length - 1) / 2)])} characters per ` +
    `second over ${runs} runs (${note.length} characters, ${note.split('\n').length} lines; from F8's release to the last character)`);
} finally {
  await desktop.stop();
}
