// The note editor: dictation blocks with their highlights, Copy, the F8 transfer through the
// shell, the edit reports to the service, and Clear with its undo.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

// A page whose service takes edit reports and is otherwise not running.
async function editorPage(t, options) {
  const p = await h.page(t);
  p.service.room().json('POST', '/api/copy/', {}).down();
  await p.load(options);
  return p;
}

// A phone dictation through the service's room socket, as the page receives it.
const dictate = (p, text, uncertain = [], llm = []) => p.dictate(text, uncertain, llm);

// Blocks as the physician sees them: marks written [u:…] and [l:…], plus the block's state.
function blocks(p) {
  return p.page.evaluate(() => [...document.querySelectorAll('#transcriptText .transcript-block')].map((b) => {
    let shown = '';
    for (const node of b.childNodes) {
      if (node.nodeName === 'MARK') shown += `[${node.className === 'uncertain' ? 'u' : 'l'}:${node.textContent}]`;
      else shown += node.textContent;
    }
    return { shown, meta: b.dataset.meta, baseline: b.dataset.baseline, aktarildi: b.classList.contains('aktarildi') };
  }));
}

const reports = (p) => p.service.seen('POST', '/api/copy/').map((r) => r.json);

test('listed words are marked on the text itself, by the boundary and case rules', async (t) => {
  const p = await editorPage(t);
  const cases = [
    ['ağrı, ağrısı yok', ['ağrı'], [], '[u:ağrı], ağrısı yok'],
    ['5mg yerine 5 mg', ['mg'], [], '5mg yerine 5 [u:mg]'],
    ["HBYS'ye aktarıldı", ['HBYS'], [], "[u:HBYS]'ye aktarıldı"],
    ['ŞOK tablosu', ['şok'], [], '[u:ŞOK] tablosu'],
    ['İlaç verildi, ilaç kesildi', ['ilaç'], [], 'İlaç verildi, [u:ilaç] kesildi'],
    ['Iıi', ['ı'], [], 'Iıi'],
    ['ateş yüksek', ['ateş'], ['ateş'], '[l:ateş] yüksek'],
    ['sol kol ağrısı', ['sol kol'], ['kol ağrısı'], 'sol [l:kol ağrısı]'],
    ['göğüs ağrısı', ['göğüs', 'göğüs ağrısı'], [], '[u:göğüs] ağrısı'],
    ['ateş, ateş ve ateş', ['ateş'], [], '[u:ateş], [u:ateş] ve [u:ateş]'],
    ['a<b & c>d amp lt', ['amp', 'lt', '&'], [], 'a<b [u:&] c>d [u:amp] [u:lt]'],
    ['Na+ 140, K+ 4', ['Na+'], [], '[u:Na+] 140, K+ 4'],
    ['(sol) kol, sol', ['(sol)'], [], '[u:(sol)] kol, sol'],
    ['tansiyon 120/80', [], [], 'tansiyon 120/80'],
    ['boş liste', ['', null], [], 'boş liste'],
  ];
  for (const [text, uncertain, llm, expected] of cases) {
    await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = ''; });
    await dictate(p, text, uncertain, llm);
    const [block] = await blocks(p);
    assert.equal(block.shown, expected, `${text} with ${JSON.stringify(uncertain)} / ${JSON.stringify(llm)}`);
  }
  const titles = await p.page.evaluate(() => {
    document.getElementById('transcriptText').textContent = '';
    return 0;
  }).then(() => dictate(p, 'ateş ve öksürük', ['öksürük'], ['ateş']))
    .then(() => p.page.evaluate(() => [...document.querySelectorAll('#transcriptText mark')].map((m) => m.title)));
  assert.deepEqual(titles, ['Gemini düzeltti - kontrol edin', 'Whisper bu kelimeden emin değil']);
});

test('a dictation holding markup shows as text and runs nothing', async (t) => {
  const p = await editorPage(t);
  const hostile = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script> & ateş';
  await dictate(p, hostile, ['ateş', '<img'], ['"window.__ran=1">']);
  await p.settle();
  const state = await p.page.evaluate(() => ({
    ran: window.__ran,
    elements: document.querySelectorAll('#transcriptText img, #transcriptText script').length,
    text: document.querySelector('.transcript-block').textContent,
  }));
  assert.deepEqual(state, { ran: undefined, elements: 0, text: hostile });
});

test('a new block carries its time, source and untrimmed baseline, and the legend appears', async (t) => {
  const p = await editorPage(t);
  assert.equal(await p.page.locator('#legend').isVisible(), false);
  await dictate(p, '  Hasta ateşli.  ');
  await dictate(p, 'Öksürük yok.');
  assert.deepEqual(await blocks(p), [
    { shown: '  Hasta ateşli.  ', meta: '09:41 · Telefon', baseline: '  Hasta ateşli.  ', aktarildi: false },
    { shown: 'Öksürük yok.', meta: '09:41 · Telefon', baseline: 'Öksürük yok.', aktarildi: false },
  ]);
  assert.equal(await p.page.locator('#legend').isVisible(), true);
  // Typing the editor empty hides the legend again.
  await p.page.locator('#transcriptText').focus();
  await p.page.keyboard.press('Control+A');
  await p.page.keyboard.press('Delete');
  assert.equal(await p.page.locator('#legend').isVisible(), false);
});

