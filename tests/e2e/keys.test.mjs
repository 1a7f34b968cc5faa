// The chosen keys in the real program: the transfer key chosen in the settings by pressing it,
// F8 reaching the HBYS again and the new key transferring, the choice kept for the next start;
// and the dictation key held to talk, with the virtual microphone.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, waitFor, sleep, phoneDictation } from './desktop.mjs';
import { VirtualMicrophone } from './lib/microphone.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

const settingsFile = () => path.join(desktop.home, 'config/com.kalemo.desktop/ayarlar.json');

test('the transfer key chosen by pressing it: F8 reaches the HBYS again, the new key transfers, and the choice outlives a restart', async () => {
  const dictation = 'Hasta iki gündür ateş tarifliyor.';
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  let { shell, window, page } = await desktop.startKalemo();

  await physician.switchTo(window);
  await physician.click('Ayarlar (pilot kodu, paylaşım)');
  await physician.click("HBYS'ye aktarma tuşu: F8");
  await page.waitForNode({ role: 'push button', name: 'Bir tuşa basın…' });
  await physician.press('F10');
  await page.waitForLive(['keyStatus'], "HBYS'ye aktarma tuşu: F10");
  await physician.click('Kaydet');

  await phoneDictation(dictation, []);
  await page.waitForNode({ role: 'section', text: /Hasta iki gündür ateş/ });
  // F8 is the HBYS's own key again: it arrives there, and nothing is transferred.
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('F8 in the HBYS', () => hbys.output().includes('key F8'));
  await sleep(500);
  assert.equal(await field(), '');
  await physician.press('F10');
  await waitFor('the transfer by F10', async () => (await field()) === dictation);
  assert.equal(hbys.output().includes('key F10'), false, 'the new key is the program\'s alone');

  const kept = await fs.stat(settingsFile());
  assert.equal(kept.mode & 0o777, 0o600);
  assert.equal(JSON.parse(await fs.readFile(settingsFile(), 'utf8')).aktarma_tusu, 'F10');

  // The next start takes F10 and leaves F8 alone.
  shell.child.kill('SIGTERM');
  await waitFor('the program to end', () => shell.exit !== null);
  ({ shell, window } = await desktop.startKalemo({ firstRun: false }));
  await physician.switchTo(hbys);
  const before = hbys.output().split('key F8').length;
  await physician.press('F8');
  await waitFor('F8 in the HBYS after the restart', () => hbys.output().split('key F8').length > before);
  assert.doesNotMatch(shell.stderr, /kisayolu alinamadi/);
});

test('held to talk: the dictation key held over another program records until it is let go, and a short press records nothing', async () => {
  const mic = await VirtualMicrophone.start(desktop);
  try {
    await fs.mkdir(path.dirname(settingsFile()), { recursive: true, mode: 0o700 });
    await fs.writeFile(settingsFile(), JSON.stringify({ dikte_kipi: 'basili-tut' }), { mode: 0o600 });
    const hbys = await desktop.hbysField();
    const { shell, page } = await desktop.startKalemo({ env: mic.env, room: false });
    const micButton = await page.waitForNode({ id: 'micBtn', name: 'Konuş', states: 'enabled' });

    // A short press: the recording it started is given up, nothing is sent.
    await physician.switchTo(hbys);
    await physician.hold('F9');
    await sleep(150);
    await physician.release('F9');
    await page.waitForScreenText(micButton.box, 'Konuş', { lines: 'line' });
    await sleep(1000);
    assert.equal(shell.stderr.match(/POST \/api\/mikrofon\//g), null, shell.stderr);

    // Held: the button's clock runs while the key is down; let go, the recording is sent.
    await physician.hold('F9');
    await page.waitForScreenText(micButton.box, /(0:0[5-9]|0:[1-5]\d)\W+Durdur/, { lines: 'line' });
    await physician.release('F9');
    await waitFor('the recording sent', () => /POST \/api\/mikrofon\/ 200/.test(shell.stderr));
    assert.equal(shell.stderr.match(/POST \/api\/mikrofon\/ 200/g).length, 1, shell.stderr);
  } finally {
    await mic.stop();
  }
});

test('the institution\'s policy fixes the transfer key: it transfers, F8 is the HBYS\'s again, and the settings show it fixed', async () => {
  const policy = path.join(desktop.home, 'policy.conf');
  await fs.writeFile(policy, 'TransferKey=ctrl+F10\n');
  const dictation = 'Kurumun tuşuyla aktarılan dikte.';
  const hbys = await desktop.hbysField();
  const { page, window } = await desktop.startKalemo({ env: { KALEMO_POLICY_FILE: policy } });

  await physician.switchTo(window);
  await physician.click('Ayarlar (pilot kodu, paylaşım)');
  const fixed = await page.waitForNode({ role: 'push button', name: "HBYS'ye aktarma tuşu: Ctrl+F10, kurumunuz belirledi" });
  assert.equal(fixed.states.includes('enabled'), false, 'a key the institution fixes cannot be chosen again');
  await physician.click('Kaydet');

  await phoneDictation(dictation, []);
  await page.waitForNode({ role: 'section', text: /Kurumun tuşuyla/ });
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('F8 in the HBYS', () => hbys.output().includes('key F8'));
  await physician.press('ctrl+F10');
  await waitFor('the transfer by the institution\'s key', async () => (await hbys.text()) === dictation);
});
