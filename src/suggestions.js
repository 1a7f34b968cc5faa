// Clinical reminder rules. A rule fires when each of its keyword groups has at least one keyword that
// occurs in the note without a negation word just after it. Plain substring matching, so a stem such as
// "hipotan" covers every inflection ("hipotansif", "hipotansiyon").
//
// Globals (the page's only script-level names besides the QR factory): KLINIK_ONERI_KURALLARI,
// NEGASYON_KELIMELERI, NEGASYON_PENCERESI, kelimeGecerliMi, getClinicalSuggestions,
// createReminderTracker.

const KLINIK_ONERI_KURALLARI = [
  {
    id: 'qsofa_sepsis',
    brans: ['acil', 'yogun_bakim'],
    kosullar: [
      ['ateş', 'ateşi', 'ateşli'],
      ['hipotan', 'tansiyon düşük', 'taşikardi', 'nabız yüksek', 'takipne'],
    ],
    oneri: 'Ateş ile birlikte hipotansiyon/taşikardi geçti - qSOFA/sepsis kriterleri değerlendirilebilir.',
  },
  {
    id: 'glasgow_koma',
    brans: ['acil', 'yogun_bakim'],
    kosullar: [
      ['bilinç', 'şuur'],
      ['kapal', 'konfüz', 'bulanık', 'değişik', 'azal', 'kötü'],
    ],
    oneri: 'Bilinç durumu değişikliği geçti - Glasgow Koma Skalası hesaplanması düşünülebilir.',
  },
  {
    id: 'gogus_agrisi_ekg',
    brans: ['acil'],
    kosullar: [['göğüs ağrısı', 'göğüste ağrı', 'retrosternal']],
    oneri: 'Göğüs ağrısı geçti - EKG ve troponin istenmesi (henüz istenmediyse) düşünülebilir.',
  },
  {
    id: 'travma_fast',
    brans: ['acil'],
    kosullar: [
      ['travma', 'kaza', 'darbe'],
      ['batın', 'karın', 'toraks', 'göğüs'],
    ],
    oneri: 'Batın/toraks travması tarifi geçti - FAST/travma taraması protokolü değerlendirilebilir.',
  },
  {
    id: 'ekstremite_kirik',
    brans: ['acil'],
    kosullar: [
      ['düşme', 'travma', 'darbe', 'kaza'],
      ['şişlik', 'şekil bozukluğu', 'deformite', 'ödem'],
    ],
    oneri: 'Travma sonrası şişlik/şekil bozukluğu tarifi geçti - kırık açısından grafi/röntgen değerlendirilebilir.',
  },
  {
    id: 'inme_fast',
    brans: ['acil'],
    kosullar: [
      ['güçsüzlük', 'kuvvetsizlik', 'felç'],
      ['konuşma bozukluğu', 'kelime bulmak', 'konuşamama', 'yüz asimetri', 'ağız kayma'],
    ],
    oneri: 'Güçsüzlük + konuşma bozukluğu birlikte geçti - inme (SVO) şüphesi, FAST protokolü ve acil nöroloji konsültasyonu değerlendirilebilir.',
  },
  {
    id: 'apandisit_supheli',
    brans: ['acil'],
    kosullar: [
      ['karın ağrısı', 'batın ağrısı'],
      ['sağ alt kadran', 'iştahsızlık', 'iştahı kapal'],
    ],
    oneri: 'Karın ağrısı + sağ alt kadran/iştahsızlık tarifi geçti - akut apandisit açısından cerrahi değerlendirme düşünülebilir.',
  },
  {
    id: 'koah_atak',
    brans: ['acil', 'yogun_bakim'],
    kosullar: [
      ['nefes darlığı', 'solunum sıkıntısı'],
      ['balgam', 'öksürük'],
    ],
    oneri: 'Nefes darlığı + balgam/öksürük artışı tarifi geçti - KOAH atak değerlendirmesi (kan gazı, göğüs grafisi) düşünülebilir.',
  },
  {
    id: 'sofa_yogun_bakim',
    brans: ['yogun_bakim'],
    kosullar: [
      ['ateş', 'ateşi'],
      ['hipotan', 'tansiyon düşük'],
      ['takipne', 'solunum sayısı yüksek', 'solunum sıkıntısı'],
    ],
    oneri: 'Ateş + hipotansiyon + takipne birlikte geçti - SOFA skorlaması değerlendirilebilir.',
  },
  {
    id: 'ektopik_gebelik',
    brans: ['kadin_dogum'],
    kosullar: [
      ['kasık ağrısı', 'karın ağrısı', 'batın ağrısı'],
      ['vajinal kanama', 'kanama'],
      ['göz karar', 'pre-senkop', 'presenkop', 'fenalık', 'omuz ağrısı', 'omuzlara'],
    ],
    oneri: 'Karın/kasık ağrısı + vajinal kanama + pre-senkop/göz kararması birlikte geçti - ektopik gebelik şüphesi, B-hCG ve transvajinal USG değerlendirilmesi düşünülebilir.',
  },
  {
    id: 'bronsiyolit_supheli',
    brans: ['cocuk'],
    kosullar: [
      ['hırıltılı solunum', 'wheezing', 'hışıltı'],
      ['öksürük'],
    ],
    oneri: 'Hırıltılı solunum + öksürük tarifi geçti - akut bronşiyolit değerlendirmesi (satürasyon takibi, beslenme/hidrasyon durumu) düşünülebilir.',
  },
  {
    id: 'pte_supheli',
    brans: ['acil', 'goruntuleme'],
    kosullar: [
      ['nefes darlığı'],
      ['plöritik', 'yan ağrısı', 'göğüs ağrısı'],
      ['immobil', 'ameliyat sonrası', 'cerrahi sonrası', 'yatağa bağımlı', 'artroplasti'],
    ],
    oneri: 'Ani nefes darlığı + plöritik göğüs/yan ağrısı + immobilizasyon öyküsü geçti - pulmoner tromboemboli (PTE) şüphesi, Wells skoru/D-dimer değerlendirilmesi düşünülebilir.',
  },
  {
    id: 'obstetrik_kanama',
    brans: ['kadin_dogum'],
    kosullar: [
      ['kanama'],
      ['gebelik', 'gebe'],
    ],
    oneri: 'Gebelikte kanama tarifi geçti - obstetrik kanama protokolü değerlendirilebilir.',
  },
  {
    id: 'preeklampsi',
    brans: ['kadin_dogum'],
    kosullar: [
      ['hipertansiyon', 'tansiyon yüksek'],
      ['gebelik', 'gebe'],
    ],
    oneri: 'Gebelikte hipertansiyon tarifi geçti - preeklampsi açısından değerlendirme (proteinüri, ödem) düşünülebilir.',
  },
  {
    id: 'yenidogan_ates',
    brans: ['cocuk'],
    kosullar: [
      ['ateş', 'ateşi'],
      ['yenidoğan', 'süt çocuğu'],
    ],
    oneri: 'Küçük yaş grubunda ateş tarifi geçti - yenidoğan/süt çocuğu sepsis taraması protokolü hatırlatılır.',
  },
  {
    id: 'ureter_tasi',
    brans: ['uroloji'],
    kosullar: [
      ['böğür ağrısı', 'yan ağrısı', 'lomber ağrı', 'kolik tarzda ağrı'],
      ['hematüri', 'kanlı idrar', 'kan görülmesi'],
    ],
    oneri: 'Böğür/yan ağrısı + hematüri (kanlı idrar) tarifi geçti - üreter taşı şüphesi, kontrastsız BT ürografi değerlendirilebilir.',
  },
  {
    id: 'peritonsiller_apse',
    brans: ['kbb'],
    kosullar: [
      ['boğaz ağrısı'],
      ['trismus', 'ağız açmada zorlan', 'yutkunamama', 'yutamadığı'],
    ],
    oneri: 'Boğaz ağrısı + trismus/yutkunamama tarifi geçti - peritonsiller apse şüphesi, KBB konsültasyonu değerlendirilebilir.',
  },
  {
    id: 'aci_kapanmasi_glokom',
    brans: ['goz'],
    kosullar: [
      ['ağrı'],
      ['bulanık görme', 'sisli görme', 'hare', 'gökkuşağı'],
    ],
    oneri: 'Ani göz ağrısı + bulanık görme/hareler tarifi geçti - akut açı kapanması glokomu şüphesi, göz içi basıncı ölçümü ve acil göz konsültasyonu değerlendirilebilir.',
  },
  {
    id: 'kauda_ekuina',
    brans: ['norosirurji', 'acil'],
    kosullar: [
      ['bel ağrısı', 'lomber ağrı', 'disk herni'],
      ['idrar kaçırma', 'gaita kaçırma', 'eyer tarzı anestezi', 'inkontinans'],
    ],
    oneri: 'ACİL: İdrar/gaita kaçırma veya eyer tarzı anestezi tarifi geçti - kauda ekuina sendromu açısından acil MR ve nöroşirürji konsültasyonu gerekir.',
  },
  {
    id: 'anafilaksi_riski',
    brans: ['dermatoloji', 'acil'],
    kosullar: [
      ['ürtiker', 'kurdeşen', 'anjioödem'],
      ['nefes darlığı', 'yutma güçlüğü', 'baş dönmesi', 'boğulma'],
    ],
    oneri: 'Ürtiker/anjioödem ile birlikte nefes darlığı/yutma güçlüğü/baş dönmesi geçti - anafilaksi açısından acil değerlendirme (adrenalin) gerekir.',
  },
  {
    id: 'panik_atak_organik_dislama',
    brans: ['psikiyatri', 'acil'],
    kosullar: [
      ['çarpıntı'],
      ['ölüm korkusu', 'panik', 'boğuluyormuş', 'kontrolünü kaybed'],
    ],
    oneri: 'Akut panik atak bulguları (çarpıntı, nefes darlığı, ölüm korkusu) geçti - ilk başvuruysa organik nedenler (MI, PE, hipoglisemi) dışlanması için EKG/troponin değerlendirilebilir.',
  },
  {
    id: 'tirotoksikoz_supheli',
    brans: ['endokrinoloji'],
    kosullar: [
      ['çarpıntı'],
      ['kilo kaybı', 'zayıflama'],
      ['terleme', 'sıcağa tahammülsüz', 'sıcak intolerans'],
    ],
    oneri: 'Çarpıntı + istemsiz kilo kaybı + terleme/sıcak intoleransı tarifi geçti - tirotoksikoz şüphesi, TSH/serbest T4 değerlendirilebilir.',
  },
  {
    id: 'bakteriyel_gastroenterit',
    brans: ['enfeksiyon', 'acil'],
    kosullar: [
      ['kanlı', 'kan bulaşık'],
      ['ishal', 'dışkılama'],
      ['ateş', 'ateşi'],
    ],
    oneri: 'Kanlı ishal + ateş tarifi geçti - bakteriyel gastroenterit şüphesi, gaita kültürü ve hidrasyon durumu değerlendirilebilir.',
  },
  {
    id: 'acl_meniskus',
    brans: ['ortopedi'],
    kosullar: [
      ['diz'],
      ['pop', 'kopma sesi', 'kilitlenme'],
      ['şişlik', 'hemartroz', 'ödem'],
    ],
    oneri: 'Diz travması + pop/kopma sesi + hemartroz (şişlik) tarifi geçti - ön çapraz bağ/menisküs yaralanması şüphesi, MR değerlendirilebilir.',
  },
  {
    id: 'akut_glomerulonefrit',
    brans: ['nefroloji'],
    kosullar: [
      ['çay rengi', 'kola rengi', 'koyu idrar'],
      ['ödem', 'şişlik'],
    ],
    oneri: 'Çay rengi idrar + ödem + tansiyon yüksekliği tarifi geçti (özellikle yakın zamanda boğaz enfeksiyonu sonrası) - akut glomerülonefrit şüphesi, idrar tahlili/kompleman düzeyleri değerlendirilebilir.',
  },
];

