import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { PAGE_ORIGIN, startService } from './harness.mjs';

describe('phone simulator page', () => {
  let svc;
  let browser;
  before(async () => {
    svc = await startService();
    // No deadline of Playwright's own: a busy machine may take any time (see tests/service/run).
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      timeout: 0,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--no-first-run'],
    });
  });
  after(async () => {
    await browser?.close();
    await svc.stop();
  });

  test('a person joins the current room and dictates into it from a browser', async () => {
    const { json: { room_code: code } } = await svc.post('/api/pair/create/');
    const room = await svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
    const page = await browser.newPage();
    page.setDefaultTimeout(0);
    await page.goto(`http://127.0.0.1:${svc.port}/sim/`);
    await page.getByText(code).waitFor();

    await page.click('#katil');
    assert.deepEqual(await room.next(), { type: 'mobile_status', status: 'joined' });

    await page.fill('#metin', '<img src=x onerror=alert(1)> Ateş 38 derece');
    await page.fill('#emin', 'derece, Ateş');
    await page.click('#gonder');
    assert.deepEqual(await room.next(), {
      type: 'transcript', text: '<img src=x onerror=alert(1)> Ateş 38 derece', uncertain_words: ['derece', 'Ateş'], llm_changed: [],
    });

    // Whatever the service reports is shown as text, never as markup.
    await svc.post('/sim/relay/', { durum: 'baglanamadi', neden: '<b id="injected">dns</b>' });
    await page.click('#ayril');
    await page.getByText('<b id="injected">dns</b>', { exact: false }).waitFor();
    assert.equal(await page.locator('#injected').count(), 0);
    assert.equal((await room.next()).status, 'left');
    await room.close();
  });
});
