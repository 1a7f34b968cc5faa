// Personal templates in the real window: one saved through the page is kept by the service and is
// there, ready to fill, after the program has been closed and started again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, SERVICE, waitFor, sleep, serviceAnswers } from './desktop.mjs';

let desktop;
before(async () => { desktop = await Desktop.start(); });
after(async () => { await desktop.stop(); });

const serviceJson = async (p) => (await fetch(SERVICE + p)).json();

// The physician's keyboard; each key is given time to be handled by the page.
async function keys(...names) {
  for (const name of names) {
    await desktop.xdotool('key', '--clearmodifiers', name);
    await sleep(250);
  }
}

async function type(text) {
  await desktop.xdotool('type', '--delay', '60', text);
  await sleep(250);
}

async function startKalemo() {
  const shell = desktop.startShell();
  const window = await desktop.shellWindow();
  await waitFor('the service', serviceAnswers);
  // The page asks for the settings as its script starts; the service logs each request.
  await waitFor('the page to start', () => shell.stderr.includes('GET /api/settings/'));
  await desktop.focus(window);
  return { shell, window };
}

// A click into the note, then Shift+Tab to "Şablonlar" (the control just before the note) and Enter.
async function openTemplates(window) {
  const geometry = await desktop.xdotool('getwindowgeometry', '--shell', window);
  const height = Number(geometry.match(/HEIGHT=(\d+)/)[1]);
  await desktop.xdotool('mousemove', '--window', window, 220, Math.round(height * 0.6), 'click', '1');
  await sleep(300);
  await keys('shift+Tab', 'Return');
  await sleep(1000);
}

test('a template saved in the window is there to fill after the program restarts', async () => {
  let { shell, window } = await startKalemo();
  // First start: the welcome dialog holds the focus in the pilot code; Enter saves the consent.
  await waitFor('the consent to be saved', async () => {
    await keys('Return');
    return (await serviceJson('/api/settings/')).onay_soruldu === true;
  });

  await openTemplates(window);
  // Search, branch filter, "Ekrandaki metni şablon yap", "Yeni şablon".
  await keys('Tab', 'Tab', 'Tab', 'Return');
  await type('Travma e2e');
  await keys('Tab');
  await type('GKS [gks] puan');
  await keys('Tab', 'Tab', 'Return'); // "Vazgeç", "Kaydet"
  const saved = await waitFor('the template in the service', async () => {
    const { sablonlar } = await serviceJson('/api/sablonlar/');
    return sablonlar.find((t) => t.baslik === 'Travma e2e');
  });
  assert.equal(saved.metin, 'GKS [gks] puan');

  // Closed, the program ends its service: the next start reads the stored templates afresh.
  await desktop.close(window);
  await shell.exited;
  await waitFor('the service to stop', async () => !(await serviceAnswers()));

  ({ shell, window } = await startKalemo());
  const { sablonlar } = await serviceJson('/api/sablonlar/');
  assert.deepEqual(sablonlar.map((t) => t.baslik), ['Travma e2e']);

  // Insert it from the list (search, filter, the item), type over its field, and hand the note
  // to the other program with F8.
  await openTemplates(window);
  await keys('Tab', 'Tab', 'Return');
  await type('15');
  const file = path.join(desktop.home, 'hbys.txt');
  const hbys = await desktop.peer('textfield', file);
  await desktop.focus(hbys.window);
  await keys('F8');
  await waitFor('the note in the other program', async () => (await fs.readFile(file, 'utf8')) === 'GKS 15 puan');
});
