// Self-update end to end: a release made by the release script and signed with the build's test
// key is served over HTTPS by a local feed whose authority is trusted only inside the shell's own
// mount namespace. The running shell finds it, the page offers it, "Güncelle" downloads it with
// progress, the package is verified, the service stopped and the installer started, and the new
// version comes up; a tampered package is refused and the service keeps running.
import { test, before, after, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

import { Desktop, OUT, waitFor, sleep, servicesOf, isRunning, serviceAnswers } from './desktop.mjs';
import { testAuthority, makeRelease, startFeed, trustingOnly, processesOf, commandLinesWith } from './lib/release.mjs';

const VERSION = '99.0.0';
// The name the shell gives the downloaded package.
const PACKAGE_ON_DISK = 'kalemo-setup.run';

let work;
let tls;
let feed;
let stalled;
let release;
let launcher;

before(async () => {
  work = await fs.mkdtemp(path.join(os.tmpdir(), 'kalemo-e2e-update-'));
  tls = await testAuthority(path.join(work, 'tls'));
  const site = path.join(work, 'site');
  feed = await startFeed({ site, cert: tls.cert, key: tls.key });
  // The running build is the older one; its own output folder is released as the new version.
  release = await makeRelease({ program: OUT, out: path.join(site, 'good'), baseUrl: `${feed.url}/good`, version: VERSION });
  const tampered = await fs.readFile(path.join(site, 'good', release.name));
  tampered[tampered.length - 100] ^= 0x01;
  await fs.mkdir(path.join(site, 'bad'));
  await fs.writeFile(path.join(site, 'bad', release.name), tampered);
  const manifest = structuredClone(release.manifest);
  for (const entry of Object.values(manifest.platforms)) entry.url = entry.url.replace('/good/', '/bad/');
  await fs.writeFile(path.join(site, 'bad', 'latest.json'), JSON.stringify(manifest));
  launcher = await trustingOnly({ ca: tls.ca, program: path.join(OUT, 'kalemo-desktop'), file: path.join(work, 'kalemo') });
  // The same site from a feed that sends the package's first slice and then nothing for ten minutes.
  stalled = await startFeed({ site, cert: tls.cert, key: tls.key, slices: 40, pauseMs: 600000 });
  // Its release names the package on that feed itself.
  const fromStalled = structuredClone(release.manifest);
  for (const entry of Object.values(fromStalled.platforms)) entry.url = entry.url.replace(feed.url, stalled.url);
  await fs.mkdir(path.join(site, 'stalled'));
  await fs.writeFile(path.join(site, 'stalled', 'latest.json'), JSON.stringify(fromStalled));
});

after(async () => {
  await feed?.stop();
  await stalled?.stop();
  await fs.rm(work, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
});

let desktop;
let page;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ page } = desktop);
});
afterEach(async () => { await desktop.stop(); });

// The shell pointed at one feed, the first-run questions answered, its service running, and the
// update banner once the page's check has found the release.
async function startAndWaitForOffer(feedPath, from = feed) {
  const { shell } = await desktop.startKalemo({ exe: launcher, env: { KALEMO_GUNCELLEME_URL: `${from.url}${feedPath}` },
    room: false });
  const [service] = await waitFor('the service', () => servicesOf(shell.child.pid).then((s) => s.length && s));
  const banner = await page.waitForNode({ id: 'updateBanner' });
  const offer = await waitFor('the offer to be read out', async () => {
    const shown = await readBanner();
    return shown.includes(VERSION) && shown;
  });
  assert.match(offer, new RegExp(`Yeni sürüm hazır: Kalemo ${VERSION.replaceAll('.', '\\.')}`));
  return { shell, service, banner };
}

// "Güncelle" inside the banner: its own node when the tree has it, else the banner's right end,
// where the button sits.
async function pressUpdate(banner) {
  const [button] = (await page.find({ role: 'push button', name: 'Güncelle' })).filter((n) => n.box?.[2] > 0);
  if (button) return desktop.physician.click(button);
  const [x, y, width, height] = banner.box;
  await desktop.xdotool('mousemove', Math.round(x + width - 45), Math.round(y + height / 2));
  await desktop.xdotool('click', 1);
}

// The update banner as a screen reader hears it: its line in the page's banner live region, and the
// banner's own text when the accessibility tree has it.
async function readBanner() {
  const heard = [await page.textOf('liveBanner'), await page.textOf('updateText')];
  return heard.filter(Boolean).join(' | ');
}

// What the banner shows, read until `done()` holds; every distinct reading in order, each also
// given to `onReading`.
async function bannerTexts(done, onReading = async () => {}) {
  const seen = [];
  while (!(await done())) {
    const shown = await readBanner().catch(() => '');
    if (shown && seen.at(-1) !== shown) seen.push(shown);
    if (shown) await onReading(shown);
  }
  return seen;
}

