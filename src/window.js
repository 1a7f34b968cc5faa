// Window chrome: the title bar's buttons and the browser behaviours a desktop window suppresses.
// Reloading would throw away the pairing and the note; zooming, printing, finding and the page's
// source have no place in a one-screen program.
(() => {
  'use strict';

  const PIN_ON_TITLE = 'Üstte tutmayı bırak';
  const PIN_OFF_TITLE = 'Her zaman üstte tut';
  const CTRL_KEYS = new Set(['r', 'p', 'f', 'g', 'u']);
  const CLOSE_REQUEST = 'kapatma-istegi';
  // The shell's word on the pin: the one the window opened with (the physician's from last time).
  const PIN_STATE = 'pencere-ustte';

  const shell = window.kalemoShell;
  const win = shell && shell.window;
  const controls = document.getElementById('windowControls');
  const pinBtn = document.getElementById('pinBtn');
  let pinned = false;

  function showPin(on) {
    pinBtn.classList.toggle('active', on);
    pinBtn.title = on ? PIN_ON_TITLE : PIN_OFF_TITLE;
    // Its name stays "Her zaman üstte tut"; a screen reader hears the state as pressed or not.
    pinBtn.setAttribute('aria-pressed', String(on));
  }

  async function togglePin() {
    pinned = !pinned;
    const wanted = pinned;
    try {
      await win.setAlwaysOnTop(wanted);
    } catch (err) {
      if (pinned === wanted) pinned = !wanted;
      console.error('Pencere üstte tutulamadı:', err);
      return;
    }
    showPin(wanted);
  }

  if (win) {
    document.getElementById('minBtn').addEventListener('click', () => win.minimize());
    // Closing asks the page first, as a close from the system does: the note may not have reached
    // the HBYS yet. The page takes the request by cancelling it and closes the window itself.
    document.getElementById('closeBtn').addEventListener('click', () => {
      if (document.dispatchEvent(new Event(CLOSE_REQUEST, { cancelable: true }))) win.close();
    });
    pinBtn.addEventListener('click', togglePin);
    shell.listen(PIN_STATE, (e) => {
      pinned = e.payload === true;
      showPin(pinned);
    }).catch(() => {});
  } else {
    controls.classList.add('hidden');
  }

  // The web view's own menu (copy, paste) stays in the editor only.
  document.addEventListener('contextmenu', (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (target && target.closest('[contenteditable="true"]')) return;
    e.preventDefault();
  });

  document.addEventListener('keydown', (e) => {
    const key = (e.key || '').toLowerCase();
    if (key === 'f5' || ((e.ctrlKey || e.metaKey) && CTRL_KEYS.has(key))) e.preventDefault();
  }, true);

  // NOTE: a passive listener could not prevent the zoom.
  window.addEventListener('wheel', (e) => {
    if (e.ctrlKey) e.preventDefault();
  }, { passive: false });
})();
