// The reminder engine in Chromium, loaded as the page loads it: a plain script whose top-level names
// are globals.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => { h = await startBrowser(); });
after(() => h.close());

// A blank page holding only the engine; `ids`, `valid` and `rules` evaluate in it.
async function engine(t) {
  const { page } = await h.page(t);
  await page.addScriptTag({ url: '/suggestions.js' });
  return {
    ids: (text, key = 'serbest') => page.evaluate(([t, k]) => getClinicalSuggestions(t, k).map((r) => r.id), [text, key]),
    run: (text, key) => page.evaluate(([t, k]) => getClinicalSuggestions(t, k), [text, key]),
    valid: (lower, kelime) => page.evaluate(([l, k]) => kelimeGecerliMi(l, k), [lower, kelime]),
    rules: () => page.evaluate(() => KLINIK_ONERI_KURALLARI),
    negations: () => page.evaluate(() => NEGASYON_KELIMELERI),
  };
}

test('clinical examples give exactly the expected reminders', async (t) => {
  const { ids } = await engine(t);
  const cases = [
    ['Ateş 39 derece. Taşikardi mevcut.', ['qsofa_sepsis']],
    ['Hipotansif, ateşli hasta', ['qsofa_sepsis']],
    ['ateşi yok, taşikardi var', []],
    // The negation belongs to the cough but falls inside the window after "Ateş".
    ['Ateş var, öksürük yok. Taşikardi mevcut.', []],
    ['Göğüs ağrısı yok, göğüs ağrısı tarif etti', ['gogus_agrisi_ekg']],
    ['Bel ağrısı var. Eyer tarzı anestezi tariflemiyor.', []],
    // Only Turkish lower-casing turns KAÇIRMA into "kaçırma" and İDRAR into "idrar".
    ['Hasta İDRAR KAÇIRMA tarif ediyor, bel ağrısı var.', ['kauda_ekuina']],
    ['Karın ağrısı hareketle artıyor.', ['aci_kapanmasi_glokom']],
    ['Trafik kazası sonrası karın ağrısı', ['travma_fast']],
    ['Hasta ateşli.Taşikardi var.', ['qsofa_sepsis']],
    ['ATEŞ VE TAŞİKARDİ', ['qsofa_sepsis']],
    ['', []],
  ];
  for (const [text, expected] of cases) assert.deepEqual(await ids(text), expected, text);
});

test('a result carries the reminder text verbatim, in table order', async (t) => {
  const { run } = await engine(t);
  const found = await run('Gebe hastada kanama ve tansiyon yüksek.', 'serbest');
  assert.deepEqual(found, [
    { id: 'obstetrik_kanama', text: 'Gebelikte kanama tarifi geçti - obstetrik kanama protokolü değerlendirilebilir.' },
    { id: 'preeklampsi', text: 'Gebelikte hipertansiyon tarifi geçti - preeklampsi açısından değerlendirme (proteinüri, ödem) düşünülebilir.' },
  ]);
});

test('a negation counts only when it lies wholly within the 20 characters after the keyword', async (t) => {
  const { valid } = await engine(t);
  const cases = [
    ['ağrı yok', false],
    ['ağrıyok', false],
    ['ağrı' + '.'.repeat(17) + 'yok', false], // negation ends on the 20th character
    ['ağrı' + '.'.repeat(18) + 'yok', true], // last letter falls outside the window
    ['ağrı' + '.'.repeat(20) + 'yok', true],
    ['yok ağrı', true], // a negation before the keyword does not count
    ['ağrı yok, ağrı var', true], // one free occurrence outweighs negated ones
    ['ağrı yok, ağrı negatif', false],
    ['hiçbir şey', false],
  ];
  for (const [text, expected] of cases) assert.equal(await valid(text, 'ağrı'), expected, text);
});

test('overlapping occurrences are each examined', async (t) => {
  const { valid } = await engine(t);
  // "yoyo" occurs at 0 (followed by "yok") and again at 2 (followed by "k"), overlapping the first.
  assert.equal(await valid('yoyoyok', 'yoyo'), true);
  assert.equal(await valid('yoyo yok', 'yoyo'), false);
});

