// A private X display: Xvfb on a number it picks itself (-displayfd). It never resets: a server
// that resets when its last client leaves refuses a client that connects meanwhile, and short-lived
// clients (xdotool) leave all the time. `stop()` ends it with SIGTERM, so that it removes its lock
// and socket files, which other servers on this machine would otherwise find. The shell scripts
// start theirs through ./xvfb.sh, which does the same.
import { spawn } from 'node:child_process';

export async function startXvfb({ screen = '1280x1024x24' } = {}) {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const server = { child, exit: null };
  server.exited = new Promise((resolve) => child.on('exit', (code, signal) => {
    server.exit = { code, signal };
    resolve(server.exit);
  }));
  server.number = await new Promise((resolve, reject) => {
    let text = '';
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(text.trim());
    });
    child.on('error', reject);
    child.on('exit', () => reject(new Error('Xvfb did not start')));
  });
  server.display = `:${server.number}`;
  server.stop = async () => {
    if (!server.exit) child.kill('SIGTERM');
    return server.exited;
  };
  return server;
}