test('a new block lands at the end, whatever the caret, and scrolls into view', async (t) => {
  const p = await editorPage(t);
  for (let i = 0; i < 30; i++) await dictate(p, `Satır ${i}`);
  await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    ed.focus();
    ed.scrollTop = 0;
    getSelection().collapse(ed.firstChild.firstChild, 0);
  });
  await dictate(p, 'Son dikte');
  const state = await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    return { last: ed.lastElementChild.textContent, atBottom: ed.scrollTop + ed.clientHeight >= ed.scrollHeight - 1 };
  });
  assert.deepEqual(state, { last: 'Son dikte', atBottom: true });
});

test('Copy takes the note as displayed, one line break between blocks, and reports edits once', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'Hasta ateşli.');
  await dictate(p, 'Öksürük\nyok.');
  await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    ed.firstElementChild.classList.add('aktarildi');
    ed.append('elle yazılan');
  });
  await p.page.locator('#copyBtn').click();
  await p.settle();
  // Inside the program the shell places the note; the web view's clipboard is left alone.
  const copies = await p.shell.calls('panoya_kopyala');
  assert.deepEqual(copies, [
    { cmd: 'panoya_kopyala', args: { text: 'Hasta ateşli.\nÖksürük\nyok.\nelle yazılan' } },
  ]);
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), '');
  assert.equal(await p.page.locator('#copyBtn span').textContent(), 'Kopyalandı ✓');
  await p.clock.runFor(1200);
  assert.equal(await p.page.locator('#copyBtn span').textContent(), 'Kopyala');
  assert.deepEqual(reports(p), [
    { delivered: 'Hasta ateşli.\n\nÖksürük\nyok.', final: 'Hasta ateşli.\n\nÖksürük\nyok.', yol: 'kopyala' },
  ]);

  // An edit after the report is reported against the text of the last report.
  await p.page.evaluate(() => {
    const second = document.querySelectorAll('.transcript-block')[1];
    second.firstChild.textContent = 'Öksürük var  ';
  });
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.deepEqual(reports(p)[1], {
    delivered: 'Hasta ateşli.\n\nÖksürük\nyok.', final: 'Hasta ateşli.\n\nÖksürük var', yol: 'kopyala',
  });
});

// The shell names each failure the physician may meet with a code; the page words it in Turkish,
// whatever language the facility below spoke. A failure without a code is the shell's own words.
test('a refused Copy or F8 says why in Turkish, by the shell\'s code, and reports nothing', async (t) => {
  const p = await editorPage(t);
  const cases = [
    ['pano-mesgul', 'The native clipboard is not accessible due to being held by another party.',
      'Pano başka bir program tarafından kullanılıyor. Biraz sonra yeniden deneyin.'],
    ['pano-yazilamadi', 'Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard',
      'Metin panoya yerleştirilemedi.'],
    ['hbys-okumadi', 'Yapıştırma ulaşmadı',
      "Yapıştırma HBYS'ye ulaşmadı: odaktaki pencere metni 4 saniye içinde okumadı. HBYS'deki alanı tıklayıp F8'e yeniden basın."],
    ['hbys-odak-yok', 'no focus',
      "F8'e basıldığında hiçbir pencere odakta değildi; hiçbir şey yapıştırılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın."],
    ['hbys-odak-degisti', 'focus moved',
      "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yapıştırılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın."],
    ['hbys-ulasmadi', 'not delivered',
      "Not HBYS'ye ulaşmadı: odaktaki öğe bir metin alanı değil ya da metni değişmedi. HBYS'deki alanı tıklayıp F8'e yeniden basın."],
    ['hazir-degil', 'Kalemo henüz hazır değil', 'Kalemo henüz hazır değil. Biraz sonra yeniden deneyin.'],
    ['bilinmeyen-komut', 'Bilinmeyen komut: panoya_kopyala', "Kalemo bu işlemi tanımıyor. Kalemo'yu kapatıp yeniden açın."],
    ['yanit-yok', 'panoya_kopyala yanıt vermedi', 'Kalemo bu işleme yanıt vermedi.'],
    ['komut-hatasi', 'basic_string::_M_create', 'Kalemo bu işlemi tamamlayamadı. Biraz sonra yeniden deneyin.'],
    ['gecersiz-mesaj', "panoya_kopyala komutu için 'text' metni gerekli", "Kalemo bu isteği anlayamadı. Kalemo'yu kapatıp yeniden açın."],
    ['izin-yok', 'İzin verilmeyen işlem: panoya_kopyala', 'Kalemo bu işleme izin vermiyor.'],
    ['mesaj-cok-buyuk', 'Mesaj çok büyük: en fazla 4 MiB', "Metin, Kalemo'nun bir seferde taşıyabileceğinden uzun."],
    ['cok-fazla-cagri', 'Çok fazla çağrı: saniyede en fazla 100', "Kalemo'ya çok sık istek gitti. Biraz sonra yeniden deneyin."],
    [undefined, "HBYS penceresi yönetici olarak çalışıyor.", "HBYS penceresi yönetici olarak çalışıyor."],
  ];
  await dictate(p, 'Hasta ateşli.');
  for (const [code, detail, shown] of cases) {
    for (const [cmd, act, prefix] of [
      ['panoya_kopyala', () => p.page.locator('#copyBtn').click(), 'Kopyalanamadı: '],
      ['hbys_yapistir', () => p.shell.emit('hbys-aktar', false), 'Aktarılamadı: '],
    ]) {
      await p.shell.reply(cmd, { error: detail, code });
      await act();
      await p.settle();
      assert.equal(await p.page.locator('#toastText').textContent(), prefix + shown, `${cmd} ${code}`);
    }
  }
  assert.equal(await p.page.locator('#copyBtn span').textContent(), 'Kopyala');
  assert.deepEqual((await blocks(p)).map((b) => b.aktarildi), [false]);
  assert.deepEqual(reports(p), []);
});

