// The support bundle after a working session: dictations from the phone, one transferred with F8
// into another program's field, then "Destek paketi" in the settings. The archive lands where the
// page says, holds what hospital IT asks for, and neither it nor the log holds a dictated phrase or
// the room's code.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';

import { Desktop, waitFor, serviceAnswers, phoneDictation } from './desktop.mjs';

const run = promisify(execFile);

// The archive's files by name (stored, as the program writes them).
async function unzip(file) {
  const { stdout } = await run('python3', ['-c', `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({n: z.read(n).decode('utf-8') for n in z.namelist()}))
`, file]);
  return JSON.parse(stdout);
}

let desktop;
let physician;
before(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
after(async () => { await desktop?.stop(); });

test('after dictations and F8 the support bundle holds the program\'s facts and no note text or room code', async () => {
  const phrases = ['Hasta sabah göğüs ağrısıyla başvurdu.', 'Troponin negatif, ekokardiyografi önerildi.'];
  const hbys = await desktop.hbysField();
  const { page, shell } = await desktop.startKalemo();
  const room = (await serviceAnswers()).room_code;
  assert.ok(room);

  await phoneDictation(phrases[0]);
  await page.waitForNode({ role: 'section', text: /Hasta sabah göğüs/ });
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the paste', async () => (await hbys.text()).includes(phrases[0]));
  await page.waitForNode({ role: 'section', text: "✓ HBYS'ye aktarıldı" });
  await phoneDictation(phrases[1]);
  await page.waitForNode({ role: 'section', text: /Troponin negatif/ });

  await physician.click({ id: 'settingsBtn' });
  await physician.click('Destek paketi');
  // The toast's words reach a screen reader once the settings dialog is closed.
  await waitFor('an archive in the home folder', async () => (await fs.readdir(desktop.home)).some((f) => f.endsWith('.zip')));
  await physician.click('Kaydet');
  const said = /Destek paketi kaydedildi: (\S+\.zip)/;
  await page.waitForToast(said);
  const where = (await page.textOf('liveToast')).match(said)[1];
  assert.equal(path.dirname(where).startsWith(desktop.home), true, where);
  assert.match(path.basename(where), /^kalemo-destek-\d{8}-\d{6}\.zip$/);
  assert.equal((await fs.stat(where)).mode & 0o777, 0o600);

  const files = await unzip(where);
  assert.deepEqual(Object.keys(files).sort(), ['bilgi.json', 'kalemo.log']);
  const info = JSON.parse(files['bilgi.json']);
  assert.equal(info.urun, 'Kalemo');
  assert.match(info.surum, /^\d+\.\d+\.\d+/);
  assert.match(info.sistem.sistem, /Linux/);
  assert.match(info.sistem.calisma_ortami, /^WebKitGTK \d+\.\d+\.\d+, GTK 3\.\d+\.\d+$/);
  assert.deepEqual(info.ilke, {});
  assert.equal(info.vekil, 'dogrudan');
  assert.equal(info.tuslar.aktarma, 'F8');
  assert.equal(info.tuslar.dikte, 'F9');
  assert.equal(typeof info.tuslar.not_gunlugu, 'string');
  assert.equal(info.servis.durum, 'hazir');
  assert.match(files['kalemo.log'], /^\S+Z basladi surum=\S+ sistem=linux-x11$/m);
  assert.match(files['kalemo.log'], / servis durum=hazir nesil=\d+$/m);

  const log = await fs.readFile(path.join(desktop.home, '.local/state/com.kalemo.desktop/kalemo.log'), 'utf8');
  assert.match(log, / destek-paketi yazildi$/m);
  const words = phrases.flatMap((p) => p.split(/[\s,.]+/)).filter((w) => w.length >= 5);
  for (const [name, text] of [['the archive', JSON.stringify(files)], ['the log', log]]) {
    assert.equal(text.includes(room), false, `the room code in ${name}`);
    for (const word of words) assert.equal(text.includes(word), false, `"${word}" in ${name}`);
  }
  assert.equal(shell.exit, null);
});
