// The small services every part of the page uses, as the physician meets them: text shown as text,
// toasts, the confirmation dialog and the stored preferences.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, waitFor } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

// The note shows a dictation's text as text, and marks each word the service names, whatever
// characters of markup or of a pattern either holds.
test('a dictation is shown as its text and each named word marks itself, whatever its characters', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  await p.load();
  const words = ['Na+', '(sol)', 'C.R.P', 'a|b', '[x]', '\\d', '$1', 'ş?', 'a-b/c', '&amp;'];
  const text = `<img src=x onerror=alert(1)> "tırnak" ve 'tek' & ${words.join(' ; ')} <b>kalın</b>`;
  await p.dictate(text, words);
  const shown = await p.page.evaluate(() => {
    const block = document.querySelector('#transcriptText .transcript-block');
    return {
      text: block.textContent,
      elements: [...block.querySelectorAll('*')].map((n) => n.localName),
      marks: [...block.querySelectorAll('mark.uncertain')].map((m) => m.textContent),
    };
  });
  assert.equal(shown.text, text);
  assert.deepEqual(shown.marks, words);
  assert.deepEqual(shown.elements, words.map(() => 'mark'), 'no markup of the text\'s own became an element');
});

// The failure texts are the shell's own words after "Kopyalanamadı: " (15 characters).
const copyRefusedWith = async (p, length) => {
  await p.shell.reply('panoya_kopyala', { error: 'x'.repeat(length - 15) });
  await p.page.locator('#copyBtn').click();
  await p.settle();
};

test('a toast stays 2200 ms, 45 ms a character when longer, and 6000 ms with an action', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  await p.load();
  await p.dictate('Hasta ateşli.');
  const toast = p.page.locator('#toast');
  const cases = [
    [48, false, 2200],
    [49, false, 2205],
    [100, false, 4500],
    ['Metin temizlendi', true, 6000],
  ];
  for (const [message, withAction, ms] of cases) {
    if (withAction) await p.page.locator('#clearBtn').click();
    else await copyRefusedWith(p, message);
    const length = (await p.page.locator('#toastText').textContent()).length;
    if (withAction) assert.equal(await p.page.locator('#toastText').textContent(), message);
    else assert.equal(length, message);
    assert.equal(await p.page.locator('#toastAction').isVisible(), withAction);
    await p.clock.runFor(ms - 1);
    assert.equal(await toast.isVisible(), true, `${length} characters still shown at ${ms - 1} ms`);
    await p.clock.runFor(1);
    assert.equal(await toast.isVisible(), false, `${length} characters hidden at ${ms} ms`);
  }
});

const noteText = (p) => p.page.locator('#transcriptText').textContent();

test('a new toast replaces the old one with its action and its timer', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  await p.load();
  await p.dictate('Hasta ateşli.');
  await p.page.locator('#clearBtn').click();
  await p.clock.runFor(5000);
  await p.shell.emit('hbys-aktar', true);
  await p.settle();
  assert.equal(await p.page.locator('#toastText').textContent(), "HBYS'de ilgili alanı tıklayıp F8'e basın");
  assert.equal(await p.page.locator('#toastAction').isVisible(), false);
  assert.equal(await p.page.locator('#toastAction').textContent(), '');
  // The old 6000 ms timer no longer hides the new toast; its own 2200 ms do.
  await p.clock.runFor(2199);
  assert.equal(await p.page.locator('#toast').isVisible(), true);
  await p.clock.runFor(1);
  assert.equal(await p.page.locator('#toast').isVisible(), false);
  // The old action is gone for good, even pressed by a script: the cleared note stays cleared.
  await p.page.locator('#toastAction').evaluate((b) => b.click());
  assert.equal((await noteText(p)).trim(), '');
});