const NEGASYON_KELIMELERI = [
  'yok', 'yoktur', 'tariflemiyor', 'tarif etmiyor', 'mevcut değil', 'saptanmadı', 'izlenmedi',
  'gözlenmedi', 'belirtmiyor', 'göstermiyor', 'bulunmuyor', 'ifade etmiyor', 'negatif',
];

// Characters after a keyword in which a negation word cancels it: Turkish puts the negation after the
// finding ("ağrı yok", "kanama tariflemiyor").
const NEGASYON_PENCERESI = 20;

function kelimeGecerliMi(lower, kelimeRaw) {
  const kelime = kelimeRaw.toLocaleLowerCase('tr-TR');
  if (!kelime) return false;
  // Resume one character after each hit so overlapping occurrences are examined too.
  for (let at = lower.indexOf(kelime); at !== -1; at = lower.indexOf(kelime, at + 1)) {
    const end = at + kelime.length;
    const after = lower.slice(end, end + NEGASYON_PENCERESI);
    if (!NEGASYON_KELIMELERI.some((neg) => after.includes(neg))) return true;
  }
  return false;
}

function getClinicalSuggestions(text, templateKey) {
  if (!text) return [];
  const lower = String(text).toLocaleLowerCase('tr-TR');
  // Many rules share keywords ("ateş", "nefes darlığı"); each is looked up once per evaluation.
  const seen = new Map();
  const holds = (kelime) => {
    let ok = seen.get(kelime);
    if (ok === undefined) {
      ok = kelimeGecerliMi(lower, kelime);
      seen.set(kelime, ok);
    }
    return ok;
  };
  const tumu = templateKey === 'serbest';
  const results = [];
  for (const kural of KLINIK_ONERI_KURALLARI) {
    if (!tumu && !kural.brans.includes(templateKey)) continue;
    if (kural.kosullar.every((grup) => grup.some(holds))) results.push({ id: kural.id, text: kural.oneri });
  }
  return results;
}

