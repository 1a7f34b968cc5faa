// The running processes of this machine as /proc shows them (Linux only). Zombies are left out: a
// process that has ended but not been reaped runs no more. The lists are read synchronously, so
// that a benchmark's tight loop and a test's poll use the same one.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';

const read = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'utf8');
  } catch {
    return null;
  }
};

// One process: its id, parent and name from `stat`; what else /proc holds is read when asked for,
// and reads as empty once the process is gone.
class RunningProcess {
  constructor(pid, name, ppid) {
    this.pid = pid;
    this.name = name;
    this.ppid = ppid;
  }

  exe() {
    try {
      return readlinkSync(`/proc/${this.pid}/exe`);
    } catch {
      return '';
    }
  }

  cmdline() {
    return (read(this.pid, 'cmdline') ?? '').split('\0').filter(Boolean);
  }

  environ() {
    const entries = (read(this.pid, 'environ') ?? '').split('\0').filter(Boolean);
    return Object.fromEntries(entries.map((e) => [e.slice(0, e.indexOf('=')), e.slice(e.indexOf('=') + 1)]));
  }

  // Any other file of the process (`status`, `wchan`, `smaps_rollup`), or '' once it is gone.
  file(name) {
    return read(this.pid, name) ?? '';
  }
}

function parseStat(pid, stat) {
  if (!stat) return null;
  const close = stat.lastIndexOf(')');
  const [state, ppid] = stat.slice(close + 2).split(' ');
  if (state === 'Z' || state === 'X') return null;
  return new RunningProcess(Number(pid), stat.slice(stat.indexOf('(') + 1, close), Number(ppid));
}

export function processes() {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const proc = parseStat(entry, read(entry, 'stat'));
    if (proc) found.push(proc);
  }
  return found;
}

export function processById(pid) {
  return parseStat(pid, read(pid, 'stat'));
}

export const isRunning = (pid) => processById(pid) !== null;

// The running processes below `pid`, children before grandchildren.
export function descendantsOf(pid) {
  const all = processes();
  const found = [];
  for (let parents = new Set([pid]); parents.size;) {
    const children = all.filter((p) => parents.has(p.ppid));
    found.push(...children);
    parents = new Set(children.map((p) => p.pid));
  }
  return found;
}
