// Kalemo page script: everything the physician sees happen, except the window chrome (window.js)
// and the reminder rules (suggestions.js). One private scope, no globals. From outside it uses
// only `qrcode`, `createReminderTracker` and, inside the desktop program, `window.kalemoShell`.
//
// Sections, in the order the physician meets them:
//   Utilities             helpers every section calls by name: `el`, requests, preferences, the
//                         bridge, the live regions, the toast, the dialogs' keyboard focus and
//                         the confirmation dialog
//   Editor                `editor`      the note: dictations in, Kopyala and F8 out, Temizle; kept
//                                       through closing and a crash of the web view
//   Pairing               `pairing`     the phone's room, its QR code and socket, the connection pill
//   Banners               `banners`     the voice model, the network, the graphics card
//   Microphone            `microphone`  F9 recording and its transcription
//   Nothing lost          `uploads`     the untransferred note's journal offered back at start, its
//                                       setting, and recordings whose upload failed, sent again
//   Reminders             `reminders`   the clinical reminders under the note
//   Templates             `templates`   template fields in the note, the templates dialog
//   Settings and reports  `settings`    settings, wrong-word reports, feedback
//   Updates               `updates`     the update offer and its installation
//   Start-up              starts the sections
//
// Each section registers its own listeners as the script runs top to bottom and ends with the one
// object the other sections may call; anything else in it is its own.
(() => {
  'use strict';

  // Shown from here on: see the note above the scripts in index.html.
  document.documentElement.hidden = false;

  // ======================================================================================
  // Utilities
  // ======================================================================================

  const DEFAULT_SERVER = 'http://127.0.0.1:47821';
  const RECONNECT_DELAY_MS = 2500;
  const TOAST_MIN_MS = 2200;
  const TOAST_MS_PER_CHAR = 45;
  const TOAST_ACTION_MS = 6000;
  const TOAST_GAP_PX = 8;
  const SERVICE_UNREACHABLE = 'Kalemo hizmetine bağlanılamadı';

  // Elements the window chrome owns, and three the banners look up where they are used.
  const NOT_IN_TABLE = new Set([
    'windowControls', 'pinBtn', 'minBtn', 'closeBtn', 'modelHelp', 'modelHelpCopy', 'netReportBtn',
  ]);

  // Every element of the markup that has an id, under that id. Filled once; elements made later
  // (blocks, marks, list items) never enter it.
  const el = {};
  for (const node of document.querySelectorAll('[id]')) {
    if (!NOT_IN_TABLE.has(node.id)) el[node.id] = node;
  }

  function getServerUrl() {
    return DEFAULT_SERVER;
  }

  // Inside the desktop program the page talks to the service only while the shell vouches that
  // the port is held by its own service (`servis-durumu`, see Pairing); in a browser it always may.
  const serviceGate = { trusted: !window.kalemoShell, waiting: [] };

  // Runs `start` now when the page may talk to the service, otherwise once the shell first says so.
  function whenServiceTrusted(start) {
    if (serviceGate.trusted) start();
    else serviceGate.waiting.push(start);
  }

  function trustService(trusted) {
    serviceGate.trusted = trusted;
    if (trusted) for (const start of serviceGate.waiting.splice(0)) start();
  }

  // A request that fails at connection level may mean that the service has just ended and that
  // another program can take its port at once: nothing more leaves the page until the shell has
  // looked again (`servis_dogrula`) and still vouches for it.
  let serviceCheck = null;

  function distrustService() {
    if (!window.kalemoShell || !serviceGate.trusted) return;
    serviceGate.trusted = false;
    if (serviceCheck) return;
    serviceCheck = invokeShell('servis_dogrula')
      .then((status) => onServiceStatus({ payload: status }))
      .catch((err) => console.error('Kalemo hizmeti doğrulanamadı:', err))
      .finally(() => {
        serviceCheck = null;
      });
  }

  // fetch for the service: while the port is not known to be ours nothing leaves the page, and
  // the caller sees what it sees when the service is down.
  function serviceFetch(path, init) {
    if (!serviceGate.trusted) return Promise.reject(new TypeError('Kalemo hizmeti doğrulanmadı'));
    return fetch(getServerUrl() + path, init).catch((err) => {
      if (err instanceof TypeError) distrustService();
      throw err;
    });
  }

  // Fulfils with the response whatever its status; rejects only when the service is unreachable.
  function postJson(path, body) {
    return serviceFetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
  }

  // The JSON of a service reply on success; otherwise an error carrying the service's own text.
  async function serviceReply(res, fallback) {
    let data = null;
    try {
      data = await res.json();
    } catch {
      data = null;
    }
    if (!res.ok) throw new Error(data && typeof data.error === 'string' && data.error ? data.error : fallback);
    return data && typeof data === 'object' ? data : {};
  }

  function textOf(value) {
    return value == null ? '' : String(value);
  }

  // What the physician reads when a request to the service fails: the service's own text, or,
  // when it could not be reached (fetch's TypeError, in the engine's own English), a Turkish one.
  function failureText(err) {
    return err instanceof TypeError ? SERVICE_UNREACHABLE : err.message;
  }

  // Escape anywhere in an open dialog. Taken at the document, since a press on a card's plain parts
  // leaves the focus on the body; a key inside another dialog is that dialog's own.
  function onDialogEscape(modal, handler) {
    document.addEventListener('keydown', (e) => {
      if (e.key !== 'Escape' || modal.classList.contains('hidden')) return;
      if (!modal.contains(e.target) && e.target !== document.body) return;
      e.preventDefault();
      handler();
    });
  }

  // Element content only: quotes are left alone, so never use the result inside an attribute.
  function escapeHtml(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  }

  function escapeRegex(s) {
    return String(s).replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  }

  // Local storage may be switched off or full; a preference then lives only as long as the page.
  function readPref(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  }

  function writePref(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch {
      // kept for this page's lifetime only
    }
  }

  // ---- The chosen keys ----

  // The transfer and dictation keys in force and how the dictation key records, as the shell
  // reports them (`kisayollar`); F8, F9 and toggle until it has.
  const shortcutKeys = { aktarma: 'F8', dikte: 'F9', kip: 'ac-kapa' };

  // The key with the dative suffix: "F8'e", "F9'a"; any other key "<key> tuşuna", which reads
  // right whatever the key's name sounds like.
  function keyDative(key) {
    if (key === 'F8') return "F8'e";
    if (key === 'F9') return "F9'a";
    return `${key} tuşuna`;
  }

  // The page's texts name F8 for the transfer key: they name the chosen one.
  function withTransferKey(text) {
    const key = shortcutKeys.aktarma;
    if (key === 'F8') return text;
    return text.replace(/F8('e|'den)?/g, (_, suffix) => {
      if (suffix === "'e") return keyDative(key);
      return suffix ? `${key} tuşundan` : key;
    });
  }

  const KEY_NAMES_BY_CODE = {
    NumpadAdd: 'NumAdd', NumpadSubtract: 'NumSubtract', NumpadMultiply: 'NumMultiply', NumpadDivide: 'NumDivide',
    NumpadDecimal: 'NumDecimal', NumpadEnter: 'NumEnter', Pause: 'Pause', Insert: 'Insert', Home: 'Home', End: 'End',
    PageUp: 'PageUp', PageDown: 'PageDown', ScrollLock: 'ScrollLock',
  };
  // Keys that type or move the cursor: chosen only with Ctrl or Alt (the shell's own rule).
  const KEY_NEEDS_CTRL_OR_ALT = /^(?:[A-Z0-9]|Home|End|PageUp|PageDown)$/;

  // The key's own name from the physical key (`KeyboardEvent.code`), as the shell writes it.
  function keyNameOfCode(code) {
    let match;
    if (/^F(?:[1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
    if ((match = /^Numpad([0-9])$/.exec(code))) return 'Num' + match[1];
    if ((match = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code))) return match[1] || match[2];
    return KEY_NAMES_BY_CODE[code] || null;
  }

  // The pressed key's text ("Ctrl+Alt+K"); null for a key that cannot be chosen.
  function keyTextOf(event) {
    const name = keyNameOfCode(event.code);
    if (!name || event.metaKey) return null;
    if (KEY_NEEDS_CTRL_OR_ALT.test(name) && !event.ctrlKey && !event.altKey) return null;
    return (event.ctrlKey ? 'Ctrl+' : '') + (event.altKey ? 'Alt+' : '') + (event.shiftKey ? 'Shift+' : '') + name;
  }

  // The physical key (`KeyboardEvent.code`) of a key's text, for its release.
  function keyCodeOf(text) {
    const name = String(text).split('+').pop();
    if (/^F\d+$/.test(name)) return name;
    if (/^Num[0-9]$/.test(name)) return 'Numpad' + name.slice(3);
    if (/^[A-Z]$/.test(name)) return 'Key' + name;
    if (/^[0-9]$/.test(name)) return 'Digit' + name;
    return Object.keys(KEY_NAMES_BY_CODE).find((code) => KEY_NAMES_BY_CODE[code] === name) || name;
  }

  // The desktop program's bridge; absent when the page is opened in an ordinary browser.
  const shell = window.kalemoShell;
  const shellHasEvents = !!(shell && typeof shell.listen === 'function');

  function onShellEvent(name, handler) {
    if (!shellHasEvents) return;
    Promise.resolve(shell.listen(name, handler)).catch((err) => {
      console.error('Kabuk olayı dinlenemedi:', name, err);
    });
  }

  // What the physician reads of a failed shell command, by the code the shell names it with; the
  // shell's own text (often a library's English) then goes only to the console.
  const SHELL_FAILURES = {
    'pano-mesgul': 'Pano başka bir program tarafından kullanılıyor. Biraz sonra yeniden deneyin.',
    'pano-yazilamadi': 'Metin panoya yerleştirilemedi.',
    'hbys-okumadi': "Yapıştırma HBYS'ye ulaşmadı: odaktaki pencere metni 4 saniye içinde okumadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
    'hbys-odak-yok': "F8'e basıldığında hiçbir pencere odakta değildi; hiçbir şey yapıştırılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
    'hbys-odak-degisti': "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yapıştırılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
    'hbys-ulasmadi': "Not HBYS'ye ulaşmadı: odaktaki öğe bir metin alanı değil ya da metni değişmedi. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
    'hazir-degil': 'Kalemo henüz hazır değil. Biraz sonra yeniden deneyin.',
    'bilinmeyen-komut': "Kalemo bu işlemi tanımıyor. Kalemo'yu kapatıp yeniden açın.",
    'yanit-yok': 'Kalemo bu işleme yanıt vermedi.',
    'komut-hatasi': 'Kalemo bu işlemi tamamlayamadı. Biraz sonra yeniden deneyin.',
    'gecersiz-mesaj': "Kalemo bu isteği anlayamadı. Kalemo'yu kapatıp yeniden açın.",
    'izin-yok': 'Kalemo bu işleme izin vermiyor.',
    'mesaj-cok-buyuk': "Metin, Kalemo'nun bir seferde taşıyabileceğinden uzun.",
    'cok-fazla-cagri': "Kalemo'ya çok sık istek gitti. Biraz sonra yeniden deneyin.",
    'guncelleme-yok': 'Güncelleme bilgisi bulunamadı, tekrar deneyin.',
    'guncelleme-denetlenemedi': 'Güncelleme sunucusuna ulaşılamadı ya da yanıtı okunamadı.',
    'guncelleme-indirilemedi': 'Güncelleme paketi indirilemedi ya da imzası doğrulanamadı.',
    'guncelleme-kurulamadi': 'Güncelleme kurulamadı; Kalemo bu sürümle çalışmaya devam ediyor.',
  };

  // A failure without a code is already in the shell's own (Turkish) words.
  function shellFailureText(err) {
    if (err && typeof err === 'object' && Object.hasOwn(SHELL_FAILURES, err.code)) {
      console.warn('Kabuk komutu başarısız:', err.code, err.message);
      return withTransferKey(SHELL_FAILURES[err.code]);
    }
    if (typeof err === 'string') return err;
    return err && err.message ? err.message : String(err);
  }

  // Rejects with the failure as the shell gives it (see shellFailureText).
  function invokeShell(cmd, args) {
    if (!shell || typeof shell.invoke !== 'function') {
      return Promise.reject('Kalemo masaüstü uygulaması dışında çalışıyor');
    }
    return Promise.resolve(shell.invoke(cmd, args));
  }

  // ---- Live regions ----

  // Screen readers hear toasts, banners and reminders through live regions that stay in the
  // accessibility tree: an element shown from `hidden` is not read out, and WebKitGTK leaves it
  // out of the tree altogether.
  function announce(region, text) {
    // The same words again are only read out when the region's text changes.
    region.textContent = text && region.textContent === text ? text + '\u00a0' : text;
  }

  // What a screen reader last read of each banner, by the banner's state: progress alone is not
  // read out, a change of state is.
  const bannerSaid = { model: '', net: '', update: '', gpu: '' };

  function announceBanner(name, state, text) {
    if (bannerSaid[name] === state) return;
    bannerSaid[name] = state;
    announce(el.liveBanner.querySelector('[data-banner="' + name + '"]'), state ? text : '');
  }

  // ---- Toast ----

  let toastTimer = null;
  let toastHandler = null;
  // The live region of the toast on screen, and of one shown while a modal dialog was open.
  let toastRegion = null;
  let toastMissed = null;

  function showToast(message, action) {
    presentToast(message, action, el.liveToast);
  }

  // A failure is read out at once, over whatever the screen reader is saying.
  function showFailure(message) {
    presentToast(message, null, el.liveAlert);
  }

  // The last toast's words stay in its live region after the toast has gone (unseen, and not read
  // out again), so that a screen reader that comes to the region late still finds them.
  function presentToast(message, action, region) {
    const text = String(message);
    el.toastText.textContent = text;
    for (const live of [el.liveToast, el.liveAlert]) {
      if (live !== region) live.textContent = '';
    }
    announce(region, action ? text + ' ' + action.label : text);
    // Behind a modal dialog the region is out of a screen reader's reach (WebKitGTK does not even
    // update it): the words are read again once the dialogs are closed.
    toastRegion = region;
    const modal = topDialog();
    toastMissed = modal && modal !== el.reportPop ? region : null;
    toastHandler = action ? action.run : null;
    el.toastAction.textContent = action ? action.label : '';
    el.toastAction.classList.toggle('hidden', !action);
    placeToast();
    el.toast.classList.remove('hidden');
    clearTimeout(toastTimer);
    const ms = action ? TOAST_ACTION_MS : Math.max(TOAST_MIN_MS, TOAST_MS_PER_CHAR * text.length);
    toastTimer = setTimeout(hideToast, ms);
  }

  // The toast floats over the foot of the editor card, but never over the recordings waiting to be
  // sent: the row a failed upload leaves, and its "Sil", stay in sight and within reach.
  function placeToast() {
    const list = el.waitingUploads;
    const top = list.classList.contains('hidden') ? null : list.getBoundingClientRect().top;
    if (top === null || top <= 0 || top >= innerHeight) el.toast.style.removeProperty('--toast-above');
    else el.toast.style.setProperty('--toast-above', `${innerHeight - top + TOAST_GAP_PX}px`);
  }

  window.addEventListener('resize', placeToast);

  function hideToast() {
    clearTimeout(toastTimer);
    toastTimer = null;
    toastHandler = null;
    el.toast.classList.add('hidden');
  }

  el.toastAction.addEventListener('click', () => {
    const run = toastHandler;
    hideToast();
    if (run) run();
  });

  // ---- Keyboard focus in dialogs ----

  // While a dialog is open, Tab and Shift+Tab go round its own controls; when it closes, the focus
  // goes back to what opened it (or, when that is gone from view, to the editor).
  const DIALOGS = [el.reportPop, el.settingsModal, el.tplModal, el.feedbackModal, el.confirmModal];
  const FOCUSABLE = 'button, input, select, textarea, summary, [tabindex]';
  const dialogOpeners = new Map();

  // Called by each dialog's opening function before it moves the focus in; a dialog opened again
  // before it was seen to close keeps its first opener.
  function rememberOpener(dialog) {
    if (!dialogOpeners.has(dialog)) dialogOpeners.set(dialog, document.activeElement);
  }

  function topDialog() {
    return DIALOGS.filter((d) => !d.classList.contains('hidden')).at(-1) || null;
  }

  function isShown(node) {
    return !!node && node.isConnected && node.getClientRects().length > 0;
  }

  function focusablesIn(root) {
    return [...root.querySelectorAll(FOCUSABLE)].filter((n) => n.tabIndex >= 0 && !n.disabled && isShown(n)
      // A radio group is one stop: its checked button.
      && !(n.type === 'radio' && !n.checked));
  }

  function onDialogClosed(dialog) {
    const opener = dialogOpeners.get(dialog);
    dialogOpeners.delete(dialog);
    const focus = document.activeElement;
    // Closed by an action that has put the focus where it belongs (such as an inserted template).
    if (focus && focus !== document.body && !dialog.contains(focus)) return;
    const target = isShown(opener) && opener !== document.body ? opener : el.transcriptText;
    target.focus({ preventScroll: true });
  }

  for (const dialog of DIALOGS) {
    let open = !dialog.classList.contains('hidden');
    new MutationObserver(() => {
      const nowOpen = !dialog.classList.contains('hidden');
      // A toast still on screen when a modal dialog opens is cut short for a screen reader too.
      if (!open && nowOpen && dialog !== el.reportPop && !el.toast.classList.contains('hidden')) toastMissed = toastRegion;
      if (open && !nowOpen) onDialogClosed(dialog);
      if (open && !nowOpen && toastMissed && !topDialog()) {
        const region = toastMissed;
        toastMissed = null;
        // NOTE: WebKitGTK takes the closed dialog's surroundings back into its accessibility tree
        // when it next draws the page; a change made before that stays unseen there for good.
        requestAnimationFrame(() => requestAnimationFrame(() => announce(region, region.textContent)));
      }
      open = nowOpen;
    }).observe(dialog, { attributes: true, attributeFilter: ['class'] });
  }

  // Tab goes round the open dialog's controls or, with none open, round the page's: from "Kopyala"
  // on to the title bar, never out of the document to a stop that shows nothing.
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab' || e.defaultPrevented || e.ctrlKey || e.altKey) return;
    const dialog = topDialog();
    const stops = focusablesIn(dialog || document.body);
    if (!stops.length) return;
    const at = stops.indexOf(document.activeElement);
    const last = e.shiftKey ? 0 : stops.length - 1;
    // Outside a dialog the browser's own order holds, but at the round's end.
    if (!dialog && at !== last) return;
    e.preventDefault();
    const next = at < 0 ? (e.shiftKey ? stops.length - 1 : 0) : (at + (e.shiftKey ? -1 : 1) + stops.length) % stops.length;
    stops[next].focus();
  });

  // A modal dialog keeps the focus: a click or a screen reader's jump outside it brings it back.
  document.addEventListener('focusin', (e) => {
    const dialog = topDialog();
    if (!dialog || dialog === el.reportPop || dialog.contains(e.target)) return;
    const [first] = focusablesIn(dialog);
    if (first) first.focus();
  });

  // ---- Confirmation dialog ----

  let confirmPending = null;

  // Yields true or false, exactly once per call. The backdrop is not an answer. `focusCancel` puts
  // the focus on "Vazgeç", so that a stray Enter keeps what the question is about.
  function confirmDialog(title, text, okLabel, danger = true, focusCancel = false, cancelLabel = 'Vazgeç') {
    if (confirmPending) confirmPending(false);
    el.confirmTitle.textContent = title;
    el.confirmCancel.textContent = cancelLabel;
    el.confirmText.textContent = text;
    el.confirmOk.textContent = okLabel;
    el.confirmOk.className = danger ? 'btn btn-danger' : 'btn btn-primary';
    rememberOpener(el.confirmModal);
    el.confirmModal.classList.remove('hidden');
    (focusCancel ? el.confirmCancel : el.confirmOk).focus();

    return new Promise((resolve) => {
      const onOk = () => answer(true);
      const onCancel = () => answer(false);
      const onKey = (e) => {
        if (e.key !== 'Escape') return;
        e.preventDefault();
        answer(false);
      };
      function answer(value) {
        el.confirmOk.removeEventListener('click', onOk);
        el.confirmCancel.removeEventListener('click', onCancel);
        el.confirmModal.removeEventListener('keydown', onKey);
        el.confirmModal.classList.add('hidden');
        confirmPending = null;
        resolve(value);
      }
      confirmPending = answer;
      el.confirmOk.addEventListener('click', onOk);
      el.confirmCancel.addEventListener('click', onCancel);
      el.confirmModal.addEventListener('keydown', onKey);
    });
  }

  // ======================================================================================
  // Editor
  // ======================================================================================

  const BLOCK_JOIN = '\n\n';
  const COPY_LABEL = 'Kopyala';
  const COPIED_LABEL = 'Kopyalandı ✓';
  const COPIED_MS = 1200;
  const LLM_TITLE = 'Gemini düzeltti - kontrol edin';
  const UNCERTAIN_TITLE = 'Whisper bu kelimeden emin değil';

  const NOTE_MIRROR_MS = 300;
  const CLOSE_REQUEST_EVENT = 'kapatma-istegi';

  // Blocks taken by an F8 transfer that is still waiting for the shell.
  const transferring = new Set();
  // Every block the page itself made. A block the engine made by splitting one (Enter, undo) carries a
  // copy of its header, baseline and transferred mark, and is stripped of them as new text.
  const madeBlocks = new WeakSet();
  let copyLabelTimer = null;
  let mirrorTimer = null;

  // Local time of day, "09:41". One formatter for every block: making one costs more than the block.
  const timeOfDay = new Intl.DateTimeFormat('tr-TR', { hour: '2-digit', minute: '2-digit', hour12: false });
  function blockTime() {
    return timeOfDay.format(new Date());
  }

  function transcriptBlocks() {
    return [...el.transcriptText.querySelectorAll('.transcript-block')];
  }

  // ---- The note's two readings, kept per node ----
  // Each node directly in the editor keeps its readings until an edit inside it, so that a
  // dictation, Copy or F8 on a long note reads only what changed, not the whole note again.

  let readings = new WeakMap();
  const edits = new MutationObserver(forgetEdited);
  edits.observe(el.transcriptText, { childList: true, characterData: true, attributes: true, subtree: true });

  function forgetEdited(records) {
    for (const record of records) {
      // The baseline is the page's own bookkeeping: nothing displayed depends on it.
      if (record.attributeName === 'data-baseline') continue;
      if (record.target === el.transcriptText) {
        if (record.type === 'attributes') readings = new WeakMap();
        record.addedNodes.forEach((node) => readings.delete(node));
        continue;
      }
      let node = record.target;
      while (node.parentNode && node.parentNode !== el.transcriptText) node = node.parentNode;
      readings.delete(node);
    }
  }

  // The node's readings; `node` stands directly in the editor.
  function readingOf(node) {
    let reading = readings.get(node);
    if (!reading) {
      reading = {};
      readings.set(node, reading);
    }
    return reading;
  }

  // The plain text (what textContent gives) and its Turkish lower case, for the reminders.
  function plainText() {
    forgetEdited(edits.takeRecords());
    let text = '';
    let lower = '';
    let contextual = false;
    for (const node of el.transcriptText.childNodes) {
      const reading = readingOf(node);
      if (reading.plain === undefined) {
        const kind = node.nodeType;
        reading.plain = kind === Node.ELEMENT_NODE || kind === Node.TEXT_NODE ? node.textContent : '';
        reading.lower = reading.plain.toLocaleLowerCase('tr-TR');
        // The only letters whose lower case depends on their neighbours: final sigma, and the
        // combining dot that joins a Turkish I (After_I, Before_Dot).
        reading.contextual = /[\u03A3\u0307]/.test(reading.plain);
      }
      text += reading.plain;
      lower += reading.lower;
      contextual ||= reading.contextual;
    }
    return { text, lower: contextual ? text.toLocaleLowerCase('tr-TR') : lower };
  }

  // The block's innerText, kept while the block stands directly in the editor.
  function blockRendered(block) {
    if (block.parentNode !== el.transcriptText) return block.innerText;
    const reading = readingOf(block);
    if (reading.rendered === undefined) {
      reading.rendered = block.innerText;
      reading.display = getComputedStyle(block).display;
    }
    return reading.rendered;
  }

  // Whether the editor has a box. Style alone answers it, where the box's rectangles would first lay
  // out whatever has changed since the last frame.
  function editorDisplayed() {
    const node = el.transcriptText;
    return typeof node.checkVisibility === 'function' ? node.checkVisibility() : node.getClientRects().length > 0;
  }

  // The rendered text of each of the blocks.
  function renderedTexts(blocks) {
    if (!editorDisplayed()) return blocks.map((b) => b.innerText);
    forgetEdited(edits.takeRecords());
    return blocks.map(blockRendered);
  }

  // As displayed: a line per block, generated header and transfer lines left out (innerText
  // never includes ::before/::after content). For a note of blocks alone, innerText is the
  // blocks' own texts joined by a line break; anything else between them (typed text, a line
  // break, a paragraph) or a block that begins or ends with a line break, where the engines differ
  // in how they merge line breaks, is read whole.
  function renderedText(node = el.transcriptText) {
    if (node !== el.transcriptText) return renderedTexts([node])[0];
    // A note that is not displayed reads as its plain text: nothing is kept then.
    if (!editorDisplayed()) return node.innerText;
    forgetEdited(edits.takeRecords());
    const lines = [];
    for (const child of node.childNodes) {
      if (child.nodeName !== 'DIV') return node.innerText;
      const text = blockRendered(child);
      if (readingOf(child).display !== 'block' || text.startsWith('\n') || text.endsWith('\n')) return node.innerText;
      if (text) lines.push(text);
    }
    return lines.join('\n');
  }

  function listOf(words) {
    return Array.isArray(words) ? words.filter((w) => w != null && String(w) !== '').map(String) : [];
  }

  // Literal entries, matched case-insensitively by simple case folding (ş/Ş, but İ and ı only
  // themselves), never inside a run of letters or digits. Alternation tries entries in list order.
  function wordPattern(words) {
    const entries = listOf(words);
    if (!entries.length) return null;
    return new RegExp('(?<![\\p{L}\\p{N}])(?:' + entries.map(escapeRegex).join('|') + ')(?![\\p{L}\\p{N}])', 'giu');
  }

  // [start, end) of each match, left to right, never overlapping one another or `taken`.
  function findMarks(text, pattern, cls, taken) {
    const found = [];
    if (!pattern) return found;
    pattern.lastIndex = 0;
    let m;
    while ((m = pattern.exec(text)) !== null) {
      const start = m.index;
      const end = start + m[0].length;
      if (end === start) {
        pattern.lastIndex = start + 1;
        continue;
      }
      if (taken.some(([s, e]) => start < e && end > s)) {
        pattern.lastIndex = start + 1;
        continue;
      }
      found.push([start, end, cls]);
    }
    return found;
  }

  function renderWithHighlights(text, uncertainWords, llmChanged) {
    const source = text == null ? '' : String(text);
    try {
      const llm = findMarks(source, wordPattern(llmChanged), 'llm-changed', []);
      const uncertain = findMarks(source, wordPattern(uncertainWords), 'uncertain', llm);
      const marks = llm.concat(uncertain).sort((a, b) => a[0] - b[0]);
      let html = '';
      let at = 0;
      for (const [start, end, cls] of marks) {
        const title = cls === 'llm-changed' ? LLM_TITLE : UNCERTAIN_TITLE;
        html += escapeHtml(source.slice(at, start))
          + '<mark class="' + cls + '" title="' + title + '">' + escapeHtml(source.slice(start, end)) + '</mark>';
        at = end;
      }
      return html + escapeHtml(source.slice(at));
    } catch (err) {
      console.error('Vurgulama yapılamadı:', err);
      return escapeHtml(source);
    }
  }

  // Whether the note has any text but white space; stops at the first text node that does, rather
  // than joining the whole note on every keystroke.
  function noteHasText() {
    const walker = document.createTreeWalker(el.transcriptText, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      if (/\S/.test(walker.currentNode.data)) return true;
    }
    return false;
  }

  function updateEmptyState() {
    el.legend.classList.toggle('hidden', !noteHasText());
  }

  function appendBlock(block) {
    madeBlocks.add(block);
    el.transcriptText.append(block);
  }

  // After each edit: a block the engine copied from another is text the physician adds, so it has no
  // header, no baseline and no transferred mark; F8 takes it and the edit report leaves it out.
  function adoptCopiedBlocks() {
    for (const block of transcriptBlocks()) {
      if (madeBlocks.has(block)) continue;
      madeBlocks.add(block);
      block.classList.remove('aktarildi', 'dogrulanamadi');
      for (const name of ['meta', 'baseline', 'sablon']) delete block.dataset[name];
    }
  }

  function blockOf(node) {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    const block = element && element.closest('.transcript-block');
    return block && el.transcriptText.contains(block) ? block : null;
  }

  // Enter inside a block, before its end, breaks the line within the block: the text after the caret
  // is still that dictation's. Enter at a block's end starts a new block (see adoptCopiedBlocks).
  function onBeforeInput(e) {
    if (e.inputType !== 'insertParagraph') return;
    const selection = window.getSelection();
    if (!selection.rangeCount || !selection.isCollapsed) return;
    const caret = selection.getRangeAt(0);
    const block = blockOf(caret.startContainer);
    if (!block) return;
    const rest = document.createRange();
    rest.setStart(caret.startContainer, caret.startOffset);
    rest.setEnd(block, block.childNodes.length);
    if (!rest.toString()) return;
    e.preventDefault();
    if (!document.execCommand('insertLineBreak')) insertPlainText('\n', caret, 'insertLineBreak');
  }

  // Pasted and dropped content enters as its plain text, line breaks kept: no markup, no images, no
  // classes that could pass for a dictation or a transfer.
  function insertPlainText(text, range, inputType) {
    const node = document.createTextNode(String(text).replace(/\r\n?/g, '\n'));
    range.deleteContents();
    range.insertNode(node);
    range.setStartAfter(node);
    range.collapse(true);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    el.transcriptText.dispatchEvent(new InputEvent('input', { bubbles: true, inputType }));
  }

  function onPaste(e) {
    e.preventDefault();
    const selection = window.getSelection();
    if (!e.clipboardData || !selection.rangeCount) return;
    const range = selection.getRangeAt(0);
    if (!el.transcriptText.contains(range.commonAncestorContainer)) return;
    insertPlainText(e.clipboardData.getData('text/plain'), range, 'insertFromPaste');
  }

  let draggedRange = null;

  function onDragStart() {
    const selection = window.getSelection();
    const range = selection.rangeCount ? selection.getRangeAt(0) : null;
    draggedRange = range && !range.collapsed && el.transcriptText.contains(range.commonAncestorContainer)
      ? range.cloneRange() : null;
  }

  function dropPoint(x, y) {
    if (document.caretRangeFromPoint) return document.caretRangeFromPoint(x, y);
    const position = document.caretPositionFromPoint && document.caretPositionFromPoint(x, y);
    if (!position) return null;
    const range = document.createRange();
    range.setStart(position.offsetNode, position.offset);
    return range;
  }

  // A drag from the note itself moves its text; one from elsewhere copies in the plain text.
  function onDrop(e) {
    e.preventDefault();
    const moved = draggedRange;
    draggedRange = null;
    const text = e.dataTransfer ? e.dataTransfer.getData('text/plain') : '';
    const at = dropPoint(e.clientX, e.clientY);
    if (!text || !at || !el.transcriptText.contains(at.startContainer)) return;
    if (moved && moved.isPointInRange(at.startContainer, at.startOffset)) return;
    // Live ranges: the dragged range follows the insertion before it is removed.
    insertPlainText(text, at, 'insertFromDrop');
    if (moved) {
      moved.deleteContents();
      el.transcriptText.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'deleteByDrag' }));
    }
  }

  // One dictation, from the phone's socket or the microphone's reply alike: its text and the words
  // to mark. Null when there is no text to add.
  function dictationOf(message, source) {
    const text = message && typeof message.text === 'string' ? message.text : '';
    if (!text.trim()) return null;
    return { text, uncertainWords: listOf(message.uncertain_words), llmChanged: listOf(message.llm_changed), source };
  }

  // A field may take a dictation only while its block is the note's own: text written into a block
  // that is in the HBYS, or on its way there, would be shown as transferred and never be sent.
  function fieldTakesDictation(field) {
    const block = field && blockOf(field);
    return !!block && !block.classList.contains('aktarildi') && !transferring.has(block);
  }

  // The editor decides where a dictation goes: into the selected template field, or a new block at
  // the very end, wherever the caret is.
  function appendTranscript(text, uncertainWords, llmChanged, source) {
    const field = templates.selectedField();
    if (fieldTakesDictation(field)) {
      templates.takeField(field);
      field.innerHTML = renderWithHighlights(String(text).trim(), uncertainWords, llmChanged);
    } else {
      const received = String(text);
      const block = document.createElement('div');
      block.className = 'transcript-block';
      block.dataset.meta = blockTime() + ' · ' + source;
      block.dataset.baseline = received;
      block.innerHTML = renderWithHighlights(received, uncertainWords, llmChanged);
      appendBlock(block);
      el.transcriptText.scrollTop = el.transcriptText.scrollHeight;
    }
    reminders.update(plainText());
    updateEmptyState();
  }

  // False when the message holds no text.
  function addDictation(message, source) {
    const dictation = dictationOf(message, source);
    if (!dictation) return false;
    appendTranscript(dictation.text, dictation.uncertainWords, dictation.llmChanged, dictation.source);
    return true;
  }

  // Text typed outside the blocks (into an empty note, after Clear, between blocks) becomes a block
  // of its own, without header or baseline, when F8 takes it: it is then sent once and marked like
  // any other block. The caret stays where it was.
  function blockTypedText() {
    const selection = window.getSelection();
    const { anchorNode, anchorOffset, focusNode, focusOffset } = selection;
    let moved = false;
    let run = [];
    const flush = () => {
      if (run.some((node) => /\S/.test(node.textContent))) {
        const block = document.createElement('div');
        block.className = 'transcript-block';
        run[0].before(block);
        block.append(...run);
        madeBlocks.add(block);
        moved = true;
      }
      run = [];
    };
    for (const node of [...el.transcriptText.childNodes]) {
      const holdsBlock = node.nodeType === Node.ELEMENT_NODE
        && (node.classList.contains('transcript-block') || node.querySelector('.transcript-block'));
      if (holdsBlock) flush();
      else run.push(node);
    }
    flush();
    if (!moved || !anchorNode || anchorNode === el.transcriptText || !el.transcriptText.contains(anchorNode)) return;
    if (!el.transcriptText.contains(focusNode) || focusNode === el.transcriptText) return;
    selection.setBaseAndExtent(anchorNode, anchorOffset, focusNode, focusOffset);
  }

  // Reports the corrections made in dictation blocks since their last report, then moves their
  // baselines, whatever becomes of the request. Template blocks and typed blocks are never reported.
  function reportEdits(blocks, yol) {
    // Each baseline is read once, through the attribute itself: on a long note the dataset's
    // lookups cost more than the report.
    const dictations = [];
    const baselines = [];
    for (const b of blocks) {
      const baseline = b.getAttribute('data-baseline');
      if (baseline === null || b.hasAttribute('data-sablon')) continue;
      dictations.push(b);
      baselines.push(baseline);
    }
    const delivered = baselines.join(BLOCK_JOIN);
    const finals = renderedTexts(dictations).map((text) => text.trim());
    dictations.forEach((b, i) => {
      // An unchanged baseline is left alone: rewriting it is a mutation of every block for nothing.
      if (baselines[i] !== finals[i]) b.setAttribute('data-baseline', finals[i]);
    });
    if (!delivered.trim()) return;
    postJson('/api/copy/', { delivered, final: finals.join(BLOCK_JOIN), yol }).catch(() => {});
  }

  // Through a selection and the document's copy command, for when the clipboard interface refuses.
  function copyBySelection() {
    const selection = window.getSelection();
    const range = document.createRange();
    range.selectNodeContents(el.transcriptText);
    selection.removeAllRanges();
    selection.addRange(range);
    try {
      document.execCommand('copy');
    } finally {
      selection.removeAllRanges();
    }
  }

  // Inside the program the shell places the note, with the marks that keep patient text out of
  // clipboard history, and takes it back at exit; it rejects with the error text.
  async function writeClipboard(text) {
    if (shell && typeof shell.invoke === 'function') {
      await invokeShell('panoya_kopyala', { text });
      return;
    }
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      copyBySelection();
    }
  }

  async function copyToClipboard() {
    templates.warnUnfilled();
    // The blocks reported are the ones copied, even if a dictation arrives while the clipboard works.
    const blocks = transcriptBlocks();
    const text = renderedText();
    try {
      await writeClipboard(text);
    } catch (err) {
      showFailure('Kopyalanamadı: ' + shellFailureText(err));
      return;
    }
    reportEdits(blocks, 'kopyala');
    const label = el.copyBtn.querySelector('span');
    label.textContent = COPIED_LABEL;
    clearTimeout(copyLabelTimer);
    copyLabelTimer = setTimeout(() => {
      label.textContent = COPY_LABEL;
    }, COPIED_MS);
  }

  // How F8 brings the note: from the clipboard (Ctrl+V), or typed as keys where no clipboard reaches
  // (a remote session without clipboard redirection, a terminal). Kept on this computer.
  const ROUTE_KEY = 'kalemo.aktarmaYolu';
  const TYPING_ROUTE = 'yazma';

  function transferRoute() {
    return readPref(ROUTE_KEY) === TYPING_ROUTE ? TYPING_ROUTE : 'pano';
  }

  // The typing route's failures where the clipboard's words would say "pasted".
  const TYPING_FAILURES = {
    'hbys-odak-yok': "F8'e basıldığında hiçbir pencere odakta değildi; hiçbir şey yazılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
    'hbys-odak-degisti': "F8'den sonra odak başka bir pencereye geçti; hiçbir şey yazılmadı. HBYS'deki alanı tıklayıp F8'e yeniden basın.",
  };

  function transferFailureText(err, route) {
    if (route === TYPING_ROUTE && err && Object.hasOwn(TYPING_FAILURES, err.code)) return TYPING_FAILURES[err.code];
    return shellFailureText(err);
  }

  function showRouteSetting() {
    if (!shell || typeof shell.invoke !== 'function') return;
    const typing = transferRoute() === TYPING_ROUTE;
    el.routeTyping.checked = typing;
    el.routeClipboard.checked = !typing;
    el.routeSetting.classList.remove('hidden');
  }

  function saveRouteSetting() {
    writePref(ROUTE_KEY, el.routeTyping.checked ? TYPING_ROUTE : 'pano');
  }

  el.routeClipboard.addEventListener('change', saveRouteSetting);
  el.routeTyping.addEventListener('change', saveRouteSetting);
  showRouteSetting();

  let transferringRoute = 'pano';

  async function transferToHbys(ownFocus) {
    if (ownFocus) {
      showToast(`HBYS'de ilgili alanı tıklayıp ${keyDative(shortcutKeys.aktarma)} basın`);
      return;
    }
    blockTypedText();
    const fresh = transcriptBlocks().filter((b) => !b.classList.contains('aktarildi') && !transferring.has(b));
    const texts = renderedTexts(fresh).map((text) => text.trim());
    const blocks = fresh.filter((b, i) => texts[i]);
    if (!blocks.length) {
      if (!transferring.size) showToast('Aktarılacak yeni dikte yok');
      else if (transferringRoute === TYPING_ROUTE) showToast("Aktarma sürüyor: not HBYS'ye yazılıyor");
      else showToast('Aktarma sürüyor: HBYS metni okuyunca tamamlanacak');
      return;
    }
    templates.warnUnfilled();
    const text = texts.filter((t) => t).join(BLOCK_JOIN);
    const route = transferRoute();
    blocks.forEach((b) => transferring.add(b));
    transferringRoute = route;
    let delivery;
    try {
      // Left out, the route is the clipboard's, as it was before the route could be chosen.
      delivery = await invokeShell('hbys_yapistir', route === TYPING_ROUTE ? { text, yol: TYPING_ROUTE } : { text });
    } catch (err) {
      showFailure('Aktarılamadı: ' + transferFailureText(err, route));
      return;
    } finally {
      blocks.forEach((b) => transferring.delete(b));
    }
    // The HBYS read the note, but its field could not be looked at: the physician checks it.
    const unconfirmed = !!delivery && delivery.teslim === 'dogrulanamadi';
    blocks.forEach((b) => {
      b.classList.add('aktarildi');
      b.classList.toggle('dogrulanamadi', unconfirmed);
    });
    // The HBYS holds the fields as they were sent: they are text from now on.
    templates.retireFields(blocks);
    reportEdits(blocks, 'f8');
  }

  // One click in an emergency; the cleared nodes live only as long as the undo offer.
  function clearEditor() {
    if (!el.transcriptText.textContent.trim()) return;
    const kept = document.createDocumentFragment();
    kept.append(...el.transcriptText.childNodes);
    reminders.reset();
    updateEmptyState();
    showToast('Metin temizlendi', {
      label: 'Geri al',
      run() {
        el.transcriptText.prepend(kept);
        reminders.update(plainText());
        updateEmptyState();
      },
    });
  }

  // ---- Keeping the note ----

  // Text that has not reached the HBYS: anything outside a transferred block.
  function noteHasUntransferredText() {
    const walker = document.createTreeWalker(el.transcriptText, NodeFilter.SHOW_TEXT);
    while (walker.nextNode()) {
      const node = walker.currentNode;
      if (/\S/.test(node.data) && !node.parentElement.closest('.aktarildi')) return true;
    }
    return false;
  }

  // What else holds dictation not yet in the note (uploads waiting to be sent); see Nothing lost.
  const untransferredElsewhere = [];

  // The untransferred part of the note, as markup: everything but the transferred blocks ("" when
  // that holds no text). The shell's journal keeps it across a crash or a power cut.
  function untransferredMarkup() {
    if (!noteHasUntransferredText()) return '';
    const copy = el.transcriptText.cloneNode(true);
    for (const block of copy.querySelectorAll('.aktarildi')) block.remove();
    return copy.innerHTML;
  }

  // The × button and the system's close both come here; the note is lost with the window. The
  // window is closed through the shell's close operation, which asks nothing more.
  async function requestClose() {
    if (noteHasUntransferredText() || untransferredElsewhere.some((held) => held())) {
      const ok = await confirmDialog(
        'Kalemo kapatılsın mı?',
        "HBYS'ye aktarılmamış metin var; kapatırsanız silinecek.",
        'Kapat',
        true,
        true,
      );
      if (!ok) return;
      // The physician chose to lose it: the journal goes too.
      await invokeShell('not_yansit', { not: '', aktarilmamis: '' }).catch(() => {});
    }
    shell.window.close();
  }

  // The shell keeps a copy of the note in its memory, never on disk, so that a crashed web view can
  // give it back. Changes are sent together once the note has been still for a moment.
  function mirrorNote() {
    mirrorTimer = null;
    invokeShell('not_yansit', { not: el.transcriptText.innerHTML, aktarilmamis: untransferredMarkup() }).catch((err) => {
      console.warn('Not kabuğa yansıtılamadı:', err);
    });
  }

  function watchNote() {
    new MutationObserver(() => {
      if (mirrorTimer === null) mirrorTimer = setTimeout(mirrorNote, NOTE_MIRROR_MS);
    }).observe(el.transcriptText, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  // After the web view has crashed and been reloaded, the shell offers back the note it had.
  async function recoverNote() {
    let kept;
    try {
      kept = await invokeShell('not_kurtar');
    } catch (err) {
      console.warn('Not kabuktan alınamadı:', err);
      return;
    }
    if (!kept || typeof kept.not !== 'string') return;
    const holder = document.createElement('template');
    holder.innerHTML = kept.not;
    if (!holder.content.textContent.trim()) {
      showToast('Kalemo beklenmedik biçimde kapandı ve yeniden açıldı.');
      return;
    }
    const ok = await confirmDialog(
      'Kalemo yeniden açıldı',
      'Kalemo beklenmedik biçimde kapandı ve yeniden açıldı. Önceki not geri getirilsin mi?',
      'Notu geri getir',
      false,
    );
    if (!ok) return;
    restoreNote(holder);
  }

  // Puts kept markup back before whatever arrived in the meantime, as "Geri al" does; the blocks
  // keep their headers, baselines and transferred state.
  function restoreNote(holder) {
    for (const block of holder.content.querySelectorAll('.transcript-block')) madeBlocks.add(block);
    el.transcriptText.prepend(holder.content);
    reminders.update(plainText());
    updateEmptyState();
  }

  // Resolves once the offer of a note lost with a crashed web view has been answered.
  function startEditor() {
    if (!shell || typeof shell.invoke !== 'function') return Promise.resolve();
    watchNote();
    return recoverNote();
  }

  // ---- Keys in the note ----
  // Every key the note itself answers is decided here, in this order:
  //   1. Escape while the note holds template fields: Tab leaves the round of fields from now on.
  //   2. Tab or Shift+Tab while the round of fields is on: the next field, wrapping (a round to walk,
  //      not a form, so both go forward).
  //   3. Tab while the wrong-word button is offered: to that button, beside the selection it acts on.
  //   4. Anything else is the browser's own; Enter is shaped by `onBeforeInput`.
  function onNoteKey(e) {
    if (e.key === 'Escape') {
      templates.leaveFieldRound();
      return;
    }
    if (e.key !== 'Tab' || e.ctrlKey || e.altKey) return;
    if (templates.fieldRoundOn()) {
      e.preventDefault();
      templates.selectNextField();
    } else if (!e.shiftKey && settings.reportOffered()) {
      e.preventDefault();
      settings.focusReport();
    }
  }

  el.transcriptText.addEventListener('keydown', onNoteKey);
  el.transcriptText.addEventListener('beforeinput', onBeforeInput);
  el.transcriptText.addEventListener('input', adoptCopiedBlocks);
  el.transcriptText.addEventListener('input', updateEmptyState);
  el.transcriptText.addEventListener('paste', onPaste);
  el.transcriptText.addEventListener('dragstart', onDragStart);
  el.transcriptText.addEventListener('drop', onDrop);
  el.copyBtn.addEventListener('click', copyToClipboard);
  el.clearBtn.addEventListener('click', clearEditor);
  onShellEvent('hbys-aktar', (event) => {
    if (keyCapture.takenBy('aktarma')) return;
    transferToHbys(event.payload === true);
  });
  onShellEvent('hbys-kisayol-yok', () => {
    showFailure(`${shortcutKeys.aktarma} başka bir program tarafından kullanılıyor; Kopyala ile aktarın.`);
  });
  // The same request from the title bar's ×, through the document, and from the system, through the shell.
  document.addEventListener(CLOSE_REQUEST_EVENT, (e) => {
    e.preventDefault();
    requestClose();
  });
  onShellEvent(CLOSE_REQUEST_EVENT, requestClose);

  const editor = {
    start: startEditor,
    addDictation,
    appendBlock,
    blockTime,
    renderWithHighlights,
    renderedText,
    plainText,
    updateEmptyState,
    hasText: noteHasText,
    restoreNote,
    // `held()` is true while something outside the note holds dictation the close would lose.
    holdsUntransferred(held) {
      untransferredElsewhere.push(held);
    },
  };

  // ======================================================================================
  // Pairing
  // ======================================================================================

  const QR_HIDDEN_KEY = 'kalemo.qrGizli';
  const NO_ROOM = '------';

  let ws = null;
  let reconnectTimer = null;
  let currentRoomCode = null;
  let intentionalClose = false;
  let paired = false;
  let phoneOnline = false;
  let backendOk = false;
  let modelReady = false;
  let qrHidden = readPref(QR_HIDDEN_KEY) === '1';
  // The room request under way; a new room cancels it, so one request at most is in flight.
  let roomRequest = null;
  // Given with the room this page made: the service ends that room only when asked with it.
  let roomToken = null;

  function setStatus(state, label) {
    el.connStatus.className = 'conn-status conn-' + state;
    const shown = el.connStatus.querySelector('.label');
    // The pill is a live region: a rewrite of the same words would be read out again.
    if (shown.textContent === label) return;
    shown.textContent = label;
    // The pill may be cut short in a narrow title bar; the tooltip still says it all.
    el.connStatus.title = label;
  }

  function renderStatus() {
    if (!backendOk) setStatus('connecting', 'Bağlanıyor...');
    else if (!modelReady) setStatus('connecting', 'Model hazırlanıyor');
    else if (phoneOnline) setStatus('connected', 'Hazır · Telefon bağlı');
    else setStatus('connected', 'Hazır');
  }

  function pairingHasFocus() {
    const focus = document.activeElement;
    return el.pairPanel.contains(focus) || focus === el.pairShowBtn || el.sessionBar.contains(focus);
  }

  // The pairing area swaps its controls; a focus on one that went away moves to the one in its place.
  function keepPairingFocus(hadFocus) {
    if (!hadFocus || isShown(document.activeElement)) return;
    (paired ? el.closeSessionBtn : qrHidden ? el.pairShowBtn : el.newRoomBtn).focus();
  }

  function showPairing() {
    const hadFocus = pairingHasFocus();
    paired = false;
    phoneOnline = false;
    el.pairPanel.classList.toggle('hidden', qrHidden);
    el.pairShowBtn.classList.toggle('hidden', !qrHidden);
    el.sessionBar.classList.add('hidden');
    renderStatus();
    keepPairingFocus(hadFocus);
  }

  function showSession(online) {
    const hadFocus = pairingHasFocus();
    paired = true;
    phoneOnline = online;
    renderStatus();
    el.pairPanel.classList.add('hidden');
    el.pairShowBtn.classList.add('hidden');
    el.sessionBar.classList.remove('hidden');
    el.sessionBar.classList.toggle('waiting', !online);
    el.sessionText.textContent = online
      ? 'Telefon bağlı'
      : 'Telefon bağlantısı koptu, yeniden bağlanması bekleniyor...';
    el.sessionCode.textContent = currentRoomCode || NO_ROOM;
    keepPairingFocus(hadFocus);
  }

  function setQrHidden(hidden) {
    qrHidden = hidden;
    writePref(QR_HIDDEN_KEY, hidden ? '1' : '0');
    if (!paired) showPairing();
  }

  // The payload carries the room's end-to-end key: it lives in the drawing and nowhere else.
  function renderQr(payload) {
    el.qrcode.replaceChildren();
    const qr = qrcode(0, 'M');
    qr.addData(String(payload), 'Byte');
    qr.make();
    el.qrcode.innerHTML = qr.createSvgTag(4, 2);
  }

  function wsUrlFor(serverUrl, roomCode) {
    const base = serverUrl.startsWith('https') ? 'wss' + serverUrl.slice(5)
      : serverUrl.startsWith('http') ? 'ws' + serverUrl.slice(4) : serverUrl;
    return base + '/ws/room/' + encodeURIComponent(roomCode) + '/';
  }

  function scheduleReconnect(fn) {
    clearTimeout(reconnectTimer);
    reconnectTimer = setTimeout(() => {
      reconnectTimer = null;
      fn();
    }, RECONNECT_DELAY_MS);
  }

  function closeSocket() {
    intentionalClose = true;
    clearTimeout(reconnectTimer);
    reconnectTimer = null;
    const old = ws;
    ws = null;
    if (old) old.close();
  }

  function onSocketMessage(data) {
    try {
      const msg = JSON.parse(data);
      if (!msg || typeof msg !== 'object') return;
      if (msg.type === 'transcript') {
        editor.addDictation(msg, 'Telefon');
      } else if (msg.type === 'mobile_status') {
        if (msg.status === 'joined') showSession(true);
        else if (paired) showSession(false);
      }
    } catch (err) {
      console.error('Gelen mesaj ayrıştırılamadı:', err);
    }
  }

  function connectSocket(serverUrl, roomCode) {
    intentionalClose = false;
    let socket;
    try {
      if (!serviceGate.trusted) throw new Error('Kalemo hizmeti doğrulanmadı');
      socket = new WebSocket(wsUrlFor(serverUrl, roomCode));
    } catch (err) {
      console.error('WebSocket açılamadı:', err);
      backendOk = false;
      renderStatus();
      scheduleReconnect(() => connectSocket(serverUrl, roomCode));
      return;
    }
    ws = socket;
    // Only the current socket speaks: a replaced one's late events are ignored.
    socket.onopen = () => {
      if (socket !== ws) return;
      backendOk = true;
      renderStatus();
    };
    socket.onmessage = (event) => {
      if (socket === ws) onSocketMessage(event.data);
    };
    socket.onclose = () => {
      if (socket !== ws || intentionalClose) return;
      distrustService();
      backendOk = false;
      renderStatus();
      scheduleReconnect(() => connectSocket(serverUrl, roomCode));
    };
  }

  async function pairNewRoom() {
    closeSocket();
    showPairing();
    if (roomRequest) roomRequest.abort();
    const request = new AbortController();
    roomRequest = request;
    try {
      const res = await serviceFetch('/api/pair/create/', roomToken
        ? { method: 'POST', signal: request.signal, headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ room_token: roomToken }) }
        : { method: 'POST', signal: request.signal });
      if (!res.ok) throw new Error('HTTP ' + res.status);
      const data = await res.json();
      if (request.signal.aborted) return;
      if (!data || typeof data.room_code !== 'string' || !data.room_code) throw new Error('oda kodu yok');
      // The QR library takes one byte per character: anything but plain ASCII would draw a code the
      // phone cannot use.
      if (typeof data.qr_payload !== 'string' || !/^[\x20-\x7e]+$/.test(data.qr_payload)) throw new Error('QR verisi yok');
      renderQr(data.qr_payload);
      roomToken = typeof data.room_token === 'string' ? data.room_token : null;
      currentRoomCode = data.room_code;
      el.roomCodeText.textContent = currentRoomCode;
      connectSocket(getServerUrl(), currentRoomCode);
    } catch (err) {
      if (request.signal.aborted) return;
      backendOk = false;
      renderStatus();
      el.roomCodeText.textContent = NO_ROOM;
      console.error('pairNewRoom hata:', err);
      scheduleReconnect(pairNewRoom);
    } finally {
      if (roomRequest === request) roomRequest = null;
    }
  }

  el.newRoomBtn.addEventListener('click', () => pairNewRoom());
  el.pairHideBtn.addEventListener('click', () => setQrHidden(true));
  el.pairShowBtn.addEventListener('click', () => setQrHidden(false));
  el.closeSessionBtn.addEventListener('click', async () => {
    const ok = await confirmDialog('Oturum kapatılsın mı?', 'Telefonun yeniden QR kodu okutması gerekecek.', 'Oturumu kapat');
    if (!ok) return;
    setQrHidden(false);
    pairNewRoom();
  });

  // The shell's word on the service (`servis-durumu`): "hazir" when the port is held by its own
  // service, "yabanci" when another program holds it, anything else while there is none yet.
  // Each start of the service (`nesil`) is a new service that knows no earlier room.
  let pairedGeneration = null;

  function onServiceStatus(event) {
    const status = event.payload && typeof event.payload === 'object' ? event.payload : {};
    const ours = status.durum === 'hazir';
    el.portBanner.classList.toggle('hidden', status.durum !== 'yabanci');
    if (!ours) {
      trustService(false);
      // A socket open now may lead to the other program: drop it and ask again once trusted.
      if (status.durum === 'yabanci') {
        closeSocket();
        scheduleReconnect(pairNewRoom);
      }
      backendOk = false;
      renderStatus();
      return;
    }
    const restarted = pairedGeneration !== null && status.nesil !== pairedGeneration;
    pairedGeneration = status.nesil;
    trustService(true);
    if (restarted) pairNewRoom();
  }

  onShellEvent('servis-durumu', onServiceStatus);

  const pairing = {
    start: pairNewRoom,
    // The voice model is ready: the pill can say "Hazır".
    modelReady() {
      modelReady = true;
      renderStatus();
    },
    // A physician who dictates without a phone needs no room for the QR card.
    hideUnusedQr() {
      if (!paired && !qrHidden) setQrHidden(true);
    },
  };

  // ======================================================================================
  // Banners
  // ======================================================================================

  const MODEL_POLL_MS = 1500;
  const NET_POLL_MS = 3000;
  const GPU_POLL_MS = 1500;
  const GPU_SLOW_POLL_MS = 30000;
  const GPU_FIRST_POLL_MS = 4000;
  const GPU_EARLY_POLL_MS = 300;
  const GPU_DONE_MS = 6000;
  const GPU_DISMISS_KEY = 'kalemo.gpuOneriKapali';
  const SITE_HOST = 'kalemo.com.tr';
  const RELAY_HOST = 'relay.kalemo.com.tr';
  const HELP_ADDRESS = SITE_HOST + '/bilgi-islem';
  const HELP_URL = 'https://' + HELP_ADDRESS;

  const MODEL_ERRORS = {
    sertifika: 'Ses modeli indirilemiyor: hastane ağı bağlantıyı denetliyor (SSL denetimi).',
    tls: 'Ses modeli indirilemiyor: ağınız şifreli bağlantıyı kesiyor.',
    dns: 'Ses modeli indirilemiyor: indirme adresleri bu ağda çözülemiyor (DNS filtresi olabilir).',
    proxy: 'Ses modeli indirilemiyor: ağınızdaki proxy izin vermiyor.',
    engel: 'Ses modeli indirilemiyor: ağınız indirme adreslerini engelliyor.',
    zaman_asimi: 'Ses modeli indirilemiyor: bağlantı zaman aşımına uğradı.',
    ag: 'Ses modeli indirilemedi: internet bağlantısını kontrol edin.',
  };

  const NET_MESSAGES = {
    sertifika: {
      title: 'Hastane ağı bağlantıyı denetliyor',
      text: 'Ağınızdaki güvenlik duvarı (SSL denetimi) Kalemo sunucusunun sertifikasını değiştiriyor. Bilgi işlemden '
        + RELAY_HOST + ' adresini SSL denetiminden muaf tutmasını isteyin.',
    },
    tls: {
      title: 'Güvenli bağlantı kurulamadı',
      text: 'Ağınız ' + RELAY_HOST + ' ile şifreli bağlantıyı kesiyor. Bilgi işlemden bu adrese 443 portundan izin vermesini isteyin.',
    },
    dns: {
      title: 'Sunucu adresi bulunamıyor',
      text: RELAY_HOST + ' adresi bu ağda çözülemiyor. İnternet bağlantınızı kontrol edin; hastane ağındaysanız DNS filtresi bu adresi engelliyor olabilir.',
    },
    engel: {
      title: 'Ağınız Kalemo sunucusunu engelliyor',
      text: 'Hastane güvenlik duvarı bağlantıyı kesiyor (WinError 10054 / bağlantı sıfırlandı). Bilgi işlemden '
        + RELAY_HOST + ' ve ' + SITE_HOST + ' adreslerine (443, WebSocket) izin vermesini isteyin.',
    },
    proxy: {
      title: 'Proxy sunucusu bağlantıyı reddetti',
      text: 'Ağınızdaki proxy ' + RELAY_HOST + ' adresine WebSocket bağlantısına izin vermiyor. Bilgi işlemden izin isteyin.',
    },
  };
  const NET_DEFAULT = {
    title: 'Kalemo sunucusuna ulaşılamıyor',
    text: 'İnternet bağlantınızı kontrol edin. Hastane ağındaysanız bilgi işlemden ' + RELAY_HOST + ' adresine (443) izin isteyin.',
  };
  const netSuffix = () =>
    ` Bu sorun çözülene kadar telefon bu bilgisayara bağlanamaz (${shortcutKeys.dikte} ile mikrofondan dikte çalışır). Bilgi işlem için: `;

  let gpuDismissed = readPref(GPU_DISMISS_KEY) === '1';
  let gpuWasDownloading = false;
  let gpuTimer = null;
  let gpuPolling = false;
  let gpuPollAgain = false;
  let gpuDoneTimer = null;

  const mbFormat = new Intl.NumberFormat('tr-TR', { maximumFractionDigits: 0 });


  // 1 610 612 736 bytes read "1.536 MB": mebibytes, halves rounded up, Turkish grouping.
  function formatMb(bytes) {
    return mbFormat.format(Math.floor((Number(bytes) || 0) / 1048576 + 0.5)) + ' MB';
  }

  function percentOf(part, whole) {
    const total = Number(whole) || 0;
    return total ? Math.floor(((Number(part) || 0) / total) * 100) : 0;
  }

  // The service's status, or null while it does not answer with JSON.
  async function fetchStatus() {
    try {
      const res = await serviceFetch('/api/status/');
      const data = await res.json();
      return data && typeof data === 'object' ? data : null;
    } catch {
      return null;
    }
  }

  function field(data, name) {
    const value = data && data[name];
    return value && typeof value === 'object' ? value : null;
  }

  function renderModel(model) {
    const status = model.status;
    const percent = percentOf(model.downloaded, model.total);
    let text;
    if (status === 'downloading') {
      text = 'Ses modeli indiriliyor (yalnızca ilk açılışta): %' + percent + ' — '
        + formatMb(model.downloaded) + ' / ' + formatMb(model.total);
    } else if (status === 'error') {
      const reason = Object.hasOwn(MODEL_ERRORS, model.neden) ? model.neden : 'ag';
      text = MODEL_ERRORS[reason] + ' Birazdan tekrar denenecek.';
    } else {
      text = 'Ses modeli hazırlanıyor...';
    }
    el.modelBannerText.textContent = text;
    announceBanner('model', status === 'error' ? 'error ' + model.neden : status === 'downloading' ? status : 'preparing', text);
    el.modelProgressBar.style.width = percent + '%';
    el.modelBanner.classList.toggle('error', status === 'error');
    document.getElementById('modelHelp').classList.toggle('hidden', status !== 'error');
    el.modelBanner.classList.remove('hidden');
  }

  async function pollModelStatus() {
    const model = field(await fetchStatus(), 'model');
    if (model && model.status === 'ready') {
      el.modelBanner.classList.add('hidden');
      announceBanner('model', '', '');
      microphone.enable();
      pairing.modelReady();
      return;
    }
    try {
      if (model) renderModel(model);
    } finally {
      setTimeout(pollModelStatus, MODEL_POLL_MS);
    }
  }

  function renderNetwork(relay) {
    const failing = !!relay && relay.durum === 'baglanamadi' && relay.neden !== 'koptu';
    if (failing) {
      const message = Object.hasOwn(NET_MESSAGES, relay.neden) ? NET_MESSAGES[relay.neden] : NET_DEFAULT;
      el.netTitle.textContent = message.title;
      el.netText.textContent = message.text + netSuffix() + HELP_ADDRESS;
      el.netDetail.textContent = relay.detay == null ? '' : String(relay.detay);
      announceBanner('net', message.title, message.title + '. ' + el.netText.textContent);
    } else {
      announceBanner('net', '', '');
    }
    el.netBanner.classList.toggle('hidden', !failing);
  }

  async function pollNetworkStatus() {
    const data = await fetchStatus();
    try {
      if (data) renderNetwork(field(data, 'relay'));
    } finally {
      setTimeout(pollNetworkStatus, NET_POLL_MS);
    }
  }

  // The settings row's text, with its one bold part.
  function setGpuRowText(text, bold) {
    el.gpuSettingText.textContent = text;
    if (!bold) return;
    const b = document.createElement('b');
    b.textContent = bold;
    el.gpuSettingText.append(b);
  }

  function renderGpu(g) {
    if (!g || !g.kart) {
      el.gpuSetting.classList.add('hidden');
      el.gpuSettingBtn.classList.add('hidden');
      el.gpuBanner.classList.add('hidden');
      announceBanner('gpu', '', '');
      return;
    }
    const pct = percentOf(g.indirilen, g.toplam);
    let row;
    let bold = '';
    let rowButton = false;
    let banner = null;
    if (g.kullaniliyor) {
      row = 'Hızlandırma: ';
      bold = 'NVIDIA ekran kartı ✓';
      if (gpuWasDownloading) banner = { text: 'Ekran kartı etkin: yazıya çevirme artık çok daha hızlı ✓', done: true };
    } else if (g.paket === 'indiriliyor') {
      row = 'Ekran kartı paketi iniyor: %' + pct;
      banner = { text: 'Hızlandırma paketi iniyor: %' + pct + ' (' + formatMb(g.indirilen) + ' / ' + formatMb(g.toplam) + ')' };
    } else if (g.paket === 'hata' || g.hata) {
      row = 'Hızlandırma: işlemci. Ekran kartı kullanılamadı.';
      rowButton = g.paket !== 'hazir';
      if (gpuWasDownloading) banner = { text: 'Ekran kartı kullanılamadı; işlemciyle devam ediliyor.', button: 'Tekrar dene' };
    } else if (g.paket === 'hazir') {
      row = 'Hızlandırma: ekran kartı hazırlanıyor...';
      if (gpuWasDownloading) banner = { text: 'Paket indi, ses modeli ekran kartına taşınıyor...' };
    } else {
      row = 'Hızlandırma: işlemci. NVIDIA ekran kartınızla ~5 kat hızlanabilir.';
      rowButton = true;
      if (!gpuDismissed) {
        banner = {
          text: 'NVIDIA ekran kartınız var: tek seferlik ' + formatMb(g.toplam) + ' indirmeyle yazıya çevirme ~5 kat hızlanır.',
          button: 'İndir',
        };
      }
    }

    el.gpuSetting.classList.remove('hidden');
    setGpuRowText(row, bold);
    el.gpuSettingBtn.classList.toggle('hidden', !rowButton);
    el.gpuSettingBtn.textContent = 'İndir';

    el.gpuBanner.classList.toggle('hidden', !banner);
    // A download's progress is read once, when it starts.
    announceBanner('gpu', banner ? (banner.done ? 'done' : g.paket === 'indiriliyor' ? 'indiriliyor' : banner.text) : '',
      banner ? banner.text : '');
    if (banner) {
      el.gpuText.textContent = banner.text;
      el.gpuBtn.textContent = banner.button || '';
      el.gpuBtn.classList.toggle('hidden', !banner.button);
      el.gpuBanner.classList.toggle('done', !!banner.done);
    }
    if (g.paket === 'indiriliyor') gpuWasDownloading = true;
    if (banner && banner.done) {
      gpuWasDownloading = false;
      clearTimeout(gpuDoneTimer);
      gpuDoneTimer = setTimeout(() => {
        el.gpuBanner.classList.add('hidden');
        announceBanner('gpu', '', '');
      }, GPU_DONE_MS);
    }
  }

  function scheduleGpu(ms) {
    clearTimeout(gpuTimer);
    gpuTimer = setTimeout(pollGpu, ms);
  }

  // One cycle: a poll asked for while one is under way runs right after it instead.
  async function pollGpu() {
    gpuTimer = null;
    if (gpuPolling) {
      gpuPollAgain = true;
      return;
    }
    gpuPolling = true;
    let next = GPU_POLL_MS;
    try {
      const g = field(await fetchStatus(), 'gpu');
      renderGpu(g);
      const busy = !!g && (g.paket === 'indiriliyor' || (g.paket === 'hazir' && !g.kullaniliyor && !g.hata));
      if (g && !busy) next = GPU_SLOW_POLL_MS;
    } finally {
      gpuPolling = false;
      if (gpuPollAgain) {
        gpuPollAgain = false;
        scheduleGpu(0);
      } else if (gpuTimer === null) {
        scheduleGpu(next);
      }
    }
  }

  async function downloadGpu() {
    gpuWasDownloading = true;
    try {
      const res = await postJson('/api/gpu/indir/', {});
      if (!res.ok) {
        let message = 'HTTP ' + res.status;
        try {
          const data = await res.json();
          if (data && typeof data.error === 'string' && data.error) message = data.error;
        } catch {
          // the status says enough
        }
        throw new Error(message);
      }
    } catch (err) {
      showFailure('İndirme başlatılamadı: ' + failureText(err));
    }
    scheduleGpu(GPU_EARLY_POLL_MS);
  }

  document.getElementById('modelHelpCopy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(HELP_URL);
    } catch {
      // the address is on the screen anyway
    }
    showToast('Adres kopyalandı: bilgi işleme iletebilirsiniz');
  });
  el.gpuBtn.addEventListener('click', downloadGpu);
  el.gpuSettingBtn.addEventListener('click', downloadGpu);
  el.gpuClose.addEventListener('click', () => {
    gpuDismissed = true;
    writePref(GPU_DISMISS_KEY, '1');
    el.gpuBanner.classList.add('hidden');
    announceBanner('gpu', '', '');
  });
  document.getElementById('netReportBtn').addEventListener('click', () => {
    settings.openFeedback('sorun', 'Telefon bağlanamıyor: ' + el.netTitle.textContent);
  });
  scheduleGpu(GPU_FIRST_POLL_MS);

  const banners = {
    start() {
      pollModelStatus();
      pollNetworkStatus();
    },
  };

  // ======================================================================================
  // Microphone
  // ======================================================================================

  const MIC_MAX_MS = 5 * 60 * 1000;
  const MIC_MIN_MS = 700;
  const MIC_BITRATE = 32000;
  const MIC_TOGGLE_GUARD_MS = 400;
  const MIC_TICK_MS = 60;
  const MIC_TIMESLICE_MS = 1000;
  const MIC_FFT_SIZE = 512;
  const MIC_METER_GAIN = 7;
  const MIC_SHORTCUT_NOTICE_DELAY_MS = 2600;
  const HOLD_TO_TALK_MIN_MS = 500;
  const MIC_CONSTRAINTS = {
    channelCount: 1,
    noiseSuppression: true,
    autoGainControl: true,
    echoCancellation: false,
    // NOTE: WebKitGTK takes the recorder's sample rate from the track settings, and a PulseAudio source
    // reports none unless one is asked for: without this the recorder there produces no data at all.
    sampleRate: 48000,
  };
  const MIC_NO_PERMISSION = "Mikrofona izin yok. Windows Ayarlar > Gizlilik ve güvenlik > Mikrofon'da 'Masaüstü uygulamalarının mikrofona erişmesine izin ver' açık olmalı.";
  const MIC_NOT_FOUND = 'Mikrofon bulunamadı. Kulaklık ya da mikrofon takılı mı?';
  const MIC_UNKNOWN_ERROR = 'Mikrofon açılamadı. Mikrofonu denetleyip yeniden deneyin.';
  // By the name of the error that opening the microphone failed with.
  const MIC_ERROR_TEXTS = new Map([
    ['NotAllowedError', MIC_NO_PERMISSION],
    ['SecurityError', MIC_NO_PERMISSION],
    ['NotFoundError', MIC_NOT_FOUND],
    ['OverconstrainedError', MIC_NOT_FOUND],
    ['NotReadableError', 'Mikrofon başka bir program tarafından kullanılıyor olabilir.'],
  ]);

  let mic = null;
  let micPending = 0;
  let micLastToggle = 0;
  // While the microphone is being opened: { cancelled }. A press in that time flips `cancelled`, so the
  // outcome is what the presses would have meant had the microphone opened at once.
  let micOpening = null;

  function toggleMic() {
    const now = Date.now();
    if (now - micLastToggle < MIC_TOGGLE_GUARD_MS) return;
    micLastToggle = now;
    if (micOpening) {
      micOpening.cancelled = !micOpening.cancelled;
      return;
    }
    if (mic) stopMic();
    else startMic();
  }

  function formatDuration(ms) {
    const seconds = Math.floor(ms / 1000);
    return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
  }

  function micErrorText(err) {
    const known = err && MIC_ERROR_TEXTS.get(err.name);
    if (known) return known;
    // The engine's own words are English: they go to the console.
    console.warn('Mikrofon açılamadı:', (err && err.message) || String(err));
    return MIC_UNKNOWN_ERROR;
  }

  function releaseStream(stream) {
    for (const track of stream.getTracks()) track.stop();
  }

  async function startMic() {
    if (el.micBtn.disabled) {
      showToast('Ses modeli hazırlanıyor, biraz bekleyin');
      return;
    }
    const opening = { cancelled: false };
    micOpening = opening;
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: MIC_CONSTRAINTS });
    } catch (err) {
      showFailure(micErrorText(err));
      return;
    } finally {
      micOpening = null;
    }
    if (opening.cancelled) {
      releaseStream(stream);
      return;
    }

    let recorder;
    try {
      const options = { audioBitsPerSecond: MIC_BITRATE };
      if (MediaRecorder.isTypeSupported('audio/webm;codecs=opus')) options.mimeType = 'audio/webm;codecs=opus';
      recorder = new MediaRecorder(stream, options);
    } catch (err) {
      releaseStream(stream);
      showFailure(micErrorText(err));
      return;
    }

    const started = Date.now();
    const chunks = [];
    recorder.addEventListener('dataavailable', (event) => {
      if (event.data && event.data.size > 0) chunks.push(event.data);
    });
    recorder.addEventListener('stop', () => {
      // The recorder also stops by itself when the device goes away; tidy up as for a press.
      if (mic && mic.recorder === recorder) stopMic();
      if (recording.discarded) return;
      const blob = new Blob(chunks, { type: recorder.mimeType || 'audio/webm' });
      sendMicRecording(blob, Date.now() - started);
    }, { once: true });

    // Started before the meter and the ticker: a recorder that refuses leaves nothing running and
    // the microphone released.
    try {
      recorder.start(MIC_TIMESLICE_MS);
    } catch (err) {
      releaseStream(stream);
      showToast(micErrorText(err));
      return;
    }

    pairing.hideUnusedQr();

    let audioCtx = null;
    let analyser = null;
    try {
      audioCtx = new AudioContext();
      analyser = audioCtx.createAnalyser();
      analyser.fftSize = MIC_FFT_SIZE;
      audioCtx.createMediaStreamSource(stream).connect(analyser);
    } catch (err) {
      console.warn('Ses seviyesi göstergesi kurulamadı', err);
      if (audioCtx) audioCtx.close().catch(() => {});
      audioCtx = null;
      analyser = null;
    }

    const samples = analyser ? new Float32Array(analyser.fftSize) : null;
    let level = 0;
    const ticker = setInterval(() => {
      if (analyser) {
        analyser.getFloatTimeDomainData(samples);
        let sum = 0;
        for (const s of samples) sum += s * s;
        const target = Math.min(1, MIC_METER_GAIN * Math.sqrt(sum / samples.length));
        // Rise fast, fall slowly: the light follows the voice without flicker.
        level = target > level ? 0.4 * level + 0.6 * target : 0.85 * level + 0.15 * target;
        el.voiceGlow.style.setProperty('--level', level.toFixed(3));
      }
      renderMic();
      if (Date.now() - started >= MIC_MAX_MS) {
        stopMic();
        showToast('5 dakika doldu, kayıt durduruldu');
      }
    }, MIC_TICK_MS);

    const recording = { recorder, stream, started, ticker, audioCtx, discarded: false };
    mic = recording;
    renderMic();
  }

  // `discard`: the recording is given up, nothing is sent.
  function stopMic({ discard = false } = {}) {
    if (!mic) return;
    const { recorder, stream, ticker, audioCtx } = mic;
    if (discard) mic.discarded = true;
    // Cleared first: a press that comes while the recorder's stop event is pending starts a new recording.
    mic = null;
    clearInterval(ticker);
    if (audioCtx) audioCtx.close().catch(() => {});
    if (recorder.state !== 'inactive') recorder.stop();
    releaseStream(stream);
    renderMic();
  }

  async function sendMicRecording(blob, durationMs) {
    if (durationMs < MIC_MIN_MS || blob.size === 0) {
      showToast('Kayıt çok kısa');
      return;
    }
    try {
      await transcribeRecording(blob);
    } catch (err) {
      showFailure('Yazıya çevrilemedi: ' + err.message);
      uploads.keep(blob, durationMs);
    }
  }

  // Posts one recording and puts its text into the note; throws with the failure's message.
  async function transcribeRecording(blob) {
    micPending++;
    renderMic();
    try {
      let response;
      try {
        // The service reads the container from the bytes; the type stays "audio/webm" whatever the engine recorded.
        response = await serviceFetch('/api/mikrofon/', {
          method: 'POST',
          headers: { 'Content-Type': 'audio/webm' },
          body: blob,
        });
      } catch {
        throw new Error(SERVICE_UNREACHABLE);
      }
      const reply = await response.json().catch(() => null);
      if (!response.ok) throw new Error((reply && reply.error) || `hizmet kaydı kabul etmedi (HTTP ${response.status})`);
      if (!reply || typeof reply !== 'object') throw new Error('hizmetin yanıtı okunamadı');
      if (!editor.addDictation(reply, 'Mikrofon')) showToast('Konuşma algılanmadı');
    } finally {
      micPending--;
      renderMic();
    }
  }

  function renderMic() {
    const recording = mic !== null;
    const busy = !recording && micPending > 0;
    el.micBtn.classList.toggle('recording', recording);
    el.micBtn.classList.toggle('busy', busy);
    el.voiceGlow.classList.toggle('listening', recording);
    el.voiceGlow.classList.toggle('thinking', busy);
    if (!recording) el.voiceGlow.style.setProperty('--level', '0');
    const label = recording ? `${formatDuration(Date.now() - mic.started)} · Durdur` : busy ? 'Çevriliyor' : 'Konuş';
    // Written only when it changes: the ticker calls this every 60 ms.
    if (el.micLabel.textContent !== label) el.micLabel.textContent = label;
  }

  // Held to talk: the key's press starts a recording, its release stops and sends it; a press
  // shorter than half a second gives up what it started. A recording the key did not start is
  // only stopped and sent.
  let micHeldStart = null;

  function holdToTalk(step) {
    if (step === 'basla') {
      micHeldStart = null;
      if (mic || micOpening) return;
      micLastToggle = Date.now();
      micHeldStart = startMic();
      return;
    }
    const started = micHeldStart;
    micHeldStart = null;
    if (micOpening) {
      micOpening.cancelled = true;
      return;
    }
    if (!mic) return;
    if (step === 'vazgec' && started) stopMic({ discard: true });
    else stopMic();
  }

  function onDictationKey(event) {
    const payload = event && event.payload;
    if (keyCapture.takenBy('dikte')) return;
    if (payload && typeof payload === 'object' && typeof payload.durum === 'string') holdToTalk(payload.durum);
    else toggleMic();
  }

  el.micBtn.addEventListener('click', toggleMic);
  // The page's own dictation key keeps working while the window is in front when another program
  // owns the global one.
  let pageKeyHeldAt = 0;
  document.addEventListener('keydown', (event) => {
    if (keyCapture.active() || event.repeat || keyTextOf(event) !== shortcutKeys.dikte) return;
    event.preventDefault();
    if (shortcutKeys.kip !== 'basili-tut') {
      toggleMic();
      return;
    }
    pageKeyHeldAt = Date.now();
    holdToTalk('basla');
  });
  document.addEventListener('keyup', (event) => {
    if (!pageKeyHeldAt || keyCapture.active()) return;
    if (event.code !== keyCodeOf(shortcutKeys.dikte)) return;
    const held = Date.now() - pageKeyHeldAt;
    pageKeyHeldAt = 0;
    holdToTalk(held >= HOLD_TO_TALK_MIN_MS ? 'bitir' : 'vazgec');
  });
  onShellEvent('mikrofon', onDictationKey);
  onShellEvent('mikrofon-kisayol-yok', () => {
    setTimeout(() => showFailure(`${shortcutKeys.dikte} başka bir programda kullanılıyor; Konuş düğmesini kullanın.`),
      MIC_SHORTCUT_NOTICE_DELAY_MS);
  });

  const microphone = {
    // The voice model is ready: the button can record.
    enable() {
      el.micBtn.disabled = false;
    },
    // A recording running, a transcription outstanding or a recording waiting to be sent again.
    busy() {
      return mic !== null || micPending > 0 || uploads.waiting() > 0;
    },
    transcribe: transcribeRecording,
  };

  // ======================================================================================
  // Nothing lost: the note's journal and the recordings that wait
  // ======================================================================================

  // The shell keeps the untransferred note encrypted on disk (see the editor's mirror) and offers
  // it back at the next start. A recording whose upload failed stays here, in memory, and is sent
  // again after growing pauses, and at once when the shell says its service is back.

  const JOURNAL_ON_KEY = 'kalemo.notGunlugu';
  const JOURNAL_HOURS_KEY = 'kalemo.notGunluguSaat';
  const JOURNAL_HOURS = ['4', '8', '12', '24'];
  const JOURNAL_DEFAULT_HOURS = '12';
  const JOURNAL_OFF_TEXT = 'Not kurtarma kapalı: bu bilgisayarda anahtarlık bulunamadı, aktarılmamış not diske yazılmıyor.';
  const UPLOAD_RETRY_FIRST_MS = 2000;
  const UPLOAD_RETRY_MAX_MS = 60000;

  const waitingUploads = [];
  let journalOffTold = false;

  function journalSettings() {
    const hours = readPref(JOURNAL_HOURS_KEY);
    return {
      acik: readPref(JOURNAL_ON_KEY) !== '0',
      saat: Number(JOURNAL_HOURS.includes(hours) ? hours : JOURNAL_DEFAULT_HOURS),
    };
  }

  function tellJournalOff() {
    if (journalOffTold || !journalSettings().acik) return;
    journalOffTold = true;
    showToast(JOURNAL_OFF_TEXT);
  }

  // The escape key and a stray Enter restore: nothing is deleted without a deliberate click.
  async function offerJournal(offer) {
    if (!offer || typeof offer.not !== 'string') return;
    const time = timeOfDayOf(new Date(Number(offer.zaman)));
    const remove = await confirmDialog(
      `Aktarılmamış not bulundu (saat ${time})`,
      "Önceki oturumdan HBYS'ye aktarılmamış bir not kaldı. Geri getirilsin mi, silinsin mi?",
      'Sil',
      true,
      true,
      'Geri getir',
    );
    if (!remove) {
      const holder = document.createElement('template');
      holder.innerHTML = offer.not;
      editor.restoreNote(holder);
    }
    invokeShell('not_gunlugu_karar', { geri: !remove }).catch((err) => console.warn('Not günlüğü:', err));
  }

  function timeOfDayOf(date) {
    return new Intl.DateTimeFormat('tr-TR', { hour: '2-digit', minute: '2-digit', hour12: false }).format(date);
  }

  // The journal starts at once; its offer waits until `editorReady` (the offer of a crashed page's note).
  function startJournal(editorReady) {
    if (!shell || typeof shell.invoke !== 'function') return;
    const asked = invokeShell('not_gunlugu', journalSettings());
    Promise.all([asked, editorReady])
      .then(([offer]) => offerJournal(offer))
      .catch((err) => console.warn('Not günlüğü açılamadı:', err));
  }

  function showJournalSetting() {
    if (!shell || typeof shell.invoke !== 'function') return;
    const current = journalSettings();
    el.journalInput.checked = current.acik;
    el.journalHours.value = String(current.saat);
    el.journalSetting.classList.remove('hidden');
  }

  // What the institution fixes is shown in the controls and cannot be changed there; the shell
  // follows the policy whatever the page sends.
  function fixJournalSetting(fixed) {
    const holds = (name) => Object.hasOwn(fixed, name);
    if (holds('NoteJournal')) {
      el.journalInput.checked = fixed.NoteJournal === true;
      el.journalInput.disabled = true;
    }
    if (holds('NoteJournalHours')) {
      const hours = String(fixed.NoteJournalHours);
      if (![...el.journalHours.options].some((o) => o.value === hours)) el.journalHours.add(new Option(`${hours} saat`, hours));
      el.journalHours.value = hours;
      el.journalHours.disabled = true;
    }
  }

  function saveJournalSetting() {
    writePref(JOURNAL_ON_KEY, el.journalInput.checked ? '1' : '0');
    writePref(JOURNAL_HOURS_KEY, el.journalHours.value);
    invokeShell('not_gunlugu', journalSettings()).catch((err) => console.warn('Not günlüğü:', err));
  }

  function keepUpload(blob, durationMs) {
    const upload = { blob, durationMs, pauseMs: UPLOAD_RETRY_FIRST_MS, timer: null, sending: false, row: null };
    waitingUploads.push(upload);
    renderUpload(upload);
    scheduleUpload(upload);
  }

  function scheduleUpload(upload) {
    clearTimeout(upload.timer);
    upload.timer = setTimeout(() => sendUpload(upload), upload.pauseMs);
    upload.pauseMs = Math.min(upload.pauseMs * 2, UPLOAD_RETRY_MAX_MS);
  }

  async function sendUpload(upload) {
    if (upload.sending || !waitingUploads.includes(upload)) return;
    clearTimeout(upload.timer);
    upload.sending = true;
    renderUpload(upload);
    try {
      await microphone.transcribe(upload.blob);
      dropUpload(upload);
    } catch (err) {
      console.warn('Bekleyen kayıt gönderilemedi:', err);
      upload.sending = false;
      renderUpload(upload);
      scheduleUpload(upload);
    }
  }

  function dropUpload(upload) {
    clearTimeout(upload.timer);
    waitingUploads.splice(waitingUploads.indexOf(upload), 1);
    upload.row.remove();
    el.waitingUploads.classList.toggle('hidden', waitingUploads.length === 0);
    placeToast();
  }

  async function giveUpUpload(upload) {
    const ok = await confirmDialog('Kayıt silinsin mi?', 'Yazıya çevrilemeyen bu kayıt silinecek.', 'Sil');
    if (ok && waitingUploads.includes(upload) && !upload.sending) dropUpload(upload);
  }

  function renderUpload(upload) {
    if (!upload.row) {
      upload.row = document.createElement('li');
      const label = document.createElement('span');
      const remove = document.createElement('button');
      remove.type = 'button';
      remove.className = 'btn btn-ghost btn-small';
      remove.textContent = 'Sil';
      remove.addEventListener('click', () => giveUpUpload(upload));
      upload.row.append(label, remove);
      el.waitingUploads.append(upload.row);
      el.waitingUploads.classList.remove('hidden');
      placeToast();
    }
    const state = upload.sending ? 'gönderiliyor' : 'hizmet yanıt verince yeniden gönderilecek';
    upload.row.firstChild.textContent = `Bekleyen kayıt (${formatDuration(upload.durationMs)}) · ${state}`;
    upload.row.lastChild.disabled = upload.sending;
  }

  // The service is back: every waiting recording goes now, and its pauses start over.
  onShellEvent('servis-durumu', (event) => {
    if (!event.payload || event.payload.durum !== 'hazir') return;
    for (const upload of [...waitingUploads]) {
      upload.pauseMs = UPLOAD_RETRY_FIRST_MS;
      sendUpload(upload);
    }
  });
  onShellEvent('not-gunlugu-kapali', tellJournalOff);
  el.journalInput.addEventListener('change', saveJournalSetting);
  el.journalHours.addEventListener('change', saveJournalSetting);
  editor.holdsUntransferred(() => waitingUploads.length > 0);

  const uploads = {
    keep: keepUpload,
    waiting() {
      return waitingUploads.length;
    },
  };

  const nothingLost = {
    start(editorReady) {
      showJournalSetting();
      startJournal(editorReady);
    },
    fixByInstitution: fixJournalSetting,
  };

  // ======================================================================================
  // Reminders
  // ======================================================================================

  // Ids of the reminders shown since the last reset; each is shown at most once until then.
  let gosterilenOneriIdleri = new Set();
  // Remembers what it has read of the note, so a dictation added at the end costs only its own text.
  let evaluateNote = createReminderTracker('serbest');

  function resetSuggestions() {
    gosterilenOneriIdleri = new Set();
    evaluateNote = createReminderTracker('serbest');
    el.suggestionsList.replaceChildren();
    el.suggestionsPanel.classList.add('hidden');
    el.liveReminder.textContent = '';
  }

  // Evaluates the whole note and appends the reminders not shown yet. A reminder is never withdrawn
  // before the next reset, even when its words have been edited away since.
  // `note` is the editor's plain text with its Turkish lower case.
  function updateSuggestions(note) {
    const added = [];
    for (const { id, text } of evaluateNote(note.text, note.lower)) {
      if (gosterilenOneriIdleri.has(id)) continue;
      gosterilenOneriIdleri.add(id);
      const item = document.createElement('li');
      item.textContent = text;
      el.suggestionsList.append(item);
      added.push(text);
    }
    if (!added.length) return;
    el.suggestionsPanel.classList.remove('hidden');
    announce(el.liveReminder, added.map((text) => 'Hatırlatma: ' + text).join('\n'));
  }

  const reminders = {
    reset: resetSuggestions,
    update: updateSuggestions,
  };

  // ======================================================================================
  // Templates
  // ======================================================================================

  // A field: 1 to 60 characters in square brackets, none of them a bracket or a line break.
  const PH_RE = /\[[^[\]\r\n]{1,60}\]/g;
  const PREVIEW_CHARS = 90;
  const TEMPLATES_LOAD_FAILED = 'Şablonlar yüklenemedi, biraz sonra tekrar deneyin.';
  const NO_TEMPLATES_HTML = 'Henüz şablonunuz yok.<br><br><b>Yeni şablon</b> ile yazın ya da iyi bir notu dikte edip ' +
    '<b>Ekrandaki metni şablon yap</b> deyin. Doldurulacak yerleri [köşeli parantez] ile işaretleyin.';

  let templatesCache = [];
  let branches = [];
  let editingId = null;
  let activeField = null;

  // ---- Fields in the editor ----

  function templateHtml(text) {
    let html = '';
    let last = 0;
    for (const m of text.matchAll(PH_RE)) {
      html += escapeHtml(text.slice(last, m.index)) + '<span class="ph">' + escapeHtml(m[0]) + '</span>';
      last = m.index + m[0].length;
    }
    return html + escapeHtml(text.slice(last));
  }

  function insertTemplate(t) {
    if (!t) return;
    const block = document.createElement('div');
    block.className = 'transcript-block';
    block.dataset.sablon = '1';
    block.dataset.meta = editor.blockTime() + ' · Şablon: ' + t.baslik;
    block.innerHTML = templateHtml(t.metin);
    editor.appendBlock(block);
    editor.updateEmptyState();
    closeTemplates();
    const first = block.querySelector('.ph');
    if (!first) {
      el.transcriptText.scrollTop = el.transcriptText.scrollHeight;
      return;
    }
    selectField(first);
    showToast(`Alanı ${shortcutKeys.dikte} ile dikte edin ya da yazın; Tab ile sonraki alana geçin`);
  }

  function selectField(field) {
    if (activeField) activeField.classList.remove('active');
    activeField = field || null;
    if (!activeField) return;
    activeField.classList.add('active');
    // Typing goes over the field only while the editor has the focus.
    if (document.activeElement !== el.transcriptText) el.transcriptText.focus({ preventScroll: true });
    const range = document.createRange();
    range.selectNodeContents(activeField);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    activeField.scrollIntoView({ block: 'nearest' });
  }

  function nextField(from) {
    const fields = [...el.transcriptText.querySelectorAll('.ph')];
    const at = fields.indexOf(from);
    if (at < 0) return fields[0] || null;
    return fields[at + 1] || null;
  }

  // The selected field, while it is still a field of the note.
  function selectedField() {
    const field = activeField;
    return field && el.transcriptText.contains(field) && field.classList.contains('ph') ? field : null;
  }

  // The field is being written into: it becomes plain text and the next field is selected.
  function takeField(field) {
    const next = nextField(field);
    field.classList.remove('ph', 'active');
    if (field === activeField) activeField = null;
    selectField(next);
  }

  // The fields of blocks that have gone to the HBYS are text from now on; none of them stays selected.
  function retireFields(blocks) {
    for (const block of blocks) {
      for (const field of block.querySelectorAll('.ph')) {
        field.classList.remove('ph', 'active');
        if (field === activeField) activeField = null;
      }
    }
  }

  // Called by Copy and F8 before they take the text; it never stops them.
  function warnUnfilled() {
    const count = el.transcriptText.querySelectorAll('.ph').length;
    if (count) showToast('Uyarı: ' + count + ' doldurulmamış şablon alanı var');
  }

  // A field keeps its brackets while the physician types inside them; once one is gone it is text.
  function dropBrokenFields() {
    for (const field of el.transcriptText.querySelectorAll('.ph')) {
      if (/^\[[^\]]*\]$/.test(field.textContent)) continue;
      field.classList.remove('ph', 'active');
      if (field === activeField) activeField = null;
    }
  }

  el.transcriptText.addEventListener('click', (e) => {
    fieldRoundLeft = false;
    const field = e.target.closest('.ph');
    selectField(field && el.transcriptText.contains(field) ? field : null);
  });

  // Escape leaves the round of fields: the next Tab leaves the editor, and the selected field stays
  // selected for the next dictation. Coming back into the editor walks the fields again.
  let fieldRoundLeft = false;

  function leaveFieldRound() {
    if (el.transcriptText.querySelector('.ph')) fieldRoundLeft = true;
  }

  function fieldRoundOn() {
    return !fieldRoundLeft && !!el.transcriptText.querySelector('.ph');
  }

  function selectNextField() {
    selectField(nextField(activeField) || nextField(null));
  }

  el.transcriptText.addEventListener('focus', () => { fieldRoundLeft = false; });

  el.transcriptText.addEventListener('input', dropBrokenFields);
  // Clear keeps the nodes for "Geri al"; a field it brings back must not still be the selected one.
  el.clearBtn.addEventListener('click', () => selectField(null));

  // ---- The templates dialog ----

  function showListNote(html) {
    const note = document.createElement('p');
    note.className = 'tpl-empty';
    note.innerHTML = html;
    el.tplList.replaceChildren(note);
  }

  // Branch names go in as option text and value through the DOM, so no quote in one can reach markup.
  function branchOptions() {
    return branches.map((b) => new Option(b, b));
  }

  async function loadTemplates() {
    const res = await serviceFetch('/api/sablonlar/');
    const data = await res.json();
    const list = Array.isArray(data.sablonlar) ? data.sablonlar : [];
    templatesCache = list.filter((t) => t && typeof t === 'object').map((t) => ({
      id: t.id, brans: textOf(t.brans), baslik: textOf(t.baslik), metin: textOf(t.metin),
    }));
    branches = Array.isArray(data.branslar) ? data.branslar.map(textOf) : [];
    const chosen = el.tplFilter.value;
    el.tplFilter.replaceChildren(new Option('Tüm branşlar', ''), ...branchOptions());
    el.tplFilter.value = branches.includes(chosen) ? chosen : '';
    el.tplEditBrans.replaceChildren(...branchOptions());
  }

  function templateItem(t) {
    const item = document.createElement('div');
    item.className = 'tpl-item';
    item.dataset.id = t.id;
    item.title = 'Metne ekle';
    const main = document.createElement('div');
    main.className = 'tpl-main';
    // The item's own button is its main part: a button inside a button ("Düzenle") would be lost to
    // screen readers, which read a button's content as one name.
    main.setAttribute('role', 'button');
    main.tabIndex = 0;
    const title = document.createElement('b');
    title.textContent = t.baslik;
    const preview = document.createElement('small');
    preview.textContent = [...t.metin.replace(/\s+/g, ' ')].slice(0, PREVIEW_CHARS).join('');
    main.append(title, preview);
    const edit = document.createElement('button');
    edit.type = 'button';
    edit.className = 'tpl-edit';
    edit.dataset.edit = t.id;
    edit.textContent = 'Düzenle';
    item.append(main, edit);
    item.addEventListener('click', (e) => {
      if (e.target.closest('.tpl-edit')) editTemplate(t);
      else insertTemplate(t);
    });
    // Enter on "Düzenle" is that button's own click; only Enter on the main part inserts.
    item.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' || e.target !== main) return;
      e.preventDefault();
      insertTemplate(t);
    });
    return item;
  }

  function renderTemplateList() {
    const query = el.tplSearch.value.trim().toLocaleLowerCase('tr-TR');
    const branch = el.tplFilter.value;
    const shown = templatesCache.filter((t) => (!branch || t.brans === branch) &&
      (!query || (t.baslik + ' ' + t.metin).toLocaleLowerCase('tr-TR').includes(query)));
    if (!shown.length) {
      showListNote(templatesCache.length ? 'Aramaya uyan şablon yok.' : NO_TEMPLATES_HTML);
      return;
    }
    const nodes = [];
    shown.forEach((t, i) => {
      if (i === 0 || t.brans !== shown[i - 1].brans) {
        const group = document.createElement('div');
        group.className = 'tpl-group';
        group.textContent = t.brans;
        nodes.push(group);
      }
      nodes.push(templateItem(t));
    });
    el.tplList.replaceChildren(...nodes);
  }

  function showTemplateView(edit) {
    el.tplListView.classList.toggle('hidden', edit);
    el.tplEditView.classList.toggle('hidden', !edit);
    if (edit) {
      el.tplTitle.textContent = editingId !== null ? 'Şablonu düzenle' : 'Yeni şablon';
      return;
    }
    el.tplTitle.textContent = 'Şablonlar';
    if (!el.tplModal.classList.contains('hidden')) el.tplSearch.focus();
  }

  function editTemplate(t, presetText) {
    if (t) {
      editingId = t.id;
      // A branch the service no longer lists stays the template's own instead of being lost on save.
      if (![...el.tplEditBrans.options].some((o) => o.value === t.brans)) el.tplEditBrans.add(new Option(t.brans, t.brans));
      el.tplEditBrans.value = t.brans;
      el.tplEditTitle.value = t.baslik;
      el.tplEditText.value = t.metin;
      el.tplDelete.classList.remove('hidden');
    } else {
      editingId = null;
      el.tplEditBrans.value = el.tplFilter.value || branches[0] || '';
      el.tplEditTitle.value = '';
      el.tplEditText.value = presetText || '';
      el.tplDelete.classList.add('hidden');
    }
    el.tplError.textContent = '';
    showTemplateView(true);
    (t ? el.tplEditText : el.tplEditTitle).focus();
  }

  async function openTemplates() {
    rememberOpener(el.tplModal);
    showTemplateView(false);
    el.tplModal.classList.remove('hidden');
    try {
      await loadTemplates();
    } catch (err) {
      console.warn('Şablonlar yüklenemedi:', err);
      showListNote(TEMPLATES_LOAD_FAILED);
      return;
    }
    renderTemplateList();
    el.tplSearch.focus();
  }

  function closeTemplates() {
    el.tplModal.classList.add('hidden');
  }

  // After a save or delete: the list as the service now holds it, in the list view.
  async function backToFreshList() {
    try {
      await loadTemplates();
      renderTemplateList();
    } catch (err) {
      console.warn('Şablonlar yüklenemedi:', err);
      showListNote(TEMPLATES_LOAD_FAILED);
    }
    showTemplateView(false);
  }

  async function saveTemplate() {
    el.tplError.textContent = '';
    try {
      const res = await postJson('/api/sablonlar/', {
        id: editingId, brans: el.tplEditBrans.value, baslik: el.tplEditTitle.value, metin: el.tplEditText.value,
      });
      await serviceReply(res, 'Kaydedilemedi');
    } catch (err) {
      el.tplError.textContent = failureText(err);
      return;
    }
    await backToFreshList();
    showToast('Şablon kaydedildi');
  }

  async function deleteTemplate() {
    if (editingId === null) return;
    const id = editingId;
    if (!await confirmDialog('Şablon silinsin mi?', el.tplEditTitle.value, 'Sil', true)) return;
    try {
      // Encoded, so that an id holding "/", "?" or ".." still names one template.
      await serviceFetch('/api/sablonlar/' + encodeURIComponent(id) + '/', { method: 'DELETE' });
    } catch (err) {
      console.warn('Şablon silinemedi:', err);
      return;
    }
    await backToFreshList();
  }

  function templateFromText() {
    const text = editor.renderedText().trim();
    if (!text) {
      showToast('Metin kutusu boş: önce bir not dikte edin');
      return;
    }
    editTemplate(null, text);
  }

  el.tplBtn.addEventListener('click', openTemplates);
  el.tplClose.addEventListener('click', closeTemplates);
  el.tplSearch.addEventListener('input', renderTemplateList);
  el.tplFilter.addEventListener('change', renderTemplateList);
  el.tplNew.addEventListener('click', () => editTemplate(null));
  el.tplFromText.addEventListener('click', templateFromText);
  el.tplCancel.addEventListener('click', () => showTemplateView(false));
  el.tplSave.addEventListener('click', saveTemplate);
  el.tplDelete.addEventListener('click', deleteTemplate);

  onDialogEscape(el.tplModal, () => {
    if (!el.tplEditView.classList.contains('hidden')) showTemplateView(false);
    else closeTemplates();
  });

  const templates = {
    leaveFieldRound,
    fieldRoundOn,
    selectNextField,
    selectedField,
    takeField,
    retireFields,
    warnUnfilled,
  };

  // ======================================================================================
  // Settings and reports
  // ======================================================================================

  const SETTINGS_RETRY_MS = 1500;
  const REPORT_MAX_WORDS = 3;
  const REPORT_MAX_CHARS = 60;
  const FEEDBACK_MIN_CHARS = 3;

  let sharingEnabled = true;
  let reportRange = null;

  // ---- Settings ----

  // Runs once at start-up; the service may still be starting, so it tries until it answers.
  async function loadSettings() {
    let data;
    try {
      const res = await serviceFetch('/api/settings/');
      data = await res.json();
      if (!data || typeof data !== 'object') throw new Error('ayarlar okunamadı');
      // A refusal says nothing about whether consent was asked: it is not a first run.
      if (!res.ok) throw new Error('HTTP ' + res.status);
    } catch {
      setTimeout(loadSettings, SETTINGS_RETRY_MS);
      return;
    }
    el.pilotInput.value = textOf(data.pilot);
    if (typeof data.paylasim === 'boolean') {
      el.shareInput.checked = data.paylasim;
      sharingEnabled = data.paylasim;
    }
    if (data.onay_soruldu !== true) openSettings(true);
  }

  function openSettings(firstRun) {
    el.settingsTitle.textContent = firstRun ? "Kalemo'ye hoş geldiniz" : 'Ayarlar';
    el.settingsError.textContent = '';
    rememberOpener(el.settingsModal);
    el.settingsModal.classList.remove('hidden');
    el.pilotInput.focus();
    showInstitutionSettings();
  }

  async function saveSettings() {
    el.settingsError.textContent = '';
    let data;
    try {
      const res = await postJson('/api/settings/', { pilot: el.pilotInput.value, paylasim: el.shareInput.checked });
      data = await serviceReply(res, 'Kaydedilemedi');
    } catch (err) {
      el.settingsError.textContent = failureText(err);
      return;
    }
    if (typeof data.pilot === 'string') el.pilotInput.value = data.pilot;
    sharingEnabled = typeof data.paylasim === 'boolean' ? data.paylasim : el.shareInput.checked;
    el.shareInput.checked = sharingEnabled;
    el.settingsModal.classList.add('hidden');
  }

  // ---- Settings fixed by the institution ----

  // What the hospital's IT fixes by policy, shown read-only in the settings each time they open.
  const INSTITUTION_SETTINGS = {
    UpdateFeed: ['Güncelleme adresi', (v) => v],
    UpdatesOff: ['Otomatik güncelleme', (v) => (v ? 'Kapalı' : 'Açık')],
    UserMayUpdate: ['Yetkisiz kullanıcının güncellemesi', (v) => (v ? 'İzinli' : 'İzinsiz')],
    UpdateProxy: ['Güncelleme vekil sunucusu', (v) => v],
    TransferKey: ["HBYS'ye aktarma tuşu", (v) => v],
    DictationKey: ['Dikte tuşu', (v) => v],
    NoteJournal: ['Not günlüğü', (v) => (v ? 'Açık' : 'Kapalı')],
    NoteJournalHours: ['Not günlüğü süresi', (v) => `${v} saat`],
  };

  async function showInstitutionSettings() {
    if (!shell) return;
    let fixed;
    try {
      fixed = await invokeShell('kurum_ayarlari');
    } catch (err) {
      console.warn('Kurum ayarları okunamadı:', err);
      return;
    }
    const names = Object.keys(fixed ?? {}).filter((name) => INSTITUTION_SETTINGS[name]);
    if (!names.length) return;
    nothingLost.fixByInstitution(fixed);
    el.institutionList.replaceChildren(...names.flatMap((name) => {
      const [label, show] = INSTITUTION_SETTINGS[name];
      const term = document.createElement('dt');
      term.textContent = label;
      const value = document.createElement('dd');
      value.textContent = show(fixed[name]);
      return [term, value];
    }));
    el.institutionSettings.classList.remove('hidden');
  }

  // ---- Keys ----

  // Each key is chosen by pressing it on its button; the shell takes it (or says why not) and
  // keeps it. What the institution fixes is shown and cannot be changed.
  const KEY_ROLES = ['aktarma', 'dikte'];
  const KEY_ROLE_WORDS = { aktarma: "HBYS'ye aktarma tuşu", dikte: 'Dikte tuşu' };
  const KEY_ROLE_PHRASES = { aktarma: "HBYS'ye aktarma tuşu", dikte: 'dikte tuşu' };
  const KEY_BUTTONS = { aktarma: el.transferKeyBtn, dikte: el.dictationKeyBtn };
  const KEY_NOT_CHOSEN = 'Bu tuş seçilemez: işlev tuşlarından (F1–F24), sayısal tuş takımından, Pause, Insert ya da '
    + "Scroll Lock'tan birini, ya da Ctrl veya Alt ile bir tuş seçin.";
  const KEY_LOAD_RETRY_MS = 1000;
  const keysFixed = { aktarma: false, dikte: false };
  let capturing = null;

  function showKeys(view) {
    if (view && typeof view === 'object') {
      for (const role of KEY_ROLES) {
        const entry = view[role];
        if (!entry || typeof entry.tus !== 'string') continue;
        shortcutKeys[role] = entry.tus;
        keysFixed[role] = entry.kurum === true;
      }
      if (view.dikte_kipi === 'ac-kapa' || view.dikte_kipi === 'basili-tut') shortcutKeys.kip = view.dikte_kipi;
    }
    for (const role of KEY_ROLES) {
      const button = KEY_BUTTONS[role];
      button.disabled = keysFixed[role];
      button.title = keysFixed[role] ? 'Kurumunuz belirledi; buradan değiştirilemez.' : '';
      if (button === capturing) continue;
      button.textContent = shortcutKeys[role] + (keysFixed[role] ? ' (kurum)' : '');
      button.setAttribute('aria-label', `${KEY_ROLE_WORDS[role]}: ${shortcutKeys[role]}`
        + (keysFixed[role] ? ', kurumunuz belirledi' : ''));
    }
    el.dictationModeInput.value = shortcutKeys.kip;
    showKeyHints();
  }

  // Every text that names a key names the chosen one.
  function showKeyHints() {
    const { aktarma, dikte, kip } = shortcutKeys;
    el.transferKeyHint.textContent = aktarma;
    el.dictationKeyHint.textContent = dikte;
    el.transferKeyTip.title = `HBYS'de ilgili alanı tıklayıp ${keyDative(aktarma)} basın: yeni dikteler o alana yazılır.`;
    el.dictationKeyTip.title = kip === 'basili-tut'
      ? 'HBYS açıkken de çalışır: basılı tutarken konuşun, bırakınca gönderilir.'
      : 'HBYS açıkken de çalışır: bir kez basın konuşun, tekrar basın durur.';
    const start = kip === 'basili-tut' ? `${dikte} tuşunu basılı tutup konuşun` : `${keyDative(dikte)} basıp konuşun`;
    const editorHint = `${start} ya da telefonla dikte edin. Metin burada belirir, doğrudan düzenleyebilirsiniz.`;
    el.transcriptText.dataset.placeholder = editorHint;
    el.editorHint.textContent = editorHint;
    el.micBtn.title = `Bilgisayarın mikrofonuyla konuşun (${dikte}). Ses bu bilgisayardan çıkmaz.`;
    el.pairHideBtn.title = `Telefon kullanmıyorsanız QR'ı gizleyin; ${dikte} ile mikrofondan dikte edebilirsiniz.`;
  }

  async function loadKeys(triesLeft) {
    try {
      showKeys(await invokeShell('kisayollar'));
      el.keySettings.classList.remove('hidden');
    } catch (err) {
      if (triesLeft > 0) setTimeout(() => loadKeys(triesLeft - 1), KEY_LOAD_RETRY_MS);
      else console.warn('Kısayollar okunamadı:', err);
    }
  }

  function startCapture(button) {
    if (button.disabled) return;
    if (capturing) endCapture();
    capturing = button;
    button.textContent = 'Bir tuşa basın…';
    button.setAttribute('aria-label', 'Bir tuşa basın…');
    button.setAttribute('aria-pressed', 'true');
    el.keyStatus.textContent = '';
  }

  function endCapture() {
    const button = capturing;
    capturing = null;
    if (button) button.removeAttribute('aria-pressed');
    showKeys();
  }

  async function chooseKey(role, text) {
    try {
      const view = await invokeShell('kisayol_ayarla', { rol: role, tus: text });
      showKeys(view);
      el.keyStatus.textContent = `${KEY_ROLE_WORDS[role]}: ${shortcutKeys[role]}`
        + (view && view.kaydedilemedi ? ' (ayar kaydedilemedi; yalnızca bu oturumda geçerli)' : '');
    } catch (err) {
      el.keyStatus.textContent = shellFailureText(err);
    }
  }

  function onCaptureKey(e) {
    const button = e.currentTarget;
    if (capturing !== button) return;
    if (e.key === 'Tab') {
      endCapture();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Escape') {
      endCapture();
      return;
    }
    if (['Control', 'Alt', 'Shift', 'Meta', 'AltGraph', 'CapsLock', 'NumLock', 'OS'].includes(e.key)) return;
    const text = keyTextOf(e);
    if (!text) {
      el.keyStatus.textContent = KEY_NOT_CHOSEN;
      return;
    }
    endCapture();
    chooseKey(button.dataset.rol, text);
  }

  async function chooseDictationMode() {
    try {
      const view = await invokeShell('dikte_kipi', { kip: el.dictationModeInput.value });
      showKeys(view);
      el.keyStatus.textContent = view && view.kaydedilemedi ? 'Ayar kaydedilemedi; yalnızca bu oturumda geçerli.' : '';
    } catch (err) {
      el.keyStatus.textContent = shellFailureText(err);
      showKeys();
    }
  }

  for (const button of Object.values(KEY_BUTTONS)) {
    button.addEventListener('click', () => startCapture(button));
    button.addEventListener('keydown', onCaptureKey);
    button.addEventListener('blur', () => {
      if (capturing === button) endCapture();
    });
  }
  el.dictationModeInput.addEventListener('change', chooseDictationMode);

  const keyCapture = {
    // While a key is being chosen, the global keys the shell still holds choose nothing and do
    // nothing: they say whose key they are.
    takenBy(role) {
      if (!capturing) return false;
      el.keyStatus.textContent = `${shortcutKeys[role]} zaten ${KEY_ROLE_PHRASES[role]}.`;
      return true;
    },
    active: () => capturing !== null,
  };

  // ---- Support bundle ----

  // The shell writes the archive where the physician finds it and says where; IT asks for it.
  async function writeSupportBundle() {
    el.supportBtn.disabled = true;
    try {
      const written = await invokeShell('destek_paketi');
      showToast(`Destek paketi kaydedildi: ${written.yol}`);
    } catch (err) {
      showFailure('Destek paketi yazılamadı: ' + shellFailureText(err));
    } finally {
      el.supportBtn.disabled = false;
    }
  }

  if (shell && typeof shell.invoke === 'function') {
    el.supportSetting.classList.remove('hidden');
    loadKeys(3);
  }
  el.supportBtn.addEventListener('click', writeSupportBundle);

  el.settingsBtn.addEventListener('click', () => openSettings(false));
  el.settingsSave.addEventListener('click', saveSettings);
  el.pilotInput.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    saveSettings();
  });

  // ---- Wrong-word report ----

  function hideReport() {
    el.reportBtn.classList.add('hidden');
    el.reportPop.classList.add('hidden');
  }

  function selectionForReport() {
    const selection = window.getSelection();
    if (!selection || !selection.rangeCount || selection.isCollapsed) return null;
    const range = selection.getRangeAt(0);
    const container = range.commonAncestorContainer;
    if (!el.transcriptText.contains(container)) return null;
    // A template field is selected to be dictated into, not to be reported.
    const holder = container.nodeType === Node.ELEMENT_NODE ? container : container.parentElement;
    if (holder.closest('.ph')) return null;
    // The selection's own text, not the range's: it puts a line break between blocks.
    const text = selection.toString().trim();
    if (!text || text.length > REPORT_MAX_CHARS || /[\r\n0-9]/.test(text)) return null;
    if (text.split(/\s+/).length > REPORT_MAX_WORDS) return null;
    return { range, text };
  }

  // The range without the white space at its ends. A double-click selects a word with the space
  // after it; the correction replaces exactly the word that is reported.
  function trimRange(range) {
    const root = range.commonAncestorContainer;
    const texts = [];
    if (root.nodeType === Node.TEXT_NODE) {
      texts.push(root);
    } else {
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) if (range.intersectsNode(walker.currentNode)) texts.push(walker.currentNode);
    }
    const from = (node) => (node === range.startContainer ? range.startOffset : 0);
    const to = (node) => (node === range.endContainer ? range.endOffset : node.data.length);
    const trimmed = range.cloneRange();
    const first = texts.find((node) => /\S/.test(node.data.slice(from(node), to(node))));
    const last = texts.findLast((node) => /\S/.test(node.data.slice(from(node), to(node))));
    if (!first) return trimmed;
    trimmed.setStart(first, from(first) + first.data.slice(from(first), to(first)).search(/\S/));
    trimmed.setEnd(last, from(last) + last.data.slice(from(last), to(last)).trimEnd().length);
    return trimmed;
  }

  function positionNear(node, rect) {
    node.classList.remove('hidden');
    // Measured at the left edge: further right the node would wrap and report a smaller size.
    node.style.left = '0px';
    const { width, height } = node.getBoundingClientRect();
    const left = Math.max(8, Math.min(rect.left, window.innerWidth - width - 8));
    const top = rect.bottom + 8 + height < window.innerHeight ? rect.bottom + 6 : rect.top - height - 6;
    node.style.left = left + 'px';
    node.style.top = top + 'px';
  }

  function onSelectionEnd() {
    if (!el.reportPop.classList.contains('hidden')) return;
    const offer = selectionForReport();
    if (!offer) {
      el.reportBtn.classList.add('hidden');
      return;
    }
    reportRange = trimRange(offer.range);
    el.reportWrong.textContent = offer.text;
    positionNear(el.reportBtn, reportRange.getBoundingClientRect());
  }

  function openReport() {
    if (!reportRange) return;
    el.reportBtn.classList.add('hidden');
    el.reportRight.value = el.reportWrong.textContent;
    rememberOpener(el.reportPop);
    positionNear(el.reportPop, reportRange.getBoundingClientRect());
    el.reportRight.focus();
    el.reportRight.select();
  }

  async function sendReport() {
    const wrong = el.reportWrong.textContent;
    const right = el.reportRight.value.trim().replace(/\s+/g, ' ');
    const range = reportRange;
    if (!right || right === wrong || !range || !el.transcriptText.contains(range.commonAncestorContainer)) {
      hideReport();
      return;
    }
    reportRange = null;
    const start = range.startContainer;
    const block = (start.nodeType === Node.ELEMENT_NODE ? start : start.parentElement).closest('.transcript-block');
    range.deleteContents();
    range.insertNode(document.createTextNode(right));
    // A function keeps "$&" and its kin in the correction literal.
    if (block && block.dataset.baseline !== undefined) block.dataset.baseline = block.dataset.baseline.replace(wrong, () => right);
    hideReport();
    if (!sharingEnabled) {
      showToast('Metinde düzeltildi (paylaşım kapalı)');
      return;
    }
    try {
      await serviceReply(await postJson('/api/report/', { wrong, right }), 'sunucu kabul etmedi');
      showToast('Bildirildi, teşekkürler');
    } catch (err) {
      showFailure('Bildirilemedi: ' + failureText(err));
    }
  }

  // The wrong-word button is the next stop after the editor (see the keys in the note), though it
  // stands after the whole page in the markup; from it Tab goes on to the action bar.
  el.reportBtn.addEventListener('keydown', (e) => {
    if (e.key !== 'Tab') return;
    e.preventDefault();
    if (e.shiftKey) el.transcriptText.focus();
    else el.clearBtn.focus();
  });

  const afterEvent = () => setTimeout(onSelectionEnd, 0);
  el.transcriptText.addEventListener('mouseup', afterEvent);
  el.transcriptText.addEventListener('keyup', (e) => { if (e.shiftKey) afterEvent(); });
  el.transcriptText.addEventListener('scroll', hideReport);
  el.reportBtn.addEventListener('mousedown', (e) => e.preventDefault());
  el.reportBtn.addEventListener('click', openReport);
  el.reportSend.addEventListener('click', sendReport);
  el.reportCancel.addEventListener('click', hideReport);
  el.reportRight.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      sendReport();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      hideReport();
    }
  });
  document.addEventListener('mousedown', (e) => {
    if (el.reportPop.contains(e.target) || el.reportBtn.contains(e.target)) return;
    hideReport();
  });

  // ---- Feedback ----

  function feedbackTypeInputs() {
    return el.feedbackModal.querySelectorAll('input[name="fbType"]');
  }

  function openFeedback(type = 'sorun', draft = '') {
    for (const input of feedbackTypeInputs()) input.checked = input.value === type;
    el.fbTechnical.checked = type === 'sorun';
    el.fbError.textContent = '';
    el.fbSend.disabled = false;
    rememberOpener(el.feedbackModal);
    el.feedbackModal.classList.remove('hidden');
    el.fbMessage.focus();
    if (draft && !el.fbMessage.value.trim()) el.fbMessage.value = draft;
  }

  function closeFeedback() {
    el.feedbackModal.classList.add('hidden');
  }

  async function sendFeedback() {
    const mesaj = el.fbMessage.value.trim();
    if ([...mesaj].length < FEEDBACK_MIN_CHARS) {
      el.fbError.textContent = 'Lütfen kısa da olsa bir mesaj yazın.';
      el.fbMessage.focus();
      return;
    }
    el.fbError.textContent = '';
    el.fbSend.disabled = true;
    el.fbSend.textContent = 'Gönderiliyor...';
    const checked = el.feedbackModal.querySelector('input[name="fbType"]:checked');
    try {
      const res = await postJson('/api/bildirim/', {
        tur: checked ? checked.value : 'sorun',
        mesaj,
        iletisim: el.fbContact.value.trim(),
        teknik: el.fbTechnical.checked,
      });
      await serviceReply(res, 'Gönderilemedi');
      el.fbMessage.value = '';
      closeFeedback();
      showToast('Mesajınız iletildi, teşekkürler');
    } catch (err) {
      el.fbError.textContent = failureText(err);
    } finally {
      el.fbSend.disabled = false;
      el.fbSend.textContent = 'Gönder';
    }
  }

  for (const input of feedbackTypeInputs()) {
    input.addEventListener('change', () => { el.fbTechnical.checked = input.value === 'sorun'; });
  }
  el.feedbackBtn.addEventListener('click', () => openFeedback('sorun'));
  el.fbCancel.addEventListener('click', closeFeedback);
  el.fbSend.addEventListener('click', sendFeedback);
  onDialogEscape(el.feedbackModal, closeFeedback);

  const settings = {
    start: loadSettings,
    reportOffered() {
      return !el.reportBtn.classList.contains('hidden');
    },
    focusReport() {
      el.reportBtn.focus();
    },
    // Opens the feedback dialog; `draft` goes in only when the physician has written nothing yet.
    openFeedback,
  };

  // ======================================================================================
  // Updates
  // ======================================================================================

  const UPDATE_FIRST_CHECK_MS = 15000;
  const UPDATE_INTERVAL_MS = 6 * 60 * 60 * 1000;

  let updating = false;
  let updateFailed = false;
  const updateClockStart = Date.now();

  async function checkForUpdate() {
    if (updating || !shell || typeof shell.invoke !== 'function') return;
    let info;
    try {
      info = await invokeShell('guncelleme_kontrol');
    } catch (err) {
      console.warn('Güncelleme kontrol edilemedi:', shellFailureText(err));
      return;
    }
    // An installation may have begun while the check was under way; its texts stay.
    if (!info || updating) return;
    el.updateText.textContent = 'Yeni sürüm hazır: Kalemo ' + info.version;
    el.updateBtn.disabled = false;
    el.updateBanner.classList.remove('hidden');
    announceBanner('update', info.version, el.updateText.textContent);
  }

  // The first check 15 s after start, then every 6 h counted from the same start; each timer is
  // armed once the previous check has finished.
  function scheduleUpdateCheck(n) {
    const due = updateClockStart + (n === 0 ? UPDATE_FIRST_CHECK_MS : n * UPDATE_INTERVAL_MS);
    setTimeout(async () => {
      await checkForUpdate();
      scheduleUpdateCheck(n + 1);
    }, Math.max(0, due - Date.now()));
  }

  async function installUpdate() {
    if (updating) return;
    // A recording running or a transcription outstanding: an update would cut it off.
    if (microphone.busy()) {
      showToast('Dikte bitince güncelleyin');
      return;
    }
    if (editor.hasText()) {
      const ok = await confirmDialog(
        'Şimdi güncellensin mi?',
        "Uygulama kapanıp yeni sürümle yeniden açılacak; ekrandaki metin silinecek. Gerekiyorsa önce HBYS'ye aktarın.",
        'Güncelle',
        false,
      );
      if (!ok) return;
      // A recording may have started while the question was open.
      if (microphone.busy()) {
        showToast('Dikte bitince güncelleyin');
        return;
      }
    }
    updating = true;
    el.updateBtn.disabled = true;
    el.updateText.textContent = 'İndiriliyor...';
    announceBanner('update', 'indiriliyor', el.updateText.textContent);
    try {
      // A failed attempt used up the release the shell had found: find it again, so that a second
      // press tries again rather than failing at once.
      if (updateFailed && !(await invokeShell('guncelleme_kontrol'))) throw 'Yeni sürüm artık sunulmuyor';
      await invokeShell('guncelleme_kur');
      el.updateText.textContent = 'Kuruluyor, uygulama yeniden açılacak...';
      announceBanner('update', 'kuruluyor', el.updateText.textContent);
    } catch (err) {
      updating = false;
      updateFailed = true;
      el.updateBtn.disabled = false;
      el.updateText.textContent = 'Güncellenemedi: ' + shellFailureText(err);
      announceBanner('update', 'hata', el.updateText.textContent);
    }
  }

  el.updateBtn.addEventListener('click', installUpdate);

  onShellEvent('guncelleme-ilerleme', (event) => {
    if (!updating || event == null || event.payload == null) return;
    el.updateText.textContent = 'İndiriliyor... %' + event.payload;
    // Read out at each quarter of the download, not at every percent.
    announceBanner('update', 'indiriliyor ' + Math.floor(Number(event.payload) / 25), el.updateText.textContent);
  });

  const updates = {
    start() {
      scheduleUpdateCheck(0);
    },
  };

  // ---- Timer lag ----

  // NOTE: the shell keeps a covered or minimised window's timers running, on WebView2 through browser
  // switches that Microsoft does not promise to keep. The page times its own one-second tick, so that a
  // runtime that starts throttling shows: how late the tick fired, the worst of the run and of the last
  // minute (window.kalemoHealth, read by the start-up and health figures), and a tick later than
  // TIMER_LAG_WARN_MS, throttling rather than a busy moment, is written to the console once a minute.
  const TIMER_TICK_MS = 1000;
  const TIMER_LAG_WARN_MS = 2000;
  const TIMER_LAG_WINDOW_MS = 60000;

  // worstMs: of the run; minuteWorstMs: of the minute under way; hiddenWorstMs: while the page was hidden.
  const timerLag = { worstMs: 0, minuteWorstMs: 0, hiddenWorstMs: 0, lateTicks: 0 };
  let minuteStart = 0;
  let warnedAt = -Infinity;

  function scheduleTick() {
    const expected = Date.now() + TIMER_TICK_MS;
    setTimeout(() => timeTick(expected), TIMER_TICK_MS);
  }

  function timeTick(expected) {
    const now = Date.now();
    const lag = Math.max(0, now - expected);
    if (now - minuteStart >= TIMER_LAG_WINDOW_MS) {
      minuteStart = now;
      timerLag.minuteWorstMs = 0;
    }
    timerLag.worstMs = Math.max(timerLag.worstMs, lag);
    timerLag.minuteWorstMs = Math.max(timerLag.minuteWorstMs, lag);
    if (document.visibilityState === 'hidden') timerLag.hiddenWorstMs = Math.max(timerLag.hiddenWorstMs, lag);
    if (lag > TIMER_LAG_WARN_MS) {
      timerLag.lateTicks += 1;
      if (now - warnedAt >= TIMER_LAG_WINDOW_MS) {
        warnedAt = now;
        console.warn('Sayfanın zamanlayıcısı geç çalıştı (ms):', lag);
      }
    }
    scheduleTick();
  }

  const health = {
    start() {
      window.kalemoHealth = { timerLag };
      minuteStart = Date.now();
      scheduleTick();
    },
  };

  // ======================================================================================
  // Start-up: each section starts here, in this order, without waiting for one another.
  // ======================================================================================

  health.start();
  nothingLost.start(editor.start());
  reminders.reset();
  whenServiceTrusted(() => {
    pairing.start();
    banners.start();
    settings.start();
  });
  updates.start();
})();