// getClinicalSuggestions for a note that mostly grows at its end, as dictations arrive: same results,
// without rereading the whole note each time. An occurrence whose negation window ends inside the part
// seen last time keeps its verdict while that part stays the note's beginning, so each keyword keeps
// where its unsettled occurrences start and whether a settled one is valid. Any other change to the
// note starts over.
function createReminderTracker(templateKey) {
  let seenLower = '';
  let settledValid = new Set();
  let scanFrom = new Map();
  // Each keyword's Turkish lower case, made once: the locale's case mapping costs more than a search.
  const keywordLower = new Map();

  function holds(lower, kelimeRaw) {
    if (settledValid.has(kelimeRaw)) return true;
    let kelime = keywordLower.get(kelimeRaw);
    if (kelime === undefined) {
      kelime = kelimeRaw.toLocaleLowerCase('tr-TR');
      keywordLower.set(kelimeRaw, kelime);
    }
    if (!kelime) return false;
    let unsettled = -1;
    let at = lower.indexOf(kelime, scanFrom.get(kelimeRaw) ?? 0);
    for (; at !== -1; at = lower.indexOf(kelime, at + 1)) {
      const end = at + kelime.length;
      const settled = end + NEGASYON_PENCERESI <= lower.length;
      const after = lower.slice(end, end + NEGASYON_PENCERESI);
      const valid = !NEGASYON_KELIMELERI.some((neg) => after.includes(neg));
      if (valid && settled) {
        settledValid.add(kelimeRaw);
        return true;
      }
      if (!settled && unsettled === -1) unsettled = at;
      if (valid) break;
    }
    // Occurrences before this point are settled and negated; later ones may still be affected by growth.
    const noneBefore = Math.max(0, lower.length - kelime.length + 1);
    scanFrom.set(kelimeRaw, unsettled !== -1 ? unsettled : at !== -1 ? at : noneBefore);
    return at !== -1;
  }

  // `lower`, when given, is the text already lower-cased with the Turkish rules.
  return function evaluate(text, lower = text ? String(text).toLocaleLowerCase('tr-TR') : '') {
    if (!text) lower = '';
    if (!lower.startsWith(seenLower)) {
      settledValid = new Set();
      scanFrom = new Map();
    }
    seenLower = lower;
    if (!text) return [];
    const seen = new Map();
    const tumu = templateKey === 'serbest';
    const results = [];
    for (const kural of KLINIK_ONERI_KURALLARI) {
      if (!tumu && !kural.brans.includes(templateKey)) continue;
      const ok = kural.kosullar.every((grup) => grup.some((kelime) => {
        if (!seen.has(kelime)) seen.set(kelime, holds(lower, kelime));
        return seen.get(kelime);
      }));
      if (ok) results.push({ id: kural.id, text: kural.oneri });
    }
    return results;
  };
}