test('outside the program, when the clipboard interface refuses, Copy copies through a selection and clears it', async (t) => {
  const p = await editorPage(t, { shell: false });
  await dictate(p, 'Hasta ateşli.');
  await p.page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
    const copy = document.execCommand.bind(document);
    window.__copied = [];
    document.execCommand = (cmd) => {
      window.__copied.push([cmd, getSelection().toString()]);
      return copy(cmd);
    };
  });
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.deepEqual(await p.page.evaluate(() => window.__copied), [['copy', 'Hasta ateşli.']]);
  assert.equal(await p.page.evaluate(() => getSelection().rangeCount), 0);
  assert.equal(await p.page.locator('#copyBtn span').textContent(), 'Kopyalandı ✓');
  assert.equal(reports(p).length, 1);
});

test('a report with only empty baselines sends nothing but still moves them; template blocks are never reported', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'silinecek');
  // Typed empty and copied: the baseline becomes the empty text.
  await p.page.evaluate(() => { document.querySelector('.transcript-block').textContent = ''; });
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.deepEqual(reports(p), [{ delivered: 'silinecek', final: '', yol: 'kopyala' }]);
  await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    ed.firstElementChild.textContent = 'sonradan yazıldı';
    ed.insertAdjacentHTML('beforeend', '<div class="transcript-block" data-sablon="1" data-meta="09:41 · Şablon: Ateş">Ateş: [derece]</div>');
  });
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.equal(reports(p).length, 1);
  assert.equal((await blocks(p))[0].baseline, 'sonradan yazıldı');
  assert.equal(await p.page.evaluate(() => document.querySelector('[data-sablon]').dataset.baseline), undefined);
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.deepEqual(reports(p)[1], { delivered: 'sonradan yazıldı', final: 'sonradan yazıldı', yol: 'kopyala' });
});

test('F8 pastes the new blocks through the shell, marks them and reports them', async (t) => {
  const p = await editorPage(t);
  assert.deepEqual((await p.shell.listening()).filter((name) => name.startsWith('hbys')), ['hbys-aktar', 'hbys-kisayol-yok']);
  await dictate(p, ' Hasta ateşli. ');
  await dictate(p, 'silinecek');
  await dictate(p, 'Öksürük yok.');
  await p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    ed.children[1].textContent = ' ';
    ed.insertAdjacentHTML('beforeend', '<div class="transcript-block" data-sablon="1" data-meta="09:41 · Şablon: Ateş">Ateş: 38</div>');
    ed.append('elle yazılan');
  });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual(await p.shell.calls('hbys_yapistir'), [
    { cmd: 'hbys_yapistir', args: { text: 'Hasta ateşli.\n\nÖksürük yok.\n\nAteş: 38\n\nelle yazılan' } },
  ]);
  assert.deepEqual((await blocks(p)).map((b) => b.aktarildi), [true, false, true, true, true]);
  assert.deepEqual(reports(p), [{ delivered: ' Hasta ateşli. \n\nÖksürük yok.', final: 'Hasta ateşli.\n\nÖksürük yok.', yol: 'f8' }]);
  // The transferred line is presentation only.
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.deepEqual((await p.shell.calls('panoya_kopyala')).at(-1),
    { cmd: 'panoya_kopyala', args: { text: ' Hasta ateşli. \n \nÖksürük yok.\nAteş: 38\nelle yazılan' } });

  // Nothing new: an edited, already transferred block is not taken again.
  await p.page.evaluate(() => { document.querySelector('.transcript-block').append(' düzeltildi'); });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.equal((await p.shell.calls('hbys_yapistir')).length, 1);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarılacak yeni dikte yok');
});

