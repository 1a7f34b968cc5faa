// The running shell downloading a large update package over loopback HTTPS, as the physician starts
// it with "Güncelle": the time from the package request to the last byte sent (from the feed's
// record), against `curl -o` of the same address in the same run, and the shell process's resident
// memory above its level before the press, sampled every 20 ms.
// The package is signed with a throw-away key that the release build does not trust: the shell
// downloads and hashes all of it and then refuses it, so nothing is installed.
// Runs inside bench/update-download's namespaces, where the bench authority is the trusted one.
//   node bench/update_shell.mjs PROGRAM WORK SIZE_MB
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { Desktop, waitFor, sleep } from '../tests/e2e/desktop.mjs';
import { startFeed } from '../tests/e2e/lib/release.mjs';

const run = promisify(execFile);
const [program, work, sizeArg] = process.argv.slice(2);
const size = Number(sizeArg);

const site = path.join(work, 'feed');
await fs.mkdir(site, { recursive: true });
await fs.rename(path.join(work, 'site/package.run'), path.join(site, 'package.run'));
const feed = await startFeed({ site, cert: path.join(work, 'srv.pem'), key: path.join(work, 'srv.key'),
  slices: size, pauseMs: 0 });
await fs.writeFile(path.join(site, 'latest.json'), JSON.stringify({
  version: '9.9.9', notes: '', pub_date: new Date().toISOString(),
  platforms: { 'linux-x86_64': { url: `${feed.url}/package.run`, signature: process.env.SIGNATURE } },
}));

async function curl() {
  const { stdout } = await run('curl', ['-sS', '-o', path.join(work, 'curl.out'), '-w', '%{size_download} %{time_total}',
    `${feed.url}/package.run`]);
  await fs.rm(path.join(work, 'curl.out'));
  const [bytes, seconds] = stdout.split(' ').map(Number);
  console.log(`curl (feed):  ${(bytes / 1e6).toFixed(1)} MB in ${seconds.toFixed(2)} s = ${(bytes / 1e6 / seconds).toFixed(1)} MB/s`);
}

const rss = async (pid) => Number((await fs.readFile(`/proc/${pid}/status`, 'utf8')).match(/VmRSS:\s+(\d+)/)[1]);

const desktop = await Desktop.start();
try {
  await curl();
  const { page } = desktop;
  const shell = desktop.startShell({ exe: program, env: { KALEMO_GUNCELLEME_URL: `${feed.url}/latest.json` } });
  await Promise.race([desktop.shellWindow(), shell.exited.then(() => { throw new Error(`the shell ended: ${shell.stderr}`); })]);
  await page.click(await page.waitForNode({ role: 'push button', name: 'Kaydet' }));
  const banner = await page.waitForNode({ id: 'updateBanner' }, { timeoutMs: 60000 });
  await sleep(3000);
  let before = 0;
  for (let i = 0; i < 20; i++, await sleep(50)) before = Math.max(before, await rss(shell.child.pid));

  let peak = before;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      peak = Math.max(peak, await rss(shell.child.pid).catch(() => 0));
      await sleep(20);
    }
  })();
  const entries = async () => (await feed.entries()).filter((e) => e.path === '/package.run');
  // "Güncelle" sits at the banner's right end; pressed again if the first press found the page busy.
  const [x, y, width, height] = banner.box;
  for (let press = 0; press < 3; press++) {
    await desktop.xdotool('mousemove', Math.round(x + width - 45), Math.round(y + height / 2));
    await desktop.xdotool('click', 1);
    const asked = await waitFor('the package request', async () => (await entries()).length >= 3, { timeoutMs: 10000 }).catch(() => false);
    if (asked) break;
  }
  await waitFor('the package to be sent', async () => (await entries()).filter((e) => e.kind === 'sent').length >= 2, { timeoutMs: 120000 })
    .catch(async (error) => {
      const shown = await page.screenText(banner.box, { language: 'tur+eng' });
      throw new Error(`${error.message}; the feed: ${JSON.stringify(await entries())}; the banner: ${shown}`);
    });
  await waitFor('the shell to refuse the package', async () =>
    /Güncellenemedi/.test(await page.screenText(banner.box, { language: 'tur+eng' })), { timeoutMs: 60000 });
  sampling = false;
  await sampler;
  const shellEntries = (await entries()).slice(-2);
  const seconds = (shellEntries[1].at - shellEntries[0].at) / 1000;
  const bytes = shellEntries[1].bytes;
  console.log(`shell (feed): ${(bytes / 1e6).toFixed(1)} MB in ${seconds.toFixed(2)} s = ${(bytes / 1e6 / seconds).toFixed(1)} MB/s` +
    ` (request to last byte sent); resident ${(before / 1024).toFixed(1)} MiB before the press, peak` +
    ` ${(peak / 1024).toFixed(1)} MiB (+${((peak - before) / 1024).toFixed(1)} MiB)`);
  await curl();
} finally {
  await feed.stop();
  await desktop.stop();
}
