// Kalemo page script: everything the physician sees happen, except the window chrome (window.js)
// and the reminder rules (suggestions.js). One private scope, no globals. From outside it uses
// only `qrcode`, `getClinicalSuggestions` and, inside the desktop program, `window.kalemoShell`.
//
// The sections follow the page's story: utilities, editor, pairing, banners, microphone,
// reminders, templates, settings and reports, updates. Each section registers its own listeners
// as the script runs top to bottom; the start-up sequence at the end starts the page.
(() => {
  'use strict';

  // ======================================================================================
  // Utilities
  // ======================================================================================

  const DEFAULT_SERVER = 'http://127.0.0.1:47821';
  const RECONNECT_DELAY_MS = 2500;
  const TOAST_MIN_MS = 2200;
  const TOAST_MS_PER_CHAR = 45;
  const TOAST_ACTION_MS = 6000;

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

  // Fulfils with the response whatever its status; rejects only when the service is unreachable.
  function postJson(path, body) {
    return fetch(getServerUrl() + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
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

  // The desktop program's bridge; absent when the page is opened in an ordinary browser.
  const shell = window.kalemoShell;
  const shellHasEvents = !!(shell && typeof shell.listen === 'function');

  function onShellEvent(name, handler) {
    if (!shellHasEvents) return;
    Promise.resolve(shell.listen(name, handler)).catch((err) => {
      console.error('Kabuk olayı dinlenemedi:', name, err);
    });
  }

  // Rejects with the error text, as the shell gives it.
  function invokeShell(cmd, args) {
    if (!shell || typeof shell.invoke !== 'function') {
      return Promise.reject('Kalemo masaüstü uygulaması dışında çalışıyor');
    }
    return Promise.resolve(shell.invoke(cmd, args));
  }

  // ---- Toast ----

  let toastTimer = null;
  let toastHandler = null;

  function showToast(message, action) {
    const text = String(message);
    el.toastText.textContent = text;
    toastHandler = action ? action.run : null;
    el.toastAction.textContent = action ? action.label : '';
    el.toastAction.classList.toggle('hidden', !action);
    el.toast.classList.remove('hidden');
    clearTimeout(toastTimer);
    const ms = action ? TOAST_ACTION_MS : Math.max(TOAST_MIN_MS, TOAST_MS_PER_CHAR * text.length);
    toastTimer = setTimeout(hideToast, ms);
  }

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

  // ---- Confirmation dialog ----

  let confirmPending = null;

  // Yields true or false, exactly once per call. The backdrop is not an answer.
  function confirmDialog(title, text, okLabel, danger = true) {
    if (confirmPending) confirmPending(false);
    el.confirmTitle.textContent = title;
    el.confirmText.textContent = text;
    el.confirmOk.textContent = okLabel;
    el.confirmOk.className = danger ? 'btn btn-danger' : 'btn btn-primary';
    el.confirmModal.classList.remove('hidden');
    el.confirmOk.focus();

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

  // ======================================================================================
  // Pairing
  // ======================================================================================

  // ======================================================================================
  // Banners
  // ======================================================================================

  // ======================================================================================
  // Microphone
  // ======================================================================================

  // ======================================================================================
  // Reminders
  // ======================================================================================

  // Empty and hide the reminder panel. The rules come with the reminders work.
  function resetSuggestions() {
    el.suggestionsList.replaceChildren();
    el.suggestionsPanel.classList.add('hidden');
  }

  // ======================================================================================
  // Templates
  // ======================================================================================

  // ======================================================================================
  // Settings and reports
  // ======================================================================================

  // ======================================================================================
  // Updates
  // ======================================================================================

  // ======================================================================================
  // Start-up: each section adds its calls here, in this order, without waiting for one
  // another: reminders, pairing, model status, network status, settings.
  // ======================================================================================

  resetSuggestions();
})();
