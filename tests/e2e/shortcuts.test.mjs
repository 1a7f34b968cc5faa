// The global keys as the physician sees them on the page: F8 over the program's own window, F8
// held by another program, and F9 from another program's window.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor, sleep } from './desktop.mjs';
import { pageReader } from './lib/page.mjs';

let desktop;
let page;
beforeEach(async () => {
  desktop = await Desktop.start();
  page = pageReader(desktop);
});
afterEach(async () => { await desktop.stop(); });

// The shell with the first-run questions answered, so that nothing covers the window.
async function startReady(env) {
  const shell = desktop.startShell({ env });
  const window = await desktop.shellWindow();
  await page.click(await page.waitForNode({ role: 'push button', name: 'Kaydet' }));
  await page.waitForNode({ role: 'push button', name: 'Konuş' });
  return { shell, window };
}

test('F8 over the program\'s own window tells the physician to click the HBYS field first', async () => {
  const { window } = await startReady();
  await desktop.focus(window);
  await desktop.xdotool('key', 'F8');
  await page.waitForToast("HBYS'de ilgili alanı tıklayıp F8'e basın");
});
