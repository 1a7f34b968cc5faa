// A private desktop for the end-to-end tests: an Xvfb display, the real shell with its service,
// the other desktop program (text field, clipboard, key holder) and xdotool as the physician's
// keyboard. Tests run inside a private network namespace (see ./run), so the service's fixed
// port is free.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const OUT = path.resolve(ROOT, process.env.KALEMO_OUT ?? 'build/linux-debug/out');
export const BUILD = path.resolve(ROOT, process.env.KALEMO_BUILD ?? path.dirname(OUT));
export const PEER = path.join(BUILD, 'tests/e2e/kalemo_desktop_peer');
export const SERVICE = 'http://127.0.0.1:47821';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it gives a truthy value. Tests give no deadline: a busy machine may take any
// time, and a test that can never pass is ended by the runner's guard (./run); a note every half
// minute says what it waits for. Benchmarks may give one.
export async function waitFor(what, probe, timeoutMs = Infinity) {
  const started = Date.now();
  let noted = started;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    if (Date.now() - noted > 30_000) {
      noted = Date.now();
      console.error(`still waiting for ${what} (${Math.round((noted - started) / 1000)} s)`);
    }
    await sleep(50);
  }
}

// A long-running child whose output is collected; `stop()` ends it and waits.
function track(child) {
  const proc = { child, stdout: '', stderr: '', exit: null };
  child.stdout?.on('data', (d) => { proc.stdout += d; });
  child.stderr?.on('data', (d) => { proc.stderr += d; });
  proc.exited = new Promise((resolve) => child.on('exit', (code, signal) => { proc.exit = { code, signal }; resolve(proc.exit); }));
  proc.stop = async () => {
    if (!proc.exit) child.kill('SIGKILL');
    return proc.exited;
  };
  return proc;
}