test('typed text is sent by F8 once: into an empty note, after Clear, beside a dictation', async (t) => {
  const p = await editorPage(t);
  const sent = async () => (await p.shell.calls('hbys_yapistir')).map((c) => c.args.text);
  const f8 = async () => {
    await p.shell.emit('hbys-aktar', false);
    await p.settle();
  };
  const asksToClose = async () => {
    await p.page.click('#closeBtn');
    const asking = await p.page.isVisible('#confirmModal');
    if (asking) await p.page.click('#confirmCancel');
    return asking;
  };

  await p.page.locator('#transcriptText').click();
  await p.page.keyboard.type('Elle yazılan not.');
  await p.page.keyboard.press('Enter');
  await p.page.keyboard.type('İkinci satır.');
  assert.equal(await asksToClose(), true);
  await f8();
  await f8();
  assert.deepEqual(await sent(), ['Elle yazılan not.\nİkinci satır.']);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarılacak yeni dikte yok');
  assert.equal(await asksToClose(), false);

  // After Clear, typed text again; beside it a dictation, and more typed after that.
  await p.page.locator('#clearBtn').click();
  await p.page.locator('#transcriptText').click();
  await p.page.keyboard.type('Yeniden yazıldı.');
  await dictate(p, 'Hasta ateşli.');
  await p.page.evaluate(() => document.getElementById('transcriptText').append('sonra yazılan'));
  await f8();
  await f8();
  assert.deepEqual((await sent()).slice(1), ['Yeniden yazıldı.\n\nHasta ateşli.\n\nsonra yazılan']);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarılacak yeni dikte yok');
  assert.deepEqual((await blocks(p)).map((b) => [b.shown, b.meta, b.aktarildi]), [
    ['Yeniden yazıldı.', undefined, true], ['Hasta ateşli.', '09:41 · Telefon', true], ['sonra yazılan', undefined, true],
  ]);
  // Only the dictation is reported; typed text never is.
  assert.deepEqual(reports(p), [{ delivered: 'Hasta ateşli.', final: 'Hasta ateşli.', yol: 'f8' }]);
  assert.equal(await asksToClose(), false);
});

test('F8 while Kalemo has the focus asks for the HBYS field, and a taken key is announced', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'Hasta ateşli.');
  await p.shell.emit('hbys-aktar', true);
  await p.settle();
  assert.equal(await p.page.locator('#toastText').textContent(), "HBYS'de ilgili alanı tıklayıp F8'e basın");
  assert.deepEqual(await p.shell.calls('hbys_yapistir'), []);
  // Only the boolean true means own focus.
  await p.shell.emit('hbys-aktar', 'true');
  await p.settle();
  assert.equal((await p.shell.calls('hbys_yapistir')).length, 1);
  await p.shell.emit('hbys-kisayol-yok', null);
  assert.equal(await p.page.locator('#toastText').textContent(), 'F8 başka bir program tarafından kullanılıyor; Kopyala ile aktarın.');
});

test('a failed F8 marks nothing, reports nothing and says why', async (t) => {
  const p = await editorPage(t);
  await dictate(p, ' Hasta ateşli. ');
  // The shell answers only once the HBYS has read the note, and fails when it never does.
  const notRead = "Yapıştırma HBYS'ye ulaşmadı: odaktaki pencere metni 4 saniye içinde okumadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.";
  await p.shell.reply('hbys_yapistir', 'hold');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual((await blocks(p)).map((b) => b.aktarildi), [false]);
  await p.shell.settle({ error: notRead });
  await p.settle();
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarılamadı: ' + notRead);
  assert.deepEqual(await blocks(p), [{ shown: ' Hasta ateşli. ', meta: '09:41 · Telefon', baseline: ' Hasta ateşli. ', aktarildi: false }]);
  assert.deepEqual(reports(p), []);
  // The next press takes the block again.
  await p.shell.reply('hbys_yapistir', { result: null });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.equal((await blocks(p))[0].aktarildi, true);
});

// The shell says whether the HBYS's field was seen holding the note; a transfer it could not look at
// is marked as sent, not confirmed.
test('a transfer the shell could not confirm is marked as sent, not confirmed', async (t) => {
  const p = await editorPage(t);
  const marked = () => p.page.evaluate(() => [...document.querySelectorAll('#transcriptText .transcript-block')]
    .map((b) => [b.classList.contains('aktarildi'), b.classList.contains('dogrulanamadi'), getComputedStyle(b, '::after').content]));
  await dictate(p, 'Birinci.');
  await p.shell.reply('hbys_yapistir', { result: { teslim: 'dogrulandi' } });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await dictate(p, 'İkinci.');
  await p.shell.reply('hbys_yapistir', { result: { teslim: 'dogrulanamadi' } });
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual(await marked(), [
    [true, false, '"✓ HBYS\'ye aktarıldı"'],
    [true, true, '"↗ HBYS\'ye gönderildi, doğrulanamadı"'],
  ]);
});

