// Another account on the same computer: a program of theirs that takes the service's port the
// moment the service dies, and a runtime folder that they can write to.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { Desktop, ROOT, waitFor, sleep, servicesOf, phoneDictation } from './desktop.mjs';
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
  const { physician } = desktop;
  const hbys = await desktop.hbysField();
  const { page, shell } = await desktop.startKalemo({ env: mic.env });
  await phoneDictation('Hasta: sol kulak ağrısı, üç gündür.');
  await page.waitForNode({ role: 'section', text: /sol kulak ağrısı/ });
  await page.waitForNode({ id: 'micBtn', name: 'Konuş', states: 'enabled' });
  const [service] = await servicesOf(shell.child.pid);

  // A recording is running over the HBYS when the service dies and the other account takes its port.
  await physician.switchTo(hbys);
  await physician.press('F9');
  const impostor = startImpostor(account);
  await sleep(2000);
  process.kill(service.pid, 'SIGKILL');
  const bound = await impostor.bound();
  assert.equal(bound, true, String(bound));
  await physician.press('F9', 'F8');
  await waitFor('the paste', async () => (await hbys.text()).includes('sol kulak ağrısı'));

  await waitFor('the port named as another program\'s', () => shell.stderr.includes('baska bir programin elinde'));
  // Nothing to wait for: a time in which every loop of the page would have asked several times.
  await sleep(8000);
  assert.deepEqual(impostor.requests(), []);
  assert.equal(shell.exit, null, shell.stderr);
});

// With a runtime folder that other accounts can write to, another account could hold the lock (the
// program would end at once, without a word) and see every start on its socket.
test('a runtime folder other accounts can write to is refused: the program runs from its own folder and says so', async (t) => {
  const account = await otherAccount();
  if (!account) return t.skip('a second account needs root');
  const shared = await fs.mkdtemp(path.join(os.tmpdir(), 'kalemo-shared-run-'));
  try {
    await fs.chmod(shared, 0o1777);
    const holder = runAs(account, 'sh', ['-c', 'exec 9>kalemo-desktop.lock && flock -n 9 && echo held && exec sleep 600'],
      { cwd: shared });
    desktop.children.push(holder);
    await waitFor('the other account to hold the lock', () => holder.stdout.includes('held') ||
      (holder.child.exitCode !== null && new Error(holder.stderr)));

    const env = { XDG_RUNTIME_DIR: shared };
    const { shell, window } = await desktop.startKalemo({ env, firstRun: false, room: false });
    const fallback = path.join(desktop.home, 'cache', 'kalemo-desktop-run');
    assert.match(shell.stderr, new RegExp(`^Kalemo: calisma klasoru ${shared} yalnizca bu kullanicinin degil; ${fallback} kullaniliyor$`, 'm'));
    // A second start finds the first in the same private folder.
    const second = desktop.startShell({ env });
    assert.deepEqual(await second.exited, { code: 0, signal: null }, second.stderr);
    assert.equal(shell.exit, null, shell.stderr);

    await desktop.close(window);
    assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  } finally {
    await fs.rm(shared, { recursive: true, force: true });
  }
});
