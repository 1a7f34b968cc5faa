// The paste into the HBYS, end to end: phone dictations through the service's simulation, F8
// released over another program's text field, what the page then says, and the clipboard
// afterwards: the physician's own text back, no note left behind, the note of "Kopyala" marked.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { Desktop, waitFor, sleep, serviceAnswers, phoneDictation, servicesOf, isRunning } from './desktop.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

const transferred = { role: 'section', text: "✓ HBYS'ye aktarıldı" };

const clipboardText = () => desktop.clipboard.get();

test('F8 released over a slow program\'s text field pastes the new dictation there once it reads, and gives the clipboard back', async () => {
  const dictation = 'Hasta iki gündür ateş ve öksürük tarifliyor.\nAkciğer sesleri doğal.';
  await desktop.clipboard.set('eski pano');
  // A busy HBYS: it reads the clipboard 1.5 s after Ctrl+V, well after the 700 ms the restore once took.
  const hbys = await desktop.hbysField({ readsAfterMs: 1500 });
  const field = hbys.text;
  const { page, shell, window } = await desktop.startKalemo();
  await phoneDictation(dictation, ['öksürük']);
  await page.waitForNode({ role: 'section', text: /Hasta iki gündür ateş/ });

  // With the program's own window in front F8 only points to the HBYS field: the block stays new.
  await physician.switchTo(window);
  await physician.press('F8');
  await page.waitForToast("HBYS'de ilgili alanı tıklayıp F8'e basın");
  assert.deepEqual(await page.find(transferred), []);

  await physician.switchTo(hbys);
  await physician.press('shift+F8', 'ctrl+F8', 'alt+F8');
  await physician.hold('F8');
  await sleep(800);
  assert.equal(await field(), '', 'nothing may arrive while F8 is held or with modifiers');
  await physician.release('F8');

  await waitFor('the paste', async () => (await field()).length > 0);
  assert.equal(await field(), dictation, 'the late reader gets the note, not the old clipboard');
  await page.waitForNode(transferred);
  await waitFor('the copy record', async () => (await serviceAnswers())?.records?.copies === 1);
  const db = path.join(desktop.home, 'data/com.kalemo.desktop/backend/kalemo.db');
  const { stdout } = await promisify(execFile)('sqlite3', [db, 'SELECT yol FROM copies']);
  assert.equal(stdout.trim(), 'f8');
  await waitFor('the previous clipboard text back', async () => (await clipboardText()) === 'eski pano');
  assert.equal(shell.exit, null);
});

test('from an empty clipboard two transfers leave neither note behind, and "Kopyala" places the note marked secret', async () => {
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  assert.equal(await clipboardText(), null, 'the clipboard starts empty');
  const { page } = await desktop.startKalemo();

  const notes = ['Birinci hasta: tansiyon 130/85.', 'İkinci hasta: boğaz ağrısı.'];
  for (const [index, note] of notes.entries()) {
    await phoneDictation(note);
    await waitFor('the dictation in the editor', async () => (await page.find({ text: new RegExp(note.slice(0, 12)) })).length > 0);
    await physician.switchTo(hbys);
    await physician.press('F8');
    await waitFor(`paste ${index + 1}`, async () => (await field()).includes(note));
    await waitFor(`${index + 1} block(s) transferred`, async () => (await page.find(transferred)).length === index + 1);
  }
  await waitFor('an empty clipboard', async () => (await clipboardText()) === null);
  assert.equal(await desktop.clipboard.targets(), null, 'nobody owns the clipboard');

  await physician.click({ id: 'copyBtn' });
  await waitFor('the note offered, marked secret',
    async () => (await desktop.clipboard.get('x-kde-passwordManagerHint')) === 'secret');
  // Only the program in front is given the note: a reader elsewhere (a clipboard history) gets nothing.
  assert.equal(await clipboardText(), null);
  await physician.switchTo(hbys);
  await physician.press('ctrl+v');
  await waitFor('the physician\'s own paste', async () => (await field()).endsWith(notes.join('\n')));
});

test('F8 over a window that never reads the clipboard says the transfer failed and keeps the block new', async () => {
  await desktop.clipboard.set('eski pano');
  const deaf = await desktop.hbysField({ neverReads: true });
  const { page, shell } = await desktop.startKalemo();
  await phoneDictation('Kontrol muayenesi: yakınması yok.');
  await waitFor('the dictation in the editor', async () => (await page.find({ text: /Kontrol muayenesi/ })).length > 0);

  await physician.switchTo(deaf);
  await physician.press('F8');
  await page.waitForToast('ulaşmadı', { timeoutMs: 20000 });
  assert.deepEqual(await page.find(transferred), []);
  assert.equal(await clipboardText(), 'eski pano');
  assert.equal(await deaf.text(), '');
  assert.equal(shell.exit, null);
});

test('closed with the clipboard\'s restore and an F8 release watch still pending, the program ends cleanly and leaves no note on the clipboard', async () => {
  await desktop.clipboard.set('eski pano');
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  const { page, shell, window } = await desktop.startKalemo();
  await phoneDictation('Son hasta: kontrol önerildi.');
  await waitFor('the dictation in the editor', async () => (await page.find({ text: /Son hasta/ })).length > 0);

  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the paste', async () => (await field()).includes('Son hasta'));
  await page.waitForNode(transferred);
  // F8 held: its release is being watched. The note is in the HBYS, so the close asks nothing.
  await physician.hold('F8');
  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
  await physician.release('F8');
  assert.doesNotMatch(shell.stderr, /AddressSanitizer|LeakSanitizer|runtime error/);
  // X11 keeps no text of a program that has ended (no clipboard manager here): only the note matters.
  assert.doesNotMatch((await clipboardText()) ?? '', /Son hasta/);
});

// Logout and shutdown end programs with SIGTERM: the ordinary shut-down runs while the physician's
// own text is still due back (700 ms after the HBYS read the note), so the note is not left behind,
// the physician's text is what the desktop's clipboard manager keeps once the program has ended,
// and the service ends with the program.
test('the end of the session while the physician\'s text waits to come back ends the program the ordinary way', async () => {
  const manager = await desktop.clipboardManager();
  await desktop.clipboard.set('eski pano');
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  const { page, shell } = await desktop.startKalemo();
  const [service] = await servicesOf(shell.child.pid);
  await phoneDictation('Baş ağrısı iki gündür, bulantı yok.');
  await waitFor('the dictation in the editor', async () => (await page.find({ text: /Baş ağrısı iki gündür/ })).length > 0);

  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the paste', async () => (await field()).includes('Baş ağrısı iki gündür'));
  shell.child.kill('SIGTERM');
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  assert.doesNotMatch(shell.stderr, /AddressSanitizer|runtime error/);
  // The program waits for the manager's answer before it ends: the manager already holds what it
  // kept (with nothing kept, the clipboard of an ended program is empty), and has said so.
  assert.equal(await clipboardText(), 'eski pano');
  await waitFor('the clipboard manager\'s word', () => /\nsaved .*\n/.test(manager.stdout) || manager.exit);
  assert.equal(manager.stdout, 'ready\nsaved "eski pano"\n', 'the manager keeps the physician\'s text, never the note');
  await waitFor('the service to be gone', async () => !(await isRunning(service.pid)));
});