// The service may have just ended, and another program may already hold its port: after a request
// that could not connect, nothing of the note leaves the page until the shell has looked again.
test('after a request fails to connect no note is reported until the shell vouches for the service again', async (t) => {
  // The service ends while the page is paired: its first requests (status, settings) fail to connect
  // only once the room's socket is open.
  // NOTE: failing them at once races the room: a failure seen before the room's reply closes the
  // gate, the page then opens no socket (its retry waits on the paused clock) and no dictation can
  // ever come.
  const p = await h.page(t);
  let serviceEnds;
  const ended = new Promise((resolve) => { serviceEnds = resolve; });
  p.service.room().json('POST', '/api/copy/', {}).down();
  p.service.on('GET', '/api/**', () => ended.then(() => 'down'));
  await p.load({ replies: { servis_dogrula: 'hold' } });
  await p.service.nthSocket(p.firstSocket);
  assert.deepEqual(await p.shell.calls('servis_dogrula'), []);
  serviceEnds();
  await p.settle();
  assert.equal((await p.shell.calls('servis_dogrula')).length, 1);
  await dictate(p, 'Birinci.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual((await p.shell.calls('hbys_yapistir')).map((c) => c.args.text), ['Birinci.']);
  assert.deepEqual(reports(p), []);

  await p.shell.reply('servis_dogrula', { result: { durum: 'hazir', nesil: 1 } });
  await p.shell.settle({ result: { durum: 'hazir', nesil: 1 } });
  await p.settle();
  await dictate(p, 'İkinci.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual(reports(p).map((r) => r.delivered), ['İkinci.']);
});

test('an F8 press while a transfer waits takes only the blocks that transfer did not', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'Birinci.');
  await dictate(p, 'İkinci.');
  await p.shell.reply('hbys_yapistir', 'hold');
  await p.shell.emit('hbys-aktar', false);
  await dictate(p, 'Üçüncü.');
  await p.shell.emit('hbys-aktar', false);
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual((await p.shell.calls('hbys_yapistir')).map((c) => c.args.text), ['Birinci.\n\nİkinci.', 'Üçüncü.']);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarma sürüyor: HBYS metni okuyunca tamamlanacak');
  await p.shell.settle({ error: 'Zaman aşımı' });
  await p.shell.settle({ result: null });
  await p.settle();
  assert.deepEqual((await blocks(p)).map((b) => b.aktarildi), [false, false, true]);
  assert.deepEqual(reports(p).map((r) => r.yol), ['f8']);
});

test('Clear empties the note at once and "Geri al" puts it back before what came since', async (t) => {
  const p = await editorPage(t);
  // White space alone is nothing to clear.
  await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = '  \n '; });
  await p.page.locator('#clearBtn').click();
  assert.equal(await p.page.locator('#toast').isVisible(), false);
  assert.equal(await p.page.evaluate(() => document.getElementById('transcriptText').textContent), '  \n ');

  await p.page.evaluate(() => { document.getElementById('transcriptText').textContent = ''; });
  await dictate(p, 'Ateş 39.', ['ateş']);
  await p.page.evaluate(() => document.querySelector('.transcript-block').classList.add('aktarildi'));
  await p.page.evaluate(() => {
    document.getElementById('suggestionsList').innerHTML = '<li>hatırlatma</li>';
    document.getElementById('suggestionsPanel').classList.remove('hidden');
  });
  await p.page.locator('#clearBtn').click();
  assert.equal(await p.page.evaluate(() => document.getElementById('transcriptText').childNodes.length), 0);
  assert.equal(await p.page.locator('#legend').isVisible(), false);
  assert.equal(await p.page.locator('#suggestionsPanel').isVisible(), false);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Metin temizlendi');
  assert.equal(await p.page.locator('#toastAction').textContent(), 'Geri al');

  await dictate(p, 'Yeni dikte.');
  await p.page.locator('#toastAction').click();
  assert.deepEqual(await blocks(p), [
    { shown: '[u:Ateş] 39.', meta: '09:41 · Telefon', baseline: 'Ateş 39.', aktarildi: true },
    { shown: 'Yeni dikte.', meta: '09:41 · Telefon', baseline: 'Yeni dikte.', aktarildi: false },
  ]);
  assert.equal(await p.page.locator('#legend').isVisible(), true);

  // Once the offer is gone, so is the cleared text.
  await p.page.locator('#clearBtn').click();
  await p.clock.runFor(6000);
  assert.equal(await p.page.locator('#toast').isVisible(), false);
  await p.page.locator('#toastAction').evaluate((b) => b.click());
  assert.deepEqual(await blocks(p), []);
});

