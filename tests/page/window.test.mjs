// The window chrome: title-bar buttons and the browser behaviours a desktop window does without.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let h;
before(async () => {
  h = await startBrowser();
});
after(() => h.close());

async function openPage(t, shell = true) {
  const p = await h.page(t);
  p.service.down();
  await p.load({ shell });
  return p;
}

test('the title bar minimises, closes and pins the window', async (t) => {
  const p = await openPage(t);
  assert.equal(await p.page.isVisible('#windowControls'), true);
  await p.page.click('#minBtn');
  await p.page.click('#closeBtn');
  await p.page.click('#pinBtn');
  await p.settle();
  assert.equal(await p.page.getAttribute('#pinBtn', 'title'), 'Üstte tutmayı bırak');
  assert.equal(await p.page.getAttribute('#pinBtn', 'aria-pressed'), 'true');
  assert.equal(await p.page.evaluate(() => document.getElementById('pinBtn').classList.contains('active')), true);
  await p.page.click('#pinBtn');
  await p.settle();
  assert.equal(await p.page.getAttribute('#pinBtn', 'title'), 'Her zaman üstte tut');
  assert.equal(await p.page.getAttribute('#pinBtn', 'aria-pressed'), 'false');
  assert.equal(await p.page.evaluate(() => document.getElementById('pinBtn').classList.contains('active')), false);
  assert.deepEqual(await p.shell.windowOps(), [['minimize'], ['close'], ['setAlwaysOnTop', true], ['setAlwaysOnTop', false]]);
});

test('the pin the window opened with is shown, and the next press takes it off', async (t) => {
  const p = await openPage(t);
  await p.shell.emit('pencere-ustte', true);
  await p.settle();
  assert.equal(await p.page.getAttribute('#pinBtn', 'aria-pressed'), 'true');
  assert.equal(await p.page.getAttribute('#pinBtn', 'title'), 'Üstte tutmayı bırak');
  await p.page.click('#pinBtn');
  await p.settle();
  assert.equal(await p.page.getAttribute('#pinBtn', 'aria-pressed'), 'false');
  assert.deepEqual(await p.shell.windowOps(), [['setAlwaysOnTop', false]]);
});

// Whether the page prevented each event's default action, dispatched at `selector`.
function prevented(p, selector, events) {
  return p.page.evaluate(([sel, list]) => list.map(([kind, init]) => {
    const target = document.querySelector(sel);
    const Kind = { key: KeyboardEvent, menu: MouseEvent, wheel: WheelEvent }[kind];
    const type = { key: 'keydown', menu: 'contextmenu', wheel: 'wheel' }[kind];
    return !target.dispatchEvent(new Kind(type, { bubbles: true, cancelable: true, ...init }));
  }), [selector, events]);
}

for (const shell of [true, false]) {
  test(`browser shortcuts, menus and zoom are suppressed ${shell ? 'in' : 'outside'} the shell`, async (t) => {
    const p = await openPage(t, shell);
    if (!shell) assert.equal(await p.page.isHidden('#windowControls'), true);

    const keys = [
      [{ key: 'F5' }, true],
      [{ key: 'r', ctrlKey: true }, true],
      [{ key: 'R', ctrlKey: true, shiftKey: true }, true],
      [{ key: 'p', ctrlKey: true }, true],
      [{ key: 'f', ctrlKey: true }, true],
      [{ key: 'g', ctrlKey: true }, true],
      [{ key: 'u', ctrlKey: true }, true],
      [{ key: 'r', metaKey: true }, true],
      [{ key: 'c', ctrlKey: true }, false],
      [{ key: 'v', ctrlKey: true }, false],
      [{ key: 'z', ctrlKey: true }, false],
      [{ key: 'r' }, false],
      [{ key: 'F8' }, false],
    ];
    assert.deepEqual(await prevented(p, '#transcriptText', keys.map(([init]) => ['key', init])), keys.map(([, x]) => x),
      JSON.stringify(keys));

    assert.deepEqual(await prevented(p, '#transcriptText', [['menu', {}], ['wheel', { ctrlKey: true }], ['wheel', {}]]),
      [false, true, false]);
    assert.deepEqual(await prevented(p, '#tplEditText', [['menu', {}]]), [true]);
    assert.deepEqual(await prevented(p, '.titlebar', [['menu', {}]]), [true]);
  });
}
