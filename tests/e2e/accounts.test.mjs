// Another account on the same computer: a program of theirs that takes the service's port the
// moment the service dies.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, ROOT, waitFor, sleep, servicesOf, waitForRoom, phoneDictation } from './desktop.mjs';
import { pageReader } from './lib/page.mjs';
import { VirtualMicrophone } from './lib/microphone.mjs';
import { otherAccount, runAs } from './lib/account.mjs';

let desktop;
let mic;
beforeEach(async () => {
  desktop = await Desktop.start();
  mic = await VirtualMicrophone.start(desktop);
});
afterEach(async () => {
  await desktop.stop();
  await mic.stop();
});

// The other account's program, trying to take the port until it holds it.
function startImpostor(account) {
  const impostor = runAs(account, process.execPath, [path.join(ROOT, 'tests/e2e/support/impostor.mjs')]);
  desktop.children.push(impostor);
  impostor.requests = () => impostor.stdout.split('\n').filter((line) => line.startsWith('{')).map((line) => JSON.parse(line));
  impostor.bound = () => waitFor('the other account on the port', () => impostor.stdout.startsWith('bound\n') ||
    (impostor.child.exitCode !== null && new Error(impostor.stderr)));
  return impostor;
}

test('another account that takes the port the moment the service dies gets nothing from F8 or a recording', async (t) => {
  const account = await otherAccount();
  if (!account) return t.skip('a second account needs root');
  const fieldFile = path.join(desktop.home, 'field.txt');
  const field = () => fs.readFile(fieldFile, 'utf8').catch(() => '');
  const hbys = await desktop.peer('textfield', fieldFile);
  const page = pageReader(desktop);
  const shell = desktop.startShell({ env: mic.env });
  await desktop.shellWindow();
  await page.answerFirstRun();
  await waitForRoom();
  await phoneDictation('Hasta: sol kulak ağrısı, üç gündür.');
  await page.waitForNode({ role: 'section', text: /sol kulak ağrısı/ });
  await page.waitForNode({ id: 'micBtn', name: 'Konuş', states: 'enabled' });
  const [service] = await servicesOf(shell.child.pid);

  // A recording is running over the HBYS when the service dies and the other account takes its port.
  await desktop.focus(hbys.window);
  await desktop.xdotool('key', 'F9');
  const impostor = startImpostor(account);
  await sleep(2000);
  process.kill(service.pid, 'SIGKILL');
  const bound = await impostor.bound();
  assert.equal(bound, true, String(bound));
  await desktop.xdotool('key', 'F9');
  await desktop.xdotool('key', 'F8');
  await waitFor('the paste', async () => (await field()).includes('sol kulak ağrısı'));

  await waitFor('the port named as another program\'s', () => shell.stderr.includes('baska bir programin elinde'));
  // Nothing to wait for: a time in which every loop of the page would have asked several times.
  await sleep(8000);
  assert.deepEqual(impostor.requests(), []);
  assert.equal(shell.exit, null, shell.stderr);
});