test('outside the desktop program Copy works and nothing listens for F8', async (t) => {
  const p = await editorPage(t, { shell: false });
  await dictate(p, 'Hasta ateşli.');
  await p.page.locator('#copyBtn').click();
  await p.settle();
  assert.equal(await p.page.evaluate(() => navigator.clipboard.readText()), 'Hasta ateşli.');
});

test('a line typed after Enter is new text: F8 sends it once, without a header, and no report counts it', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'Hasta geldi.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await p.page.locator('#transcriptText .transcript-block').click();
  await p.page.keyboard.press('End');
  await p.page.keyboard.press('Enter');
  await p.page.keyboard.type('Ek not.');
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  assert.deepEqual((await p.shell.calls('hbys_yapistir')).map((c) => c.args.text), ['Hasta geldi.', 'Ek not.']);
  assert.equal(await p.page.locator('#toastText').textContent(), 'Aktarılacak yeni dikte yok');
  assert.deepEqual(await blocks(p), [
    { shown: 'Hasta geldi.', meta: '09:41 · Telefon', baseline: 'Hasta geldi.', aktarildi: true },
    { shown: 'Ek not.', meta: undefined, baseline: undefined, aktarildi: true },
  ]);
  assert.deepEqual(reports(p), [{ delivered: 'Hasta geldi.', final: 'Hasta geldi.', yol: 'f8' }]);

  // Enter inside a dictation breaks its line; what follows is still that dictation.
  await dictate(p, 'Ateş yok öksürük var.');
  await p.page.locator('#transcriptText .transcript-block').nth(2).click();
  await p.page.keyboard.press('Home');
  for (let i = 0; i < 'Ateş yok'.length; i++) await p.page.keyboard.press('ArrowRight');
  await p.page.keyboard.press('Enter');
  const after = await blocks(p);
  assert.equal(after.length, 3);
  assert.deepEqual(after[2], { shown: 'Ateş yok\n öksürük var.', meta: '09:41 · Telefon', baseline: 'Ateş yok öksürük var.', aktarildi: false });
});

test('pasted and dropped rich text enters as plain text: no markup, no image fetched, no forged block', async (t) => {
  const p = await editorPage(t);
  const rich = '<p class="x">Tansiyon <b>120/80</b></p><img src="http://198.51.100.7/izleme.png">'
    + '<div class="transcript-block aktarildi" data-meta="09:00 · Telefon" data-baseline="sahte">Sahte aktarım</div>';
  const plain = 'Tansiyon 120/80\r\nSahte aktarım';
  const note = () => p.page.evaluate(() => {
    const ed = document.getElementById('transcriptText');
    return { elements: [...ed.querySelectorAll('*')].map((n) => n.tagName + '.' + n.className), text: ed.textContent };
  });

  await dictate(p, 'Hasta geldi.');
  await p.page.evaluate(async ([html, text]) => {
    await navigator.clipboard.write([new ClipboardItem({
      'text/html': new Blob([html], { type: 'text/html' }),
      'text/plain': new Blob([text], { type: 'text/plain' }),
    })]);
  }, [rich, plain]);
  await p.page.locator('#transcriptText .transcript-block').click();
  await p.page.keyboard.press('End');
  await p.page.keyboard.press('Control+V');
  await p.settle();
  assert.deepEqual(await note(p), { elements: ['DIV.transcript-block'], text: 'Hasta geldi.Tansiyon 120/80\nSahte aktarım' });

  // A drop from another program lands where it is dropped, as plain text too.
  await p.page.evaluate(([html, text]) => {
    const word = document.querySelector('.transcript-block').firstChild;
    const range = document.createRange();
    range.setStart(word, 'Hasta'.length);
    const box = range.getBoundingClientRect();
    const data = new DataTransfer();
    data.setData('text/html', html);
    data.setData('text/plain', text);
    const init = { dataTransfer: data, clientX: box.left, clientY: box.top + box.height / 2, bubbles: true, cancelable: true };
    document.getElementById('transcriptText').dispatchEvent(new DragEvent('drop', init));
  }, [rich, ' (bırakılan)']);
  await p.settle();
  assert.deepEqual(await note(p), { elements: ['DIV.transcript-block'], text: 'Hasta (bırakılan) geldi.Tansiyon 120/80\nSahte aktarım' });
  assert.deepEqual(p.unrouted, []);
});

