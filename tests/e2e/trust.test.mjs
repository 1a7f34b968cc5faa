// Trusting and keeping the service, end to end: one program per user, a service port held by
// another program, a service killed from outside, and the program in a Wayland session.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import { Desktop, PEER, waitFor, sleep, servicesOf, isRunning, waitForRoom } from './desktop.mjs';
import { startProbe } from './lib/probe.mjs';

let desktop;
beforeEach(async () => { desktop = await Desktop.start(); });
afterEach(async () => { await desktop.stop(); });

test('a second start brings the first window forward and ends with status 0', async () => {
  const { shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  await waitFor('the service', () => servicesOf(shell.child.pid).then((s) => s.length && s));
  const hbys = await desktop.hbysField();
  await desktop.physician.switchTo(hbys);

  const second = desktop.startShell();
  assert.deepEqual(await second.exited, { code: 0, signal: null }, second.stderr);
  await waitFor('the first window to take the focus', async () => (await desktop.xdotool('getwindowfocus')) === window);
  assert.equal(shell.exit, null, shell.stderr);
  assert.equal((await desktop.xdotool('search', '--name', '^Kalemo$')).split('\n').length, 1);
  assert.equal((await servicesOf(second.child.pid)).length, 0);

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
});

test('another program on the service port: the page says so and sends it nothing', async () => {
  const probe = await startProbe();
  const { page, shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  await waitFor('the line', () => shell.stderr.includes('Kalemo backend baslatilmadi: 127.0.0.1:47821 baska bir programin elinde\n'));
  const banner = await page.waitForNode({ id: 'portBanner' });
  await page.waitForScreenText(banner.box, /başka bir program/);
  // Nothing to wait for: a time in which every loop of the page would have asked several times.
  await sleep(8000);
  assert.deepEqual(probe.requests, []);
  assert.deepEqual(await servicesOf(shell.child.pid), []);

  // The other program leaves: our service takes the port and the page pairs with it.
  await probe.close();
  await waitFor('our service', () => servicesOf(shell.child.pid).then((s) => s.length && s));
  await waitForRoom();
  assert.deepEqual(probe.requests, []);

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
});

test('a service killed from outside is started again and the page pairs a new room', async () => {
  const { shell, window } = await desktop.startKalemo({ firstRun: false, room: false });
  const [first] = await waitFor('the service', () => servicesOf(shell.child.pid).then((s) => s.length && s));
  await waitForRoom();

  process.kill(first.pid, 'SIGKILL');
  await waitFor('the restart line', () => /^Kalemo backend kapandi \(cikis durumu 137\), 1 sn sonra yeniden baslatiliyor$/m.test(shell.stderr));
  const [second] = await waitFor('a new service', () => servicesOf(shell.child.pid)
    .then((s) => s.length && s[0].pid !== first.pid && s));
  assert.equal(second.env.KALEMO_PARENT_PID, String(shell.child.pid));
  // The new service knew no room: the page asked it for one and is connected to it.
  await waitForRoom();
  assert.equal(shell.stderr.match(/kapandi/g).length, 1, shell.stderr);

  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  await waitFor('the service to be gone', async () => !(await isRunning(second.pid)));
});

test('in a Wayland session the program runs through XWayland, and says its keys are not global', async () => {
  // A headless compositor with XWayland, in place of the X server of the other tests.
  const runtime = desktop.runtimeDir;
  // XWayland's socket folder, made by any X server that ran here before; not always there.
  await fs.mkdir('/tmp/.X11-unix', { recursive: true, mode: 0o1777 });
  const weston = spawn('weston', ['--backend=headless-backend.so', '--xwayland', '--socket=wayland-kalemo', '--idle-time=0'], {
    env: { ...process.env, XDG_RUNTIME_DIR: runtime }, stdio: ['ignore', 'ignore', 'pipe'],
  });
  let westonLog = '';
  weston.stderr.on('data', (d) => { westonLog += d; });
  try {
    const display = await waitFor('XWayland', () => westonLog.match(/xserver listening on display (:\d+)/)?.[1] ||
      (weston.exitCode !== null && 'ended'));
    assert.notEqual(display, 'ended', westonLog);
    const shell = desktop.startShell({ env: { WAYLAND_DISPLAY: 'wayland-kalemo', DISPLAY: display }, unset: ['GDK_BACKEND'] });
    await waitFor('the F8 notice', () => /^F8 kisayolu alinamadi: Wayland oturumunda/m.test(shell.stderr) || shell.exit);
    assert.equal(shell.exit, null, shell.stderr);
    await waitFor('the service', () => servicesOf(shell.child.pid).then((s) => s.length && s));
    const window = await waitFor('the window', () => spawnText('xdotool', ['search', '--name', '^Kalemo$'], { ...desktop.env, DISPLAY: display }));
    await spawnText(PEER, ['close-window', window.split('\n')[0]], { ...desktop.env, DISPLAY: display });
    assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
    assert.doesNotMatch(shell.stderr, /AddressSanitizer|runtime error|CRITICAL/);
  } finally {
    weston.kill();
  }
});

function spawnText(program, args, env) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('exit', (code) => resolve(code === 0 ? out.trim() : null));
    child.on('error', () => resolve(null));
  });
}