test('pressing the toast action hides the toast first and runs the action once', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  await p.load();
  await p.dictate('Hasta ateşli.');
  await p.page.locator('#clearBtn').click();
  // Whether the toast was already hidden when the action put the note back.
  await p.page.evaluate(() => {
    window.__hiddenWhenRestored = [];
    new MutationObserver(() => {
      window.__hiddenWhenRestored.push(document.getElementById('toast').classList.contains('hidden'));
    }).observe(document.getElementById('transcriptText'), { childList: true });
  });
  await p.page.locator('#toastAction').click();
  await p.page.locator('#toastAction').evaluate((b) => b.click());
  await p.settle();
  assert.deepEqual(await p.page.evaluate(() => window.__hiddenWhenRestored), [true]);
  assert.equal(await p.page.locator('#transcriptText .transcript-block').count(), 1);
  assert.equal(await p.page.locator('#toast').isVisible(), false);
});

// The session's close question, as the physician meets the confirmation dialog: a "yes" opens a new room.
test('the confirmation dialog answers once: Enter yes, Escape and Vazgeç no, the backdrop nothing', async (t) => {
  const p = await h.page(t);
  let rooms = 0;
  p.service.on('POST', '/api/pair/create/', () => {
    rooms += 1;
    return { json: { room_code: 'R' + rooms, qr_payload: 'https://kalemo.com.tr/e#R' + rooms } };
  });
  p.service.socket('/ws/room/**', (ws) => ws.send({ type: 'mobile_status', status: 'joined' })).down();
  await p.load();
  const modal = p.page.locator('#confirmModal');
  const ask = async () => {
    await waitFor('the phone to join', async () => {
      await p.settle();
      return p.page.locator('#closeSessionBtn').isVisible();
    });
    await p.page.locator('#closeSessionBtn').click();
  };

  const cases = [
    ['Enter', (pg) => pg.keyboard.press('Enter'), true],
    ['Escape', (pg) => pg.keyboard.press('Escape'), false],
    ['Vazgeç', (pg) => pg.locator('#confirmCancel').click(), false],
    ['Oturumu kapat', (pg) => pg.locator('#confirmOk').click(), true],
  ];
  for (const [name, act, yes] of cases) {
    const before = rooms;
    await ask();
    assert.equal(await modal.isVisible(), true);
    assert.equal(await p.page.evaluate(() => document.activeElement.id), 'confirmOk', 'the focus is on the OK button');
    assert.equal(await p.page.locator('#confirmOk').getAttribute('class'), 'btn btn-danger', 'danger is the default');
    await act(p.page);
    await p.settle();
    assert.equal(rooms, before + (yes ? 1 : 0), name);
    assert.equal(await modal.isVisible(), false, `${name} closes the dialog`);
    // The handlers are gone: further presses answer nothing.
    await p.page.locator('#confirmOk').evaluate((b) => b.click());
    await p.page.locator('#confirmCancel').evaluate((b) => b.click());
    await p.settle();
    assert.equal(rooms, before + (yes ? 1 : 0), `${name} answers only once`);
  }

  const before = rooms;
  await ask();
  await modal.click({ position: { x: 5, y: 5 } });
  await p.settle();
  assert.equal(rooms, before, 'a press on the backdrop is no answer');
  assert.equal(await modal.isVisible(), true);
  await p.page.locator('#confirmOk').click();
  await p.settle();
  assert.equal(rooms, before + 1);
});

test('preferences fall back to the default when local storage cannot be used', async (t) => {
  const p = await h.page(t);
  p.service.room().down();
  const qrShown = () => p.page.locator('#pairPanel').isVisible();
  await p.load({ storage: { 'kalemo.qrGizli': '1' } });
  await p.settle();
  assert.equal(await qrShown(), false, 'the stored preference holds');
  await p.load({ storage: { 'kalemo.qrGizli': '1' }, storageRefused: true });
  await p.settle();
  assert.equal(await qrShown(), true, 'unreadable, it is the default');
  // Not kept, the choice still holds for the page's lifetime.
  await p.page.locator('#pairHideBtn').click();
  assert.equal(await qrShown(), false);
});
