// A second account on the same computer, as on terminal servers and shared clinic PCs: created once
// (the tests run as root), and programs started under it.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
export const OTHER_ACCOUNT = 'kalemo-baska';

// The account's ids, made when it is missing; nothing when this process cannot make accounts.
export async function otherAccount() {
  if (process.getuid() !== 0) return null;
  const ids = async () => ({
    uid: Number((await run('id', ['-u', OTHER_ACCOUNT])).stdout),
    gid: Number((await run('id', ['-g', OTHER_ACCOUNT])).stdout),
  });
  try {
    return await ids();
  } catch {
    await run('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', OTHER_ACCOUNT]);
    return ids();
  }
}

// `program` with `args` run as the account (in `cwd` when given), with its output collected.
export function runAs(account, program, args, { cwd } = {}) {
  const child = spawn('setpriv', ['--reuid', String(account.uid), '--regid', String(account.gid), '--clear-groups',
    program, ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const result = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (d) => { result.stdout += d; });
  child.stderr.on('data', (d) => { result.stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  // Ends it and waits, as the desktop does with its own children.
  result.stop = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    return exited;
  };
  return result;
}
