// The note outlives what would otherwise end it in the real program: the window manager's close asks
// first while a dictation has not reached the HBYS, and a killed web process brings the page back
// with the note, which F8 then still pastes.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, SERVICE, waitFor, sleep, serviceAnswers, isRunning } from './desktop.mjs';
import { pageReader } from './lib/page.mjs';

let desktop;
beforeEach(async () => { desktop = await Desktop.start(); });
afterEach(async () => { await desktop.stop(); });

const cancelButton = { role: 'push button', name: 'Vazgeç' };

// The program with one phone dictation in its note, not yet transferred.
async function kalemoWithDictation(text) {
  const page = pageReader(desktop);
  const shell = desktop.startShell();
  const window = await desktop.shellWindow();
  await page.answerFirstRun();
  await waitFor('the page in a room', async () => {
    const state = await serviceAnswers();
    return state?.room_code && state.clients > 0;
  });
  const sent = await fetch(`${SERVICE}/sim/transcript/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, uncertain_words: [], llm_changed: [] }),
  });
  assert.equal(sent.status, 200, await sent.text());
  await page.waitForNode({ role: 'section', text: new RegExp(text) });
  return { page, shell, window };
}

async function key(name) {
  await desktop.xdotool('key', '--clearmodifiers', name);
  await sleep(300);
}

// The web view's own process, a child of the shell.
async function webProcessOf(parentPid) {
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await fs.readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) === parentPid && name.startsWith('WebKitWebProces')) return Number(entry);
  }
  return null;
}

test('the window manager\'s close with a dictation not yet in the HBYS asks first; "Vazgeç" keeps the program', async () => {
  const { page, shell, window } = await kalemoWithDictation('Kapatmadan önce aktarılmamış not.');
  await desktop.close(window);
  await page.waitForNode(cancelButton, 15000);
  // "Vazgeç" has the focus: Enter keeps the program and its window.
  await desktop.focus(window);
  await key('Return');
  await waitFor('the question to go', async () => !(await page.find(cancelButton)).some((n) => n.box?.[2] > 0), 10000);
  await sleep(1000);
  assert.equal(shell.exit, null);
  assert.equal(await desktop.shellWindow(), window);

  // Asked again, the physician closes: Tab to "Kapat", then Enter.
  await desktop.close(window);
  await page.waitForNode(cancelButton, 15000);
  await desktop.focus(window);
  await key('Tab');
  await key('Return');
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
});

test('a killed web process brings the page and the note back', async () => {
  const dictation = 'Çökmeden önce yazılan not.';
  const fieldFile = path.join(desktop.home, 'field.txt');
  const hbys = await desktop.peer('textfield', fieldFile);
  const { page, shell, window } = await kalemoWithDictation(dictation);
  await sleep(1500);  // the page mirrors its note to the shell once it has been still for a moment

  const webProcess = await waitFor('the web process', () => webProcessOf(shell.child.pid), 10000);
  process.kill(webProcess, 'SIGKILL');
  await waitFor('the shell to notice', () => shell.stderr.includes('Kalemo sayfasinin sureci sona erdi'), 10000);
  await waitFor('a new web process', async () => {
    const next = await webProcessOf(shell.child.pid);
    return next && next !== webProcess && await isRunning(next);
  }, 30000);

  // The reloaded page offers the note back; "Notu geri getir" has the focus.
  await page.waitForNode(cancelButton, 30000);
  await desktop.focus(window);
  await key('Return');
  await page.waitForNode({ role: 'section', text: new RegExp(dictation) }, 15000);

  // The note is whole again: F8 over the HBYS field still pastes the dictation.
  await desktop.focus(hbys.window);
  await key('F8');
  await waitFor('the paste', async () => (await fs.readFile(fieldFile, 'utf8').catch(() => '')).includes(dictation), 15000);
  assert.equal(shell.exit, null);
});
