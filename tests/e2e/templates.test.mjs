// Personal templates in the real window: one saved through the page is kept by the service and is
// there, ready to fill, after the program has been closed and started again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, SERVICE, waitFor, serviceAnswers } from './desktop.mjs';
import { pageReader } from './lib/page.mjs';

let desktop;
let page;
before(async () => {
  desktop = await Desktop.start();
  page = pageReader(desktop);
});
after(async () => { await desktop.stop(); });

const serviceJson = async (p) => (await fetch(SERVICE + p)).json();

// The physician's keyboard. Keys reach the page in the order they are pressed; where a key starts
// something that takes a while, the next step waits for the focus to land where it leads.
async function keys(...names) {
  for (const name of names) await desktop.xdotool('key', '--clearmodifiers', name);
}

const type = (text) => desktop.xdotool('type', '--delay', '60', text);

const focused = (id) => page.waitForNode({ id, states: 'focused' });

async function startKalemo() {
  const shell = desktop.startShell();
  const window = await desktop.shellWindow();
  await waitFor('the service', serviceAnswers);
  await desktop.focus(window);
  return { shell, window };
}

// A click into the note, then Shift+Tab to "Şablonlar" (the control just before the note) and Enter;
// the list is there once the search field has the focus.
async function openTemplates() {
  await page.click(await page.waitForNode({ id: 'transcriptText' }));
  await focused('transcriptText');
  await keys('shift+Tab', 'Return');
  await focused('tplSearch');
}

test('a template saved in the window is there to fill after the program restarts', async () => {
  let { shell, window } = await startKalemo();
  // First start: the welcome dialog holds the focus in the pilot code; Enter saves the consent.
  await focused('pilotInput');
  await keys('Return');
  await waitFor('the consent to be saved', async () => (await serviceJson('/api/settings/')).onay_soruldu === true);
  await waitFor('the welcome dialog to close', () => page.gone({ id: 'pilotInput' }));

  await openTemplates();
  // Search, branch filter, "Ekrandaki metni şablon yap", "Yeni şablon".
  await keys('Tab', 'Tab', 'Tab', 'Return');
  await focused('tplEditTitle');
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
  // to the other program with F8 once the typing is in the note (F8 comes to the page another way).
  await openTemplates();
  await keys('Tab', 'Tab', 'Return');
  await type('15');
  await waitFor('the typing in the note', async () => (await page.textOf('transcriptText'))?.includes('GKS 15 puan'));
  const file = path.join(desktop.home, 'hbys.txt');
  const hbys = await desktop.peer('textfield', file);
  await desktop.focus(hbys.window);
  await keys('F8');
  await waitFor('the note in the other program', async () => (await fs.readFile(file, 'utf8')) === 'GKS 15 puan');
});