test('closing asks first while the note holds text not yet in the HBYS, with "Vazgeç" focused', async (t) => {
  const p = await editorPage(t);
  const closes = async () => (await p.shell.windowOps()).filter(([op]) => op === 'close').length;
  const asking = () => p.page.isVisible('#confirmModal');
  const byButton = () => p.page.click('#closeBtn');
  const byWindowManager = () => p.shell.emit('kapatma-istegi', null);

  // An empty note closes at once.
  await byWindowManager();
  await p.settle();
  assert.equal(await closes(), 1);

  await dictate(p, 'Hasta geldi.');
  for (const close of [byButton, byWindowManager]) {
    await close();
    await p.settle();
    assert.equal(await asking(), true);
    assert.deepEqual(await p.page.evaluate(() => [
      document.getElementById('confirmTitle').textContent, document.getElementById('confirmText').textContent,
      document.getElementById('confirmOk').textContent, document.getElementById('confirmOk').className,
      document.activeElement.id,
    ]), ['Kalemo kapatılsın mı?', "HBYS'ye aktarılmamış metin var; kapatırsanız silinecek.", 'Kapat', 'btn btn-danger', 'confirmCancel']);
    // Enter on the focused "Vazgeç" keeps the program.
    await p.page.keyboard.press('Enter');
    await p.settle();
    assert.equal(await asking(), false);
    assert.equal(await closes(), 1);
  }
  await byButton();
  await p.page.click('#confirmOk');
  await p.settle();
  assert.equal(await closes(), 2);

  // Once everything is in the HBYS the window closes without a question.
  await p.shell.emit('hbys-aktar', false);
  await p.settle();
  await byButton();
  await p.settle();
  assert.equal(await asking(), false);
  assert.equal(await closes(), 3);
});

test('the note is mirrored to the shell as it changes, and after a crash it is offered back', async (t) => {
  const p = await editorPage(t);
  await dictate(p, 'Hasta geldi.');
  await p.page.locator('#transcriptText .transcript-block').click();
  await p.page.keyboard.press('End');
  await p.page.keyboard.type(' Ateş yok.');
  assert.deepEqual(await p.shell.calls('not_yansit'), [], 'changes are sent together');
  await p.clock.runFor(300);
  await p.settle();
  const mirrored = await p.shell.calls('not_yansit');
  assert.equal(mirrored.length, 1);
  const kept = mirrored[0].args.not;
  assert.equal(kept, await p.page.evaluate(() => document.getElementById('transcriptText').innerHTML));

  // The web process crashed: the reloaded page gets the note from the shell and offers it back.
  for (const answer of ['#confirmCancel', '#confirmOk']) {
    await p.load({ replies: { not_kurtar: { result: { not: kept } } } });
    await p.settle();
    await dictate(p, 'Yeni dikte.');
    assert.equal(await p.page.textContent('#confirmTitle'), 'Kalemo yeniden açıldı');
    assert.equal(await p.page.textContent('#confirmText'),
      'Kalemo beklenmedik biçimde kapandı ve yeniden açıldı. Önceki not geri getirilsin mi?');
    assert.equal(await p.page.textContent('#confirmOk'), 'Notu geri getir');
    await p.page.click(answer);
    await p.settle();
    const restored = answer === '#confirmOk' ? [{ shown: 'Hasta geldi. Ateş yok.', meta: '09:41 · Telefon', baseline: 'Hasta geldi.', aktarildi: false }] : [];
    assert.deepEqual(await blocks(p), [...restored,
      { shown: 'Yeni dikte.', meta: '09:41 · Telefon', baseline: 'Yeni dikte.', aktarildi: false }], answer);
  }
  // A crash with an empty note only says what happened; a normal start says nothing.
  await p.load({ replies: { not_kurtar: { result: { not: '' } } } });
  await p.settle();
  assert.equal(await p.page.textContent('#toastText'), 'Kalemo beklenmedik biçimde kapandı ve yeniden açıldı.');
  await p.load();
  await p.settle();
  assert.equal(await p.page.isVisible('#toast'), false);
  assert.deepEqual(await p.shell.calls('not_kurtar'), [{ cmd: 'not_kurtar', args: {} }]);
});

