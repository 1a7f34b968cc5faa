// The page interface of the Kalemo shell, injected before the page's own scripts.
//   window.kalemoShell.invoke(cmd, args)      -> Promise of the command's result; rejects with its error
//                                                text, or, where the shell names the failure with a code,
//                                                with an Error whose message is that text and `code` the code
//   window.kalemoShell.listen(event, handler) -> Promise of an unlisten function; handler gets {event, id, payload}
//   window.kalemoShell.emit(event, payload)
//   window.kalemoShell.window.minimize(), .close(), .setAlwaysOnTop(on)
// Transports, found at run time: WebKit's script message handler `kalemo` (replies arrive through
// window.__kalemoBridge.receive) or WebView2's window.chrome.webview (postMessage and its `message`
// event). Notices the shell keeps (numbered with "seq") come with the document in
// window.__kalemoKnown, set before the page's scripts, and again when the page first listens; each is
// heard once. A question ("ask") is acknowledged on receipt. And the drag regions: a single primary press directly on an element marked data-drag-region that is
// not interactive moves the window. The shell checks every message; this script only carries them.
(function () {
  'use strict';

  if (window.kalemoShell) return;

  const handlers = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kalemo;
  const webview = window.chrome && window.chrome.webview;
  const send = handlers ? (text) => handlers.postMessage(text)
    : webview ? (text) => webview.postMessage(text)
    : null;
  if (!send) return;

  const INTERACTIVE = 'a[href], button, input, select, textarea, summary, [contenteditable]:not([contenteditable="false"]), ' +
    '[tabindex], [role="button"], [role="link"], [role="checkbox"], [role="menuitem"], [role="option"], ' +
    '[role="radio"], [role="slider"], [role="switch"], [role="tab"], [role="textbox"], [role="combobox"]';

  // Where the shell cannot tell frames apart (WebKitGTK), it writes a key into this script, which
  // it injects into the top frame alone, and drops every message that does not begin with it.
  const FRAME_KEY = /*kalemo-frame-key*/'';
  // The shell's own limits, kept here too so that a page over them is answered without a crossing.
  const MAX_MESSAGE_BYTES = 4 * 1024 * 1024;
  const MAX_CALLS_PER_SECOND = 100;
  let windowStart = 0;
  let callsInWindow = 0;

  function overRate() {
    const now = Date.now();
    if (now - windowStart >= 1000 || now < windowStart) {
      windowStart = now;
      callsInWindow = 0;
    }
    callsInWindow += 1;
    return callsInWindow > MAX_CALLS_PER_SECOND;
  }

  const pending = new Map();
  const listeners = new Map();
  // The number of the last notice heard, by name.
  const heardNotice = new Map();
  let nextCall = 1;
  let nextListener = 1;

  function call(op, fields) {
    return new Promise((resolve, reject) => {
      const id = nextCall++;
      if (overRate()) {
        reject(refusal('cok-fazla-cagri', 'Çok fazla çağrı: saniyede en fazla ' + MAX_CALLS_PER_SECOND));
        return;
      }
      let text;
      try {
        const head = FRAME_KEY ? { frame: FRAME_KEY, id, op } : { id, op };
        text = JSON.stringify(Object.assign(head, fields, { id, op }));
      } catch (err) {
        reject(refusal('gecersiz-mesaj', 'Geçersiz mesaj: ' + String(err && err.message || err)));
        return;
      }
      // UTF-8 takes at most three bytes for each UTF-16 unit.
      if (text.length > MAX_MESSAGE_BYTES / 3 && new TextEncoder().encode(text).length > MAX_MESSAGE_BYTES) {
        reject(refusal('mesaj-cok-buyuk', 'Mesaj çok büyük: en fazla ' + MAX_MESSAGE_BYTES / (1024 * 1024) + ' MiB'));
        return;
      }
      pending.set(id, { resolve, reject });
      send(text);
    });
  }

  function dispatchEvent(message) {
    const forEvent = listeners.get(message.event);
    if (!forEvent) return;
    for (const [id, handler] of Array.from(forEvent)) {
      try {
        handler({ event: message.event, id, payload: message.payload });
      } catch (err) {
        console.error(err);
      }
    }
  }

  // False for a notice already heard (with the document and again on listening).
  function firstHearing(event, seq) {
    if (typeof seq !== 'number') return true;
    if (seq <= (heardNotice.get(event) || 0)) return false;
    heardNotice.set(event, seq);
    return true;
  }

  function receive(message) {
    if (message.kind === 'event') {
      if (message.ask) call('heard', { event: message.event }).catch(() => {});
      if (firstHearing(message.event, message.seq)) dispatchEvent(message);
      return;
    }
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.ok) waiting.resolve(message.value);
    else waiting.reject(failure(message));
  }

  // The script's own refusals carry the shell's codes for the same failures.
  function refusal(code, text) {
    const error = new Error(text);
    error.code = code;
    return error;
  }

  function failure(message) {
    if (typeof message.code !== 'string') return message.error;
    return refusal(message.code, String(message.error));
  }

  function invoke(cmd, args) {
    return call('invoke', { cmd, args: args === undefined ? {} : args });
  }

  // The handler hears events from now on; a notice that came with the document reaches it without
  // waiting for the shell, which is what lets the page act on the shell's state as it starts.
  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject(refusal('gecersiz-mesaj', 'listen: dinleyici bir işlev olmalı'));
    const id = nextListener++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    const known = window.__kalemoKnown;
    const notice = known && Object.prototype.hasOwnProperty.call(known, event) ? known[event] : null;
    if (notice && firstHearing(event, notice.seq)) {
      Promise.resolve().then(() => dispatchEvent({ event, payload: notice.payload }));
    }
    const forget = () => {
      const forEvent = listeners.get(event);
      if (!forEvent || !forEvent.delete(id)) return false;
      if (forEvent.size === 0) listeners.delete(event);
      return true;
    };
    return call('listen', { event }).then(() => function unlisten() {
      if (forget()) call('unlisten', { event }).catch(() => {});
    }, (err) => {
      forget();
      throw err;
    });
  }

  function onPress(e) {
    if (e.button !== 0 || e.detail > 1) return;
    const target = e.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-drag-region')) return;
    if (target.closest(INTERACTIVE) || target.isContentEditable) return;
    e.preventDefault();
    call('start_drag', {}).catch(() => {});
  }

  Object.defineProperty(window, '__kalemoBridge', { value: Object.freeze({ receive }) });
  Object.defineProperty(window, 'kalemoShell', {
    enumerable: true,
    value: Object.freeze({
      invoke,
      listen,
      emit: (event, payload) => call('emit', { event, payload }),
      window: Object.freeze({
        minimize: () => call('minimize', {}),
        close: () => call('close', {}),
        setAlwaysOnTop: (on) => call('set_always_on_top', { on: !!on }),
      }),
    }),
  });

  // WebView2 answers through the web message channel (the shell posts each message as a string);
  // WebKit's shell calls window.__kalemoBridge.receive itself.
  if (!handlers) {
    webview.addEventListener('message', (e) => {
      if (typeof e.data !== 'string') return;
      let message;
      try {
        message = JSON.parse(e.data);
      } catch (err) {
        return;
      }
      if (message && typeof message === 'object') receive(message);
    });
  }

  document.addEventListener('mousedown', onPress);
})();
