// A private desktop for the end-to-end tests: an Xvfb display, the real shell with its service,
// the other desktop program (an HBYS field, the clipboard's other owners, a key holder), the page
// as a screen reader reads it (`page`) and the physician's keyboard and pointer (`physician`).
// Tests run inside a private network namespace (see ./run), so the service's fixed port is free.
import { spawn, execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { fileURLToPath } from 'node:url';

import { waitFor, sleep } from '../lib/poll.mjs';
import { processes, isRunning as running } from '../lib/processes.mjs';
import { startXvfb } from '../lib/xvfb.mjs';
import { pageReader } from './lib/page.mjs';
import { physicianOn } from './lib/physician.mjs';

export { waitFor, sleep };
// Kept a promise, as the tests have awaited it.
export const isRunning = async (pid) => running(pid);

const run = promisify(execFile);
export const ROOT = fileURLToPath(new URL('../../', import.meta.url));
export const OUT = path.resolve(ROOT, process.env.KALEMO_OUT ?? 'build/linux-debug/out');
export const BUILD = path.resolve(ROOT, process.env.KALEMO_BUILD ?? path.dirname(OUT));
export const PEER = path.join(BUILD, 'tests/e2e/kalemo_desktop_peer');
export const SERVICE = 'http://127.0.0.1:47821';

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

export class Desktop {
  // `screen`: the one monitor's size, "WIDTHxHEIGHT".
  static async start({ screen = '1280x1024' } = {}) {
    const desktop = new Desktop();
    desktop.home = await fs.mkdtemp(path.join(os.tmpdir(), 'kalemo-e2e-'));
    desktop.runtimeDir = path.join(desktop.home, 'run');
    await fs.mkdir(desktop.runtimeDir, { mode: 0o700 });
    desktop.xvfb = await startXvfb({ screen: `${screen}x24` });
    desktop.display = desktop.xvfb.display;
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
    // What the physician sees of the program, and the physician's hands.
    desktop.page = pageReader(desktop);
    desktop.physician = physicianOn(desktop);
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

  // The program started as the physician finds it ready: its window up, the first-run questions
  // answered with their defaults (`firstRun: false` leaves them open) and the page in its room with
  // its socket connected (`room: false` does not wait for it). `exe`, `env` and `unset` are
  // startShell's.
  async startKalemo({ firstRun = true, room = true, ...shellOptions } = {}) {
    const shell = this.startShell(shellOptions);
    const window = await this.shellWindow();
    if (firstRun) await this.page.answerFirstRun();
    if (room) await waitForRoom();
    return { shell, window, page: this.page };
  }

  // An HBYS text field: the other desktop program's window, which writes what it holds to a file.
  // `readsAfterMs`: a busy HBYS that reads the clipboard that long after Ctrl+V; `neverReads`: one
  // that never reads it; `secondConnection`: one that reads through a second X connection of its
  // own, as Wine does. Resolves once the field is on the screen.
  async hbysField({ readsAfterMs, neverReads = false, secondConnection = false } = {}) {
    const modes = [
      ...(readsAfterMs !== undefined ? [String(readsAfterMs)] : []),
      ...(neverReads ? ['never'] : []),
      ...(secondConnection ? ['second-connection'] : []),
    ];
    if (modes.length > 1) throw new Error(`an HBYS field has one way of reading: ${modes.join(', ')}`);
    this.fields = (this.fields ?? 0) + 1;
    const file = path.join(this.home, `hbys-${this.fields}.txt`);
    const peer = await this.peer('textfield', file, ...modes);
    return {
      window: peer.window,
      file,
      // What the field holds now ('' before anything has arrived).
      text: () => fs.readFile(file, 'utf8').catch(() => ''),
      // What the field's program has said: each Control press and clipboard read, with its time.
      output: () => peer.stdout,
      close: () => peer.stop(),
    };
  }

  // The desktop's clipboard as other programs see it. `set` leaves a program owning the text (with
  // the password managers' "secret" hint when asked), as a copy in another program does; `get`
  // reads it (or one of its targets) and gives null when nobody offers it.
  get clipboard() {
    return {
      set: (text, { secret = false } = {}) => this.peer(secret ? 'clipboard-set-secret' : 'clipboard-set', text),
      get: (target) => this.peerOutput('clipboard-get', ...(target ? [target] : [])),
      targets: () => this.peerOutput('clipboard-targets'),
    };
  }

  // A clipboard manager that keeps the text of a program that ends; its standard output says what it saved.
  clipboardManager() {
    return this.peer('clipboard-manager');
  }

  // The session's focus follows the pointer from now on, as some window managers have it.
  focusFollowsPointer() {
    return this.peerOutput('focus-pointer-root');
  }

  // Another program holding a global key (as a screen recorder may hold F8).
  grabKey(key) {
    return this.peer('grab-key', key);
  }

  // The other desktop program in one of its modes; resolves once it reports "ready". The named
  // helpers above are the tests' way to it.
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

// The running children of `parentPid` that are the service, with their environment.
export async function servicesOf(parentPid) {
  return processes().filter((p) => p.ppid === parentPid && p.exe().endsWith('/kalemo-backend'))
    .map((p) => ({ pid: p.pid, env: p.environ() }));
}

// Ends every process of this user whose environment has HOME=`home`, and waits until none is left.
async function endProcessesWithHome(home) {
  await waitFor(`the processes of ${home} to end`, () => {
    const left = processes().filter((p) => p.pid !== process.pid && p.environ().HOME === home);
    for (const { pid } of left) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    return left.length === 0;
  });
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