// The note is read block by block and each block's reading is kept until it is edited; every way of
// changing the note must leave those readings equal to reading the whole note afresh.
test('the kept readings of the note match a fresh reading through growth, edits, cuts and clears', async (t) => {
  const p = await editorPage(t);
  const editorEl = p.page.locator('#transcriptText');
  // What Copy takes against the note read whole, and the reminders of the note read afresh against
  // those the panel shows (it keeps earlier ones, so each fresh one must be among them). Copy is
  // pressed without taking the focus, so the caret stays for the next step.
  let evaluated = false;
  const differences = async () => {
    await p.page.evaluate(() => document.getElementById('copyBtn').click());
    await p.settle();
    const copied = (await p.shell.calls('panoya_kopyala')).at(-1)?.args.text;
    const note = await p.page.evaluate(() => {
      const ed = document.getElementById('transcriptText');
      return {
        whole: ed.innerText,
        fresh: getClinicalSuggestions(ed.textContent, 'serbest').map((r) => r.text),
        shown: [...document.querySelectorAll('#suggestionsList > li')].map((li) => li.textContent),
      };
    });
    const found = [];
    if (copied !== note.whole) found.push(['rendered', copied, note.whole]);
    const missing = note.fresh.filter((text) => !note.shown.includes(text));
    if (evaluated && missing.length) found.push(['reminders', missing]);
    return found;
  };
  const caretIn = (block, offset) => p.page.evaluate(([i, at]) => {
    const b = [...document.querySelectorAll('#transcriptText .transcript-block')].at(i);
    const walker = document.createTreeWalker(b, NodeFilter.SHOW_TEXT);
    let node = walker.nextNode();
    let left = at < 0 ? b.textContent.length + at + 1 : at;
    while (node && left > node.data.length) { left -= node.data.length; node = walker.nextNode(); }
    document.getElementById('transcriptText').focus();
    getSelection().collapse(node, left);
  }, [block, offset]);
  const steps = [
    ['three dictations', async () => {
      await dictate(p, 'Hasta ateşli, taşikardi mevcut.', ['ateşli'], ['taşikardi']);
      await dictate(p, 'IŞIK refleksi alındı.\n');
      await dictate(p, 'ΟΔΟΣ ve İ\u0307 harfi');
    }],
    ['one more after the note was read', () => dictate(p, 'Öksürük yok.', ['yok'])],
    ['typing inside a block', async () => { await caretIn(0, 6); await p.page.keyboard.type(' çok'); }],
    ['Enter splitting a block', async () => { await caretIn(0, 10); await p.page.keyboard.press('Enter'); }],
    ['Shift+Enter inside a block', async () => { await caretIn(1, 3); await p.page.keyboard.press('Shift+Enter'); }],
    ['Backspace joining two blocks', async () => { await caretIn(1, 0); await p.page.keyboard.press('Backspace'); }],
    ['typing at the end of the note', async () => { await caretIn(-1, -1); await p.page.keyboard.type(' Bitti'); }],
    ['a cut across blocks', async () => {
      await p.page.evaluate(() => {
        document.getElementById('transcriptText').focus();
        const bs = document.querySelectorAll('#transcriptText .transcript-block');
        const range = document.createRange();
        range.setStart(bs[0].firstChild, 3);
        range.setEnd(bs[2].lastChild, 2);
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      });
      await p.page.keyboard.press('Control+X');
    }],
    ['pasting it back at the end', async () => { await caretIn(-1, -1); await p.page.keyboard.press('Control+V'); }],
    ['a transfer mark', () => p.page.evaluate(() => document.querySelector('.transcript-block').classList.add('aktarildi'))],
    ['text typed between blocks', () => p.page.evaluate(() => {
      document.getElementById('transcriptText').lastElementChild.after('elle yazılan', document.createElement('br'));
    })],
    ['Clear', () => p.page.locator('#clearBtn').click()],
    ['a dictation after Clear', () => dictate(p, 'Yeni dikte.')],
    ['"Geri al"', () => p.page.locator('#toastAction').click()],
    ['a block typed empty', async () => {
      await p.page.evaluate(() => {
        document.getElementById('transcriptText').focus();
        const b = document.querySelector('.transcript-block:last-child');
        getSelection().selectAllChildren(b);
      });
      await p.page.keyboard.press('Delete');
      await dictate(p, 'Sonraki.');
    }],
    ['everything deleted, then typed', async () => {
      await editorEl.focus();
      await p.page.keyboard.press('Control+A');
      await p.page.keyboard.press('Delete');
      await p.page.keyboard.type('serbest metin');
      await p.page.keyboard.press('Enter');
      await p.page.keyboard.type('ikinci satır');
      await dictate(p, 'Ateş var.');
    }],
    ['a finding, then its negation in the next dictation', async () => {
      await dictate(p, 'Taşikardi');
      await dictate(p, ' yok.');
    }],
  ];
  // The reminders are evaluated at each dictation and at "Geri al", not at typing.
  const evaluating = new Set(['three dictations', 'one more after the note was read', 'a dictation after Clear', '"Geri al"',
    'a block typed empty', 'everything deleted, then typed', 'a finding, then its negation in the next dictation']);
  for (const [what, step] of steps) {
    await step();
    evaluated = evaluating.has(what);
    // A first reading, then another that may come from what was kept.
    for (const reading of ['first', 'kept']) assert.deepEqual(await differences(), [], `${what} (${reading} reading)`);
  }
  // Copy and the edit report take the same as a whole reading.
  await p.page.locator('#copyBtn').click();
  await p.settle();
  const whole = await p.page.evaluate(() => document.getElementById('transcriptText').innerText);
  const copies = await p.shell.calls('panoya_kopyala');
  assert.equal(copies.at(-1)?.args.text, whole);
});
