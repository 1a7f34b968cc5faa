#!/usr/bin/env node
// Takes the screenshots in docs/access/: the window in a Windows high-contrast theme (dark and
// light), and on displays scaled to 125, 150 and 200 %, each with a note holding every kind of
// highlight, a template field selected, a reminder, a banner and a toast.
import fs from 'node:fs/promises';
import path from 'node:path';
import { startBrowser, ROOT } from '../tests/page/harness.mjs';

const out = path.join(ROOT, process.argv[2] || 'docs/access');
await fs.mkdir(out, { recursive: true });
const h = await startBrowser();

async function busyWindow(deviceScaleFactor) {
  const p = await h.page({ after() {} }, { deviceScaleFactor });
  p.service
    .json('POST', '/api/pair/create/', { room_code: 'K7P3QD', qr_payload: 'https://kalemo.com.tr/e/K7P3QD#k=ZxR2c0bQ9yLhT1mWv8nA' })
    .json('GET', '/api/status/', {
      model: { status: 'ready' },
      relay: { durum: 'baglanamadi', neden: 'dns' },
      gpu: { kart: false },
    })
    .json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true })
    .socket('/ws/room/**', (ws) => ws.send({ type: 'mobile_status', status: 'joined' }))
    .down();
  await p.load();
  await p.clock.runFor(100);
  await p.settle();
  await p.eval(`
    appendTranscript('Hasta göğüs ağrısı tarifliyor, ateşi yok.', ['ateşi'], ['göğüs'], 'Telefon');
    el.transcriptText.lastElementChild.classList.add('aktarildi');
    el.transcriptText.insertAdjacentHTML('beforeend',
      '<div class="transcript-block" data-sablon="1" data-meta="09:42 · Şablon: Göğüs ağrısı">TA <span class="ph">[ta]</span> nabız <span class="ph">[nabız]</span></div>');
    el.transcriptText.focus();
    el.transcriptText.querySelector('.ph').click();
    showToast('Alanı F9 ile dikte edin ya da yazın; Tab ile sonraki alana geçin');
  `);
  await p.finishAnimations();
  return p;
}

try {
  for (const [name, scheme] of [['high-contrast-dark', 'dark'], ['high-contrast-light', 'light']]) {
    const p = await busyWindow(1);
    await p.page.emulateMedia({ forcedColors: 'active', colorScheme: scheme });
    await p.page.screenshot({ path: path.join(out, name + '.png'), animations: 'disabled' });
  }
  for (const scale of [1.25, 1.5, 2]) {
    const p = await busyWindow(scale);
    await p.page.emulateMedia({ forcedColors: 'none' });
    await p.page.screenshot({ path: path.join(out, `scale-${scale * 100}.png`), animations: 'disabled' });
  }
  console.log('screenshots written to ' + path.relative(ROOT, out));
} finally {
  await h.close();
}