// An Xvfb server and its display number. It never resets: a server that resets when its last
// client leaves refuses a client that connects meanwhile, and the tests' short-lived clients
// (xdotool) leave all the time. Ended with SIGTERM, so that it removes its lock and socket files,
// which other servers on this machine would otherwise find.
async function startXvfb(screen) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const server = track(xvfb);
  server.stop = async () => {
    if (!server.exit) xvfb.kill('SIGTERM');
    return server.exited;
  };
  server.number = await new Promise((resolve, reject) => {
    let text = '';
    xvfb.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    xvfb.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  return server;
}

export class Desktop {
  // `screen`: the one monitor's size, "WIDTHxHEIGHT".
  static async start({ screen = '1280x1024' } = {}) {
    const desktop = new Desktop();
    desktop.home = await fs.mkdtemp(path.join(os.tmpdir(), 'kalemo-e2e-'));
    desktop.runtimeDir = path.join(desktop.home, 'run');
    await fs.mkdir(desktop.runtimeDir, { mode: 0o700 });
    desktop.xvfb = await startXvfb(screen);
    desktop.display = `:${desktop.xvfb.number}`;
    desktop.children = [];
    // A session bus of our own: the accessibility bus starts on it, so the tests can read the
    // page as a screen reader does (see lib/page.mjs).
    // Its own process group, because the accessibility bus it starts outlives it otherwise.
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
      env: { ...process.env, DISPLAY: desktop.display, HOME: desktop.home },
      stdio: ['ignore', 'pipe', 'ignore'], detached: true,
    });
    desktop.bus = track(bus);
    desktop.busAddress = await waitFor('the session bus', () => desktop.bus.stdout.trim() || desktop.bus.exit);
    if (desktop.bus.exit) throw new Error('dbus-daemon did not start');
    return desktop;
  }

  get env() {
    return {
      ...process.env,
      DISPLAY: this.display,
      HOME: this.home,
      XDG_DATA_HOME: path.join(this.home, 'data'),
      XDG_CONFIG_HOME: path.join(this.home, 'config'),
      XDG_CACHE_HOME: path.join(this.home, 'cache'),
      // The program's one-per-user lock lives here: each test desktop is a user of its own.
      XDG_RUNTIME_DIR: this.runtimeDir,
      DBUS_SESSION_BUS_ADDRESS: this.busAddress,
      // Whole stacks, so that leaks are told apart by the library that made them (GLib and
      // D-Bus are built without frame pointers).
      LSAN_OPTIONS: `suppressions=${path.join(ROOT, 'tests/e2e/support/lsan.supp')}:print_suppressions=0:fast_unwind_on_malloc=0`,
      GDK_BACKEND: 'x11',
      // The shell hands its environment to the service: this turns on the controls under /sim/.
      KALEMO_SIMULASYON: '1',
    };
  }

  // The shell from `exe` (default: the build's), with its standard error collected.
  // `unset` names variables of the desktop's environment the shell does not get.
  startShell({ exe = path.join(OUT, 'kalemo-desktop'), env = {}, unset = [] } = {}) {
    const environment = { ...this.env, ...env };
    for (const name of unset) delete environment[name];
    const shell = track(spawn(exe, [], { env: environment, stdio: ['ignore', 'pipe', 'pipe'] }));
    this.children.push(shell);
    this.shell = shell;
    return shell;
  }

  // The other desktop program in one of its modes; resolves once it reports "ready".
  async peer(...args) {
    const peer = track(spawn(PEER, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] }));
    this.children.push(peer);
    await waitFor(`${args[0]} to be ready`, () => peer.stdout.includes('ready') || peer.exit);
    if (peer.exit) throw new Error(`desktop peer ${args[0]} ended: ${peer.stderr}`);
    peer.window = peer.stdout.match(/ready (\d+)/)?.[1];
    return peer;
  }

  // A real program on this desktop (a browser, a clipboard manager), ended with the desktop.
  launch(command, args = [], env = {}) {
    const child = track(spawn(command, args, { env: { ...this.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] }));
    this.children.push(child);
    return child;
  }

  async peerOutput(...args) {
    try {
      const { stdout } = await run(PEER, args, { env: this.env });
      return stdout;
    } catch {
      return null;
    }
  }

  xdotool(...args) {
    return run('xdotool', args.map(String), { env: this.env }).then((r) => r.stdout.trim());
  }

  // The window of the shell started last; a shell that ends first fails the wait with what it said.
  async shellWindow() {
    return waitFor('the window "Kalemo"', () => {
      if (this.shell?.exit) throw new Error(`the shell ended (${JSON.stringify(this.shell.exit)}): ${this.shell.stderr}`);
      return this.xdotool('search', '--name', '^Kalemo$').then((w) => w.split('\n')[0], () => null);
    });
  }

  async focus(window) {
    await this.xdotool('windowfocus', '--sync', window);
  }

  // Asks the window to close, as the system's close command does.
  async close(window) {
    await run(PEER, ['close-window', String(window)], { env: this.env });
  }

  async stop() {
    for (const child of this.children.reverse()) await child.stop();
    try { process.kill(-this.bus.child.pid, 'SIGKILL'); } catch { /* already gone */ }
    await this.bus.exited;
    // Whatever else ran on this desktop (a version an installer started, a service whose shell
    // was killed, the web view's helpers) ends with it, so that no later test finds the service's
    // port taken or a folder still being written.
    await endProcessesWithHome(this.home);
    await this.xvfb.stop();
    // The web view's helper processes may still be writing their caches for a moment.
    await fs.rm(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

// The running (not ended) children of `parentPid` that are the service, with their environment.
export async function servicesOf(parentPid) {
  const found = [];
  for (const entry of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await fs.readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) !== parentPid || fields[0] === 'Z') continue;
    const exe = await fs.readlink(`/proc/${entry}/exe`).catch(() => '');
    if (!exe.endsWith('/kalemo-backend')) continue;
    const environ = await fs.readFile(`/proc/${entry}/environ`, 'utf8').catch(() => '');
    const env = Object.fromEntries(environ.split('\0').filter(Boolean).map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
    found.push({ pid: Number(entry), env });
  }
  return found;
}

// Ends every process of this user whose environment has HOME=`home`, and waits until none is left.
async function endProcessesWithHome(home) {
  const wanted = `HOME=${home}`;
  const running = async () => {
    const found = [];
    for (const entry of await fs.readdir('/proc')) {
      if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
      const environ = await fs.readFile(`/proc/${entry}/environ`, 'utf8').catch(() => '');
      if (environ.split('\0').includes(wanted) && await isRunning(entry)) found.push(Number(entry));
    }
    return found;
  };
  await waitFor(`the processes of ${home} to end`, async () => {
    const left = await running();
    for (const pid of left) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    return left.length === 0;
  });
}

export function isRunning(pid) {
  return fs.readFile(`/proc/${pid}/stat`, 'utf8').then((stat) => !/\) Z /.test(stat), () => false);
}

export async function serviceAnswers() {
  try {
    const res = await fetch(`${SERVICE}/sim/state/`);
    return res.ok ? res.json() : null;
  } catch {
    return null;
  }
}

// Waits until the page has its room and the room's socket is connected.
export function waitForRoom() {
  return waitFor('the page in a room', async () => {
    const state = await serviceAnswers();
    return state?.room_code && state.clients > 0;
  });
}

// A phone dictation, sent into the page's room through the service's simulation controls.
export async function phoneDictation(text, uncertainWords = [], changedWords = []) {
  const sent = await fetch(`${SERVICE}/sim/transcript/`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, uncertain_words: uncertainWords, llm_changed: changedWords }),
  });
  if (sent.status !== 200) throw new Error(`the dictation was refused: ${sent.status} ${await sent.text()}`);
}
