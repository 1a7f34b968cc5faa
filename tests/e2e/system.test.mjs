// The shell's work with the system, end to end: the service it starts and ends, and a global key
// held by another program.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, OUT, waitFor, servicesOf, isRunning, serviceAnswers } from './desktop.mjs';

let desktop;
beforeEach(async () => { desktop = await Desktop.start(); });
afterEach(async () => { await desktop.stop(); });

test('the service runs with the shell\'s pid and is gone right after the window closes', async () => {
  const { shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  const [service] = await waitFor('the service', async () => {
    const found = await servicesOf(shell.child.pid);
    return found.length ? found : null;
  });
  assert.equal(service.env.KALEMO_PARENT_PID, String(shell.child.pid));
  await waitFor('the service to answer', serviceAnswers);

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null });
  await waitFor('the service to be gone', async () => !(await isRunning(service.pid)));
  assert.equal(shell.stderr.includes('baslatilamadi'), false, shell.stderr);
});

test('a missing service folder gives one line on standard error and a working window', async () => {
  const folder = path.join(desktop.home, 'kalemo');
  await fs.mkdir(folder);
  const exe = path.join(folder, 'kalemo-desktop');
  await fs.copyFile(path.join(OUT, 'kalemo-desktop'), exe);
  await fs.chmod(exe, 0o755);

  const { shell, window } = await desktop.startKalemo({ exe, firstRun: false, room: false });
  const line = `Kalemo backend baslatilamadi (${folder}/backend/kalemo-backend): No such file or directory (os error 2)\n`;
  await waitFor('the line', () => shell.stderr.includes(line));
  assert.equal(shell.stderr.split(line).length, 2, shell.stderr);
  assert.deepEqual(await servicesOf(shell.child.pid), []);

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
});

test('F8 held by another program: one line, the page says so, and F9 still works', async () => {
  await desktop.grabKey('F8');
  const { page, shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  await waitFor('the F8 line', () => /^F8 kisayolu alinamadi: BadAccess.*\n/m.test(shell.stderr));
  // The notice comes while the first-run dialog is open, and WebKitGTK keeps everything outside the
  // dialog from assistive technology: the page reads it again once the dialog is answered.
  await page.answerFirstRun();
  await page.waitForToast('F8 başka bir program tarafından kullanılıyor; Kopyala ile aktarın.');
  assert.equal(shell.exit, null, 'the shell ended: ' + shell.stderr);
  assert.equal(shell.stderr.match(/kisayolu alinamadi/g).length, 1, shell.stderr);

  // F9 reaches the page, which asks for the microphone; this desktop has none.
  await desktop.physician.press('F9');
  await page.waitForToast('Mikrofon bulunamadı. Kulaklık ya da mikrofon takılı mı?');

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
});