test('the keyword is lower-cased with Turkish rules', async (t) => {
  const { valid } = await engine(t);
  assert.equal(await valid('idrar kaçırma', 'İDRAR KAÇIRMA'), true);
  assert.equal(await valid('ıdrar', 'IDRAR'), true);
});

test('a branch key limits the rules tried', async (t) => {
  const { ids, rules } = await engine(t);
  // One text that matches every rule, built from each group's first keyword.
  const all = (await rules()).map((r) => r.kosullar.map((g) => g[0]).join(' ')).join('. ');
  assert.equal((await ids(all)).length, 25);
  assert.deepEqual(await ids(all, 'kbb'), ['peritonsiller_apse']);
  assert.deepEqual(await ids(all, 'acil'), [
    'qsofa_sepsis', 'glasgow_koma', 'gogus_agrisi_ekg', 'travma_fast', 'ekstremite_kirik', 'inme_fast',
    'apandisit_supheli', 'koah_atak', 'pte_supheli', 'kauda_ekuina', 'anafilaksi_riski',
    'panik_atak_organik_dislama', 'bakteriyel_gastroenterit',
  ]);
  assert.deepEqual(await ids(all, 'yogun_bakim'), ['qsofa_sepsis', 'glasgow_koma', 'koah_atak', 'sofa_yogun_bakim']);
  assert.deepEqual(await ids(all, 'bilinmeyen'), []);
});

test('the rule table is well formed', async (t) => {
  const { rules: table, negations } = await engine(t);
  const rules = await table();
  const branches = new Set(['acil', 'yogun_bakim', 'kadin_dogum', 'cocuk', 'goruntuleme', 'uroloji', 'kbb', 'goz',
    'norosirurji', 'dermatoloji', 'psikiyatri', 'endokrinoloji', 'enfeksiyon', 'ortopedi', 'nefroloji']);
  assert.equal(new Set(rules.map((r) => r.id)).size, rules.length);
  for (const r of rules) {
    assert.ok(r.brans.every((b) => branches.has(b)), r.id);
    assert.ok(r.kosullar.length >= 1 && r.kosullar.length <= 3, r.id);
    for (const g of r.kosullar) for (const k of g) assert.equal(k, k.toLocaleLowerCase('tr-TR'), `${r.id}: ${k}`);
  }
  assert.equal((await negations()).length, 13);
});

// The tracker must answer exactly as a full evaluation of each version of the note, whatever the
// part already read: a negation or a keyword's end arriving with the next dictation, edits inside.
test('the tracker agrees with a full evaluation as the note grows and changes', async (t) => {
  const { page } = await h.page(t);
  await page.addScriptTag({ url: '/suggestions.js' });
  const versions = [
    ['serbest', ['Hasta ateş', 'Hasta ateşyok', 'Hasta ateşyok, taşikardi var.', 'Hasta ateşyok, taşikardi var. Ateş 39']],
    ['serbest', ['Göğüs ağ', 'Göğüs ağrısı başladı', 'Göğüs ağrısı']],
    ['serbest', ['Ateş ve taşikardi.', 'Hasta iyi.', 'Hasta iyi. Ateş', 'Hasta iyi. Ateş ve taşikardi.', '']],
    ['serbest', ['Göğüs ağrısı yok'.repeat(3), 'Göğüs ağrısı yok'.repeat(3) + ' göğüs ağrısı tarif etti']],
    ['acil', ['ATEŞ VE TAŞİ', 'ATEŞ VE TAŞİKARDİ', 'Bilinç', 'Bilinç kapalı, TAŞİKARDİ']],
  ];
  for (const [key, texts] of versions) {
    const pairs = await page.evaluate(([k, ts]) => {
      const evaluate = createReminderTracker(k);
      return ts.map((text) => [evaluate(text), getClinicalSuggestions(text, k)]);
    }, [key, texts]);
    pairs.forEach(([tracked, full], i) => assert.deepEqual(tracked, full, `${key}: ${texts[i]}`));
  }
});
