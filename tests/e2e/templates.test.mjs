// Personal templates in the real window: one saved through the page is kept by the service and is
// there, ready to fill, after the program has been closed and started again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, SERVICE, waitFor, serviceAnswers, waitForRoom, phoneDictation } from './desktop.mjs';

let desktop;
let page;
let physician;
before(async () => {
  desktop = await Desktop.start();
  ({ page, physician } = desktop);
});
after(async () => { await desktop.stop(); });

const serviceJson = async (p) => (await fetch(SERVICE + p)).json();

// Keys reach the page in the order they are pressed; where a key starts something that takes a
// while, the next step waits for the focus to land where it leads.
const type = (text) => physician.type(text, { delayMs: 60 });

const focused = (id) => page.waitForNode({ id, states: 'focused' });

let running = null;

// The program with its service answering and its window in front; the first-run questions are
// each test's (the desktop keeps its settings from one test to the next).
async function startKalemo() {
  const { shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  await waitFor('the service', serviceAnswers);
  await physician.switchTo(window);
  running = { shell, window };
  return running;
}

// A click into the note, then Shift+Tab to "Şablonlar" (the control just before the note) and Enter;
// the list is there once the search field has the focus.
async function openTemplates() {
  await physician.click({ id: 'transcriptText' });
  await focused('transcriptText');
  await physician.press('shift+Tab', 'Return');
  await focused('tplSearch');
}

test('a template saved in the window is there to fill after the program restarts', async () => {
  let { shell, window } = await startKalemo();
  // First start: the welcome dialog holds the focus in the pilot code; Enter saves the consent.
  await focused('pilotInput');
  await physician.press('Return');
  await waitFor('the consent to be saved', async () => (await serviceJson('/api/settings/')).onay_soruldu === true);
  await waitFor('the welcome dialog to close', () => page.gone({ id: 'pilotInput' }));

  await openTemplates();
  // Search, branch filter, "Ekrandaki metni şablon yap", "Yeni şablon".
  await physician.press('Tab', 'Tab', 'Tab', 'Return');
  await focused('tplEditTitle');
  await type('Travma e2e');
  await physician.press('Tab');
  await type('GKS [gks] puan');
  await physician.press('Tab', 'Tab', 'Return'); // "Vazgeç", "Kaydet"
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
  await physician.press('Tab', 'Tab', 'Return');
  await type('15');
  await waitFor('the typing in the note', async () => (await page.textOf('transcriptText'))?.includes('GKS 15 puan'));
  const hbys = await desktop.hbysField();
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the note in the other program', async () => (await hbys.text()) === 'GKS 15 puan');
});

test('a template sent with a field still empty: the next dictation is new, reaches the HBYS with the next F8, and closing asks', async () => {
  // The program of the test before, if any, is closed first: the service reads the template afresh.
  if (running) {
    await desktop.close(running.window);
    await running.shell.exited;
    await waitFor('the service to stop', async () => !(await serviceAnswers()));
  }
  const { window } = await startKalemo();
  if ((await serviceJson('/api/settings/')).onay_soruldu !== true) await page.answerFirstRun();
  const saved = await fetch(SERVICE + '/api/sablonlar/', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ id: null, brans: 'Acil Tıp', baslik: 'Muayene e2e', metin: 'TA [ta] nabız [nabız] ateş [ateş]' }),
  });
  assert.equal(saved.status, 200);
  await waitForRoom();

  await openTemplates();
  await type('Muayene');
  await physician.press('Tab', 'Tab', 'Return');
  await waitFor('the template in the note', async () => (await page.textOf('transcriptText'))?.includes('[ateş]'));
  await phoneDictation('120/80');
  await phoneDictation('88');
  const filled = 'TA 120/80 nabız 88 ateş [ateş]';
  await waitFor('two fields filled', async () => (await page.textOf('transcriptText'))?.includes(filled));

  const hbys = await desktop.hbysField();
  const field = hbys.text;
  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the template in the other program', async () => (await field()) === filled);
  await page.waitForNode({ role: 'section', text: "✓ HBYS'ye aktarıldı" });

  // The third dictation does not disappear into the sent block's empty field.
  await phoneDictation('38,5');
  await waitFor('the dictation as a block of its own', async () => /38,5/.test(await page.textOf('transcriptText') ?? ''));
  assert.equal((await page.textOf('transcriptText')).includes('[ateş]'), true, 'the sent field stays as it was sent');

  // Closing now asks, since the dictation has not reached the HBYS.
  await desktop.close(window);
  await focused('confirmCancel');
  await physician.switchTo(window);
  await physician.press('Return');
  await waitFor('the question to go', () => page.gone({ id: 'confirmCancel' }));

  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the dictation in the other program', async () => (await field()).endsWith('38,5'));
  assert.equal(await field(), filled + '38,5', 'the template is not sent twice');
  await desktop.close(window);
  await running.shell.exited;
});
