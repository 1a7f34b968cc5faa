// The note outlives what would otherwise end it in the real program: the window manager's close asks
// first while a dictation has not reached the HBYS, and a killed web process brings the page back
// with the note, which F8 then still pastes.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor, isRunning, phoneDictation } from './desktop.mjs';
import { processes } from '../lib/processes.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

const cancelButton = { role: 'push button', name: 'Vazgeç' };

// The program with one phone dictation in its note, not yet transferred.
async function kalemoWithDictation(text) {
  const { page, shell, window } = await desktop.startKalemo();
  await phoneDictation(text);
  await page.waitForNode({ role: 'section', text: new RegExp(text) });
  return { page, shell, window };
}

// The web view's own process, a child of the shell.
function webProcessOf(parentPid) {
  return processes().find((p) => p.ppid === parentPid && p.name.startsWith('WebKitWebProces'))?.pid ?? null;
}

test('the window manager\'s close with a dictation not yet in the HBYS asks first; "Vazgeç" keeps the program', async () => {
  const { page, shell, window } = await kalemoWithDictation('Kapatmadan önce aktarılmamış not.');
  await desktop.close(window);
  await page.waitForNode(cancelButton);
  // "Vazgeç" has the focus: Enter keeps the program and its window.
  await physician.switchTo(window);
  await physician.press('Return');
  await waitFor('the question to go', () => page.gone(cancelButton));

  // Asked again, the program asks again: it is still there, with its page, after "Vazgeç" was
  // handled. Then the physician closes: Tab to "Kapat", then Enter.
  await desktop.close(window);
  await waitFor('the question again', async () => shell.exit ?? (await page.find(cancelButton)).some((n) => n.box?.[2] > 0));
  assert.equal(shell.exit, null);
  assert.equal(await desktop.shellWindow(), window);
  await physician.switchTo(window);
  await physician.press('Tab', 'Return');
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
});

test('a killed web process brings the page and the note back', async () => {
  const dictation = 'Çökmeden önce yazılan not.';
  const hbys = await desktop.hbysField();
  const { page, shell, window } = await kalemoWithDictation(dictation);
  // The page mirrors its note to the shell once the note has been still for a moment. Its timers run
  // in order, so a toast asked for after the dictation arrived goes after that: F8 over its own
  // window gives one.
  await physician.switchTo(window);
  await physician.press('F8');
  await page.waitForLive(['liveToast'], "HBYS'de ilgili alanı tıklayıp F8'e basın");
  await waitFor('the toast to go', () => page.gone({ id: 'toast' }));

  const webProcess = await waitFor('the web process', () => webProcessOf(shell.child.pid));
  process.kill(webProcess, 'SIGKILL');
  await waitFor('the shell to notice', () => shell.stderr.includes('Kalemo sayfasinin sureci sona erdi'));
  await waitFor('a new web process', async () => {
    const next = await webProcessOf(shell.child.pid);
    return next && next !== webProcess && await isRunning(next);
  });

  // The reloaded page offers the note back; "Notu geri getir" has the focus.
  await page.waitForNode(cancelButton);
  await physician.switchTo(window);
  await physician.press('Return');
  await page.waitForNode({ role: 'section', text: new RegExp(dictation) });

  // The note is whole again: F8 over the HBYS field still pastes the dictation.
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the paste', async () => (await hbys.text()).includes(dictation));
  assert.equal(shell.exit, null);
});
