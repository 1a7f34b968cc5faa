#!/usr/bin/env node
// Takes docs/screenshot.png: the page at 440 × 780 as it starts, with a service that has a room
// ready and its speech model loaded.
import path from 'node:path';
import { startBrowser, ROOT } from '../tests/page/harness.mjs';

const out = path.join(ROOT, process.argv[2] || 'docs/screenshot.png');
const h = await startBrowser();
try {
  const p = await h.page({ after() {} });
  p.service
    .json('POST', '/api/pair/create/', { room_code: 'K7P3QD', qr_payload: 'https://kalemo.com.tr/e/K7P3QD#k=ZxR2c0bQ9yLhT1mWv8nA' })
    .json('GET', '/api/status/', { model: { status: 'ready' }, relay: { durum: 'bagli' }, gpu: { kart: false } })
    .json('GET', '/api/settings/', { pilot: '', paylasim: true, onay_soruldu: true })
    .socket('/ws/room/**')
    .down();
  await p.load();
  await p.clock.runFor(100);
  await p.settle();
  await p.page.screenshot({ path: out, animations: 'disabled' });
  console.log('screenshot written to ' + path.relative(ROOT, out));
} finally {
  await h.close();
}
