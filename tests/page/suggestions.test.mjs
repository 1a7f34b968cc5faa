// The reminder engine, loaded as the page loads it: a plain script whose top-level names are globals.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

const source = fs.readFileSync(new URL('../../src/suggestions.js', import.meta.url), 'utf8');
const engine = vm.createContext({});
vm.runInContext(source, engine);
// Results cross back as JSON so they compare as plain values of this realm.
const run = (expr, args) => JSON.parse(vm.runInContext(`JSON.stringify((${expr})(...${JSON.stringify(args)}))`, engine));
const ids = (text, key = 'serbest') => run('(t, k) => getClinicalSuggestions(t, k).map((r) => r.id)', [text, key]);
const valid = (lower, kelime) => run('kelimeGecerliMi', [lower, kelime]);
const rules = run('() => KLINIK_ONERI_KURALLARI', []);

test('clinical examples give exactly the expected reminders', () => {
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
  for (const [text, expected] of cases) assert.deepEqual(ids(text), expected, text);
});

test('a result carries the reminder text verbatim, in table order', () => {
  const found = run('getClinicalSuggestions', ['Gebe hastada kanama ve tansiyon yüksek.', 'serbest']);
  assert.deepEqual(found, [
    { id: 'obstetrik_kanama', text: 'Gebelikte kanama tarifi geçti - obstetrik kanama protokolü değerlendirilebilir.' },
    { id: 'preeklampsi', text: 'Gebelikte hipertansiyon tarifi geçti - preeklampsi açısından değerlendirme (proteinüri, ödem) düşünülebilir.' },
  ]);
});

test('a negation counts only when it lies wholly within the 20 characters after the keyword', () => {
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
  for (const [text, expected] of cases) assert.equal(valid(text, 'ağrı'), expected, text);
});

test('overlapping occurrences are each examined', () => {
  // "yoyo" occurs at 0 (followed by "yok") and again at 2 (followed by "k"), overlapping the first.
  assert.equal(valid('yoyoyok', 'yoyo'), true);
  assert.equal(valid('yoyo yok', 'yoyo'), false);
});

test('the keyword is lower-cased with Turkish rules', () => {
  assert.equal(valid('idrar kaçırma', 'İDRAR KAÇIRMA'), true);
  assert.equal(valid('ıdrar', 'IDRAR'), true);
});

test('a branch key limits the rules tried', () => {
  // One text that matches every rule, built from each group's first keyword.
  const all = rules.map((r) => r.kosullar.map((g) => g[0]).join(' ')).join('. ');
  assert.equal(ids(all).length, 25);
  assert.deepEqual(ids(all, 'kbb'), ['peritonsiller_apse']);
  assert.deepEqual(ids(all, 'acil'), [
    'qsofa_sepsis', 'glasgow_koma', 'gogus_agrisi_ekg', 'travma_fast', 'ekstremite_kirik', 'inme_fast',
    'apandisit_supheli', 'koah_atak', 'pte_supheli', 'kauda_ekuina', 'anafilaksi_riski',
    'panik_atak_organik_dislama', 'bakteriyel_gastroenterit',
  ]);
  assert.deepEqual(ids(all, 'yogun_bakim'), ['qsofa_sepsis', 'glasgow_koma', 'koah_atak', 'sofa_yogun_bakim']);
  assert.deepEqual(ids(all, 'bilinmeyen'), []);
});

test('the rule table is well formed', () => {
  const branches = new Set(['acil', 'yogun_bakim', 'kadin_dogum', 'cocuk', 'goruntuleme', 'uroloji', 'kbb', 'goz',
    'norosirurji', 'dermatoloji', 'psikiyatri', 'endokrinoloji', 'enfeksiyon', 'ortopedi', 'nefroloji']);
  assert.equal(new Set(rules.map((r) => r.id)).size, rules.length);
  for (const r of rules) {
    assert.ok(r.brans.every((b) => branches.has(b)), r.id);
    assert.ok(r.kosullar.length >= 1 && r.kosullar.length <= 3, r.id);
    for (const g of r.kosullar) for (const k of g) assert.equal(k, k.toLocaleLowerCase('tr-TR'), `${r.id}: ${k}`);
  }
  assert.equal(vm.runInContext('NEGASYON_KELIMELERI.length', engine), 13);
});
