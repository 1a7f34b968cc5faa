// The reminder panel beside the note: what it shows as dictations arrive, are edited and cleared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

const QSOFA = 'Ateş ile birlikte hipotansiyon/taşikardi geçti - qSOFA/sepsis kriterleri değerlendirilebilir.';
const APANDISIT = 'Karın ağrısı + sağ alt kadran/iştahsızlık tarifi geçti - akut apandisit açısından cerrahi değerlendirme düşünülebilir.';
const GOGUS = 'Göğüs ağrısı geçti - EKG ve troponin istenmesi (henüz istenmediyse) düşünülebilir.';

let h;
before(async () => { h = await startBrowser(); });
after(() => h.close());

async function openPage(t) {
  const p = await h.page(t);
  p.service.room().down();
  await p.load();
  return p;
}

const dictate = (p, text) => p.dictate(text);

const panel = (p) => p.page.evaluate(() => ({
  shown: !document.getElementById('suggestionsPanel').classList.contains('hidden'),
  items: [...document.querySelectorAll('#suggestionsList > li')].map((li) => li.textContent),
}));

test('reminders appear once each, in rule order, as dictations add up', async (t) => {
  const p = await openPage(t);
  assert.deepEqual(await panel(p), { shown: false, items: [] });

  await dictate(p, 'Hasta ateşli.');
  assert.deepEqual(await panel(p), { shown: false, items: [] });

  // The blocks read as one text: the fever of the first block meets the tachycardia of the second.
  await dictate(p, 'Taşikardi var.');
  assert.deepEqual(await panel(p), { shown: true, items: [QSOFA] });

  await dictate(p, 'Karın ağrısı sağ alt kadranda. Ateş sürüyor.');
  assert.deepEqual(await panel(p), { shown: true, items: [QSOFA, APANDISIT] });
});

test('a reminder stays after its words are edited away; Clear empties the panel and "Geri al" re-evaluates', async (t) => {
  const p = await openPage(t);
  await dictate(p, 'Ateş ve taşikardi.');
  await p.page.evaluate(() => { document.querySelector('.transcript-block').textContent = 'Hasta iyi.'; });
  await dictate(p, 'Göğüs ağrısı tarif ediyor.');
  assert.deepEqual(await panel(p), { shown: true, items: [QSOFA, GOGUS] });

  await p.page.click('#clearBtn');
  assert.deepEqual(await panel(p), { shown: false, items: [] });
  // The restored note no longer speaks of fever: only the chest pain comes back.
  await p.page.click('#toastAction');
  assert.deepEqual(await panel(p), { shown: true, items: [GOGUS] });
});

test('reminders are plain text beside the note and never enter it', async (t) => {
  const p = await openPage(t);
  await dictate(p, 'Göğüs ağrısı başladı.');
  const item = await p.page.$eval('#suggestionsList > li', (li) => ({ children: li.children.length, inNote: !!li.closest('#transcriptText') }));
  assert.deepEqual(item, { children: 0, inNote: false });
  assert.equal(await p.page.textContent('#transcriptText'), 'Göğüs ağrısı başladı.');
});