test('a newer signed release is offered, downloaded with progress, verified and installed; the new version starts', async () => {
  const { shell, service, banner } = await startAndWaitForOffer('/good/latest.json');
  const installed = path.join(desktop.home, 'data/kalemo');
  const installedShell = path.join(installed, 'kalemo-desktop');
  let watching = true;
  try {
    // The installer's command line, and whether the old service still ran when it was seen.
    const installers = [];
    const watcher = (async () => {
      while (watching) {
        for (const line of await commandLinesWith(PACKAGE_ON_DISK)) {
          installers.push({ line, serviceRan: await isRunning(service.pid) });
        }
        await sleep(50);
      }
    })();

    // The package stops twice on the way. A stop ends once a reading begun while the feed was
    // already held there shows a percentage other than the one that ended the stop before, so each
    // stop is seen on the screen however slowly it is read.
    feed.holdNextPackage([0.3, 0.6]);
    await pressUpdate(banner);
    let lastReleasedBy = null;
    let heldBeforeReading = null;
    const seen = await bannerTexts(async () => {
      heldBeforeReading = feed.heldNow();
      return shell.exit;
    }, async (shown) => {
      const percent = shown.match(/İndiriliyor\.\.\. %([1-9]\d*)/)?.[1];
      if (heldBeforeReading && percent && percent !== lastReleasedBy) {
        lastReleasedBy = percent;
        heldBeforeReading.letGo();
        heldBeforeReading = null;
      }
    });
    const exit = await shell.exited;
    await waitFor('the installer to finish', () => shell.stdout.includes('kalemo-setup: Kalemo yeniden baslatildi'))
      .catch((error) => { throw new Error(`${error.message}; the shell said: ${shell.stdout}${shell.stderr}`); });
    watching = false;
    await watcher;

    assert.deepEqual(exit, { code: 0, signal: null }, shell.stderr);
    const percents = new Set(seen.flatMap((s) => [...s.matchAll(/İndiriliyor\.\.\. %(\d{1,3})\b/g)])
      .map((m) => Number(m[1])).filter((p) => p > 0 && p < 100));
    assert.ok(percents.size >= 2, `download percentages shown: ${JSON.stringify(seen)}`);

    const requests = (await feed.entries()).filter((e) => e.kind === 'request');
    assert.deepEqual(requests.map((r) => [r.path, r.accept]), [
      ['/good/latest.json', 'application/json'],
      [`/good/${release.name}`, 'application/octet-stream'],
    ]);

    const installer = installers.find((i) => i.line.map((a) => path.basename(a)).join(' ') ===
      `sh ${PACKAGE_ON_DISK} --quiet -- --passive --relaunch`);
    assert.ok(installer, `the installer was seen running: ${JSON.stringify(installers.map((i) => i.line))}`);
    assert.ok(installers.every((i) => !i.serviceRan), 'the service was stopped before the installer ran');
    await waitFor('the downloaded package to be removed', () => fs.stat(path.dirname(installer.line[1])).then(() => false, () => true));
    assert.match(shell.stdout, new RegExp(`kalemo-setup: Kalemo ${VERSION.replaceAll('.', '\\.')} kuruldu`));

    // The new version: started from where the installer put it, with its window and its service.
    const [started] = await waitFor('the new version to start', () => processesOf(installedShell).then((p) => p.length && p));
    await waitFor('the new version\'s window', () => desktop.xdotool('search', '--pid', started, '--name', '^Kalemo$').catch(() => null));
    await waitFor('the new version\'s service', () => servicesOf(started).then((s) => s.length && s));
  } finally {
    // The new version and its service end with the desktop (afterEach).
    watching = false;
  }
});

test('a tampered package is refused and the service keeps running', async () => {
  const { shell, service, banner } = await startAndWaitForOffer('/bad/latest.json');
  await pressUpdate(banner);
  // The physician reads the failure in Turkish; the verifier's own words go to the console.
  const failure = 'Güncellenemedi: Güncelleme paketi indirilemedi ya da imzası doğrulanamadı.';
  const seen = [];
  await waitFor(`the banner to show ${JSON.stringify(failure)}`, async () => {
    const shown = await readBanner();
    if (seen.at(-1) !== shown) seen.push(shown);
    return shown.includes(failure);
  }).catch((error) => { throw new Error(`${error.message}; the banner showed: ${JSON.stringify(seen)}`); });

  assert.equal(shell.exit, null, 'the shell runs on');
  assert.ok(await isRunning(service.pid), 'the service was not stopped');
  assert.ok(await serviceAnswers(), 'the service answers');
  assert.equal(await fs.stat(path.join(desktop.home, 'data/kalemo')).catch(() => null), null, 'nothing was installed');
  const requests = (await feed.entries()).filter((e) => e.kind === 'request' && e.path.startsWith('/bad/'));
  assert.deepEqual(requests.map((r) => r.path), ['/bad/latest.json', `/bad/${release.name}`]);
});

test('a feed that stops sending ends the download in a failure, and "Güncelle" tries again', async () => {
  const { shell, service, banner } = await startAndWaitForOffer('/stalled/latest.json', stalled);
  await pressUpdate(banner);
  const seen = [];
  await waitFor('the banner to show the failure', async () => {
    const shown = await readBanner(banner);
    if (seen.at(-1) !== shown) seen.push(shown);
    return shown.includes('Güncellenemedi: Güncelleme paketi indirilemedi');
  });
  assert.equal(shell.exit, null, 'the shell runs on');
  assert.ok(await isRunning(service.pid), 'the service was not stopped');

  // Pressed again: the release is found again and its download starts over.
  const packageRequests = async () => (await stalled.entries())
    .filter((e) => e.kind === 'request' && e.path === `/good/${release.name}`).length;
  assert.equal(await packageRequests(), 1);
  await pressUpdate(banner);
  await waitFor('a second download', async () => (await packageRequests()) === 2);
});

test('closing the window during a download ends the program cleanly', async () => {
  const { shell, service, banner } = await startAndWaitForOffer('/stalled/latest.json', stalled);
  await pressUpdate(banner);
  await waitFor('the download to start', async () => (await stalled.entries())
    .some((e) => e.kind === 'request' && e.path === `/good/${release.name}`));
  await desktop.close(await desktop.shellWindow());
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  assert.doesNotMatch(shell.stderr, /AddressSanitizer|LeakSanitizer|runtime error/);
  await waitFor('the service to be gone', async () => !(await isRunning(service.pid)));
});
