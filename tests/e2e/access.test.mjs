// What a screen reader hears of the running program, read from its accessibility tree (AT-SPI)
// as the page changes: the connection pill, a new reminder, a banner and a toast.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, SERVICE, waitFor } from './desktop.mjs';

let desktop;
beforeEach(async () => { desktop = await Desktop.start(); });
afterEach(async () => { await desktop.stop(); });

// The stand-in service's simulation controls: the phone, the relay server.
async function simulate(path, body) {
  const res = await fetch(`${SERVICE}/sim/${path}/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  assert.equal(res.status, 200, await res.text());
}

test('a screen reader hears the connection change, a new reminder, a network banner and a toast', async () => {
  const { page, shell, window } = await desktop.startKalemo();
  await page.waitForLive(['connStatus'], /^Hazır$/);

  await simulate('phone', { joined: true });
  await page.waitForLive(['connStatus'], 'Hazır · Telefon bağlı');

  await simulate('transcript', { text: 'Hasta göğüs ağrısı tarifliyor.', uncertain_words: [], llm_changed: [] });
  await page.waitForLive(['liveReminder'],
    'Hatırlatma: Göğüs ağrısı geçti - EKG ve troponin istenmesi (henüz istenmediyse) düşünülebilir.');

  await simulate('relay', { durum: 'baglanamadi', neden: 'dns', detay: 'getaddrinfo failed' });
  await page.waitForBanner(/Sunucu adresi bulunamıyor\. relay\.kalemo\.com\.tr adresi bu ağda çözülemiyor/);
  await simulate('relay', { durum: 'bagli' });
  await waitFor('the banner to go quiet', async () => (await page.textOf('liveBanner')) === '');

  // F8 with the program's own window in front: a polite notice, not a failure.
  await desktop.physician.switchTo(window);
  await desktop.physician.press('F8');
  await page.waitForLive(['liveToast'], "HBYS'de ilgili alanı tıklayıp F8'e basın");
  assert.equal(shell.exit, null, shell.stderr);
});
