// The paste into the HBYS, end to end: a phone dictation through the service's simulation, F8
// released over another program's text field, and the clipboard afterwards.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { Desktop, waitFor, sleep, serviceAnswers, waitForRoom, phoneDictation } from './desktop.mjs';
import { pageReader } from './lib/page.mjs';

let desktop;
beforeEach(async () => { desktop = await Desktop.start(); });
afterEach(async () => { await desktop.stop(); });

test('F8 released over another program\'s text field pastes the new dictation there and gives the clipboard back', async () => {
  const dictation = 'Hasta iki gündür ateş ve öksürük tarifliyor.\nAkciğer sesleri doğal.';
  const fieldFile = path.join(desktop.home, 'field.txt');
  const field = () => fs.readFile(fieldFile, 'utf8').catch(() => '');
  await desktop.peer('clipboard-set', 'eski pano');
  const hbys = await desktop.peer('textfield', fieldFile);
  const page = pageReader(desktop);
  const shell = desktop.startShell();
  const window = await desktop.shellWindow();
  await page.answerFirstRun();
  const transferred = { role: 'section', text: "✓ HBYS'ye aktarıldı" };
  await waitForRoom();
  await phoneDictation(dictation, ['öksürük']);
  await page.waitForNode({ role: 'section', text: /Hasta iki gündür ateş/ });

  // With the program's own window in front F8 only points to the HBYS field: the block stays new.
  await desktop.focus(window);
  await desktop.xdotool('key', 'F8');
  await page.waitForToast("HBYS'de ilgili alanı tıklayıp F8'e basın");
  assert.deepEqual(await page.find(transferred), []);

  await desktop.focus(hbys.window);
  for (const combination of ['shift+F8', 'ctrl+F8', 'alt+F8']) await desktop.xdotool('key', combination);
  await desktop.xdotool('keydown', 'F8');
  await sleep(800);
  assert.equal(await field(), '', 'nothing may arrive while F8 is held or with modifiers');
  await desktop.xdotool('keyup', 'F8');

  await waitFor('the paste', async () => (await field()).includes(dictation));
  await page.waitForNode(transferred);
  await waitFor('the copy record', async () => (await serviceAnswers())?.records?.copies === 1);
  const db = path.join(desktop.home, 'data/com.kalemo.desktop/backend/kalemo.db');
  const { stdout } = await promisify(execFile)('sqlite3', [db, 'SELECT yol FROM copies']);
  assert.equal(stdout.trim(), 'f8');
  await waitFor('the previous clipboard text back', async () => (await desktop.peerOutput('clipboard-get')) === 'eski pano');
  assert.equal(shell.exit, null);
});
