// Another account of the same computer (a terminal server, a shared clinic PC) talks to the
// physician's service: it may forge any header, but cannot end the physician's room, guess its way
// into a room, or take the service's connections. Needs root, to make that account and act as it.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { PAGE_ORIGIN, WINDOWS, startService, waitFor } from './harness.mjs';

const ACCOUNT = 'kalemo-diger';
const skip = WINDOWS || process.getuid?.() !== 0 ? 'needs root on Linux, to act as a second account' : false;

function otherUid() {
  if (spawnSync('id', ['-u', ACCOUNT]).status !== 0) {
    const made = spawnSync('useradd', ['--system', '--no-create-home', '--shell', '/usr/sbin/nologin', ACCOUNT]);
    assert.equal(made.status, 0, `useradd: ${made.stderr}`);
  }
  return spawnSync('id', ['-u', ACCOUNT], { encoding: 'utf8' }).stdout.trim();
}

// Runs `code` (a module body with `port` and `say(value)` in scope) as the other account, with room
// for many open files. Each say() is one line on its standard output; `heard()` resolves with the next.
function asOtherAccount(uid, port, code) {
  const source = `const port = ${port}; const say = (v) => process.stdout.write(JSON.stringify(v) + '\\n');\n${code}`;
  const proc = spawn('prlimit', ['--nofile=4096:4096', 'setpriv', `--reuid=${uid}`, `--regid=${uid}`, '--clear-groups',
    process.execPath, '--input-type=module', '-e', source], { cwd: '/', stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = [];
  const waiters = [];
  let buffered = '';
  proc.stdout.on('data', (d) => {
    buffered += d;
    for (let i; (i = buffered.indexOf('\n')) >= 0; buffered = buffered.slice(i + 1)) lines.push(JSON.parse(buffered.slice(0, i)));
    while (waiters.length && lines.length) waiters.shift()(lines.shift());
  });
  return {
    heard: () => new Promise((resolve) => (lines.length ? resolve(lines.shift()) : waiters.push(resolve))),
    end: () => new Promise((resolve) => { proc.on('exit', resolve); proc.stdin.end(); }),
  };
}

// In the other account's program: a room socket request, resolving with its HTTP status.
const UPGRADE = `
import http from 'node:http';
const upgrade = (code) => new Promise((resolve) => {
  const req = http.request({ host: '127.0.0.1', port, path: '/ws/room/' + code + '/', agent: false, headers: {
    Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
    'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Origin: 'kalemo://localhost' } });
  req.on('response', (res) => { res.resume(); resolve(res.statusCode); });
  req.on('upgrade', (res, socket) => { socket.destroy(); resolve(101); });
  req.on('error', () => resolve(0));
  req.end();
});
`;

describe('another account of the computer', { skip }, () => {
  let uid;
  let svc;
  before(async () => {
    uid = otherUid();
    svc = await startService({ maxFiles: 1024 });
  });
  after(() => svc?.stop());

  const pageCreates = (token) => svc.post('/api/pair/create/', token ? { room_token: token } : undefined,
    { headers: { Origin: PAGE_ORIGIN } });

  test('cannot end the physician\'s room, with or without a made-up token; the page can', async () => {
    const first = (await pageCreates()).json;
    const page = await svc.socket(`/ws/room/${first.room_code}/`, { Origin: PAGE_ORIGIN });
    await waitFor('the page in its room', async () => (await svc.get('/sim/state/')).json.clients === 1);

    const other = asOtherAccount(uid, port(), `
      const create = (body) => fetch('http://127.0.0.1:' + port + '/api/pair/create/', { method: 'POST',
        headers: { Origin: 'kalemo://localhost', 'Content-Type': 'application/json' }, body }).then((r) => r.status);
      say([await create(''), await create(JSON.stringify({ room_token: 'x'.repeat(43) }))]);`);
    assert.deepEqual(await other.heard(), [409, 409]);
    await other.end();

    await svc.post('/sim/transcript/', { text: 'Oda yerinde.' });
    assert.equal((await page.next()).text, 'Oda yerinde.');

    const second = await pageCreates(first.room_token);
    assert.equal(second.status, 200);
    assert.notEqual(second.json.room_code, first.room_code);
    assert.equal((await page.next()).type, 'mobile_status');
    assert.equal(await page.next(), null);
  });

  test('guesses room codes only ten times a minute; then even the right code is refused to it, not to the page', async () => {
    const current = (await svc.get('/sim/state/')).json.room_code;
    const other = asOtherAccount(uid, port(), `${UPGRADE}
      const seen = [];
      for (let i = 0; i < 12; i++) seen.push(await upgrade('ZZZZZ' + 'ABCDEFGHJKLM'[i]));
      seen.push(await upgrade(${JSON.stringify(current)}));
      say(seen);`);
    assert.deepEqual(await other.heard(), [...Array(10).fill(404), 429, 429, 429]);
    await other.end();
    const page = await svc.socket(`/ws/room/${current}/`, { Origin: PAGE_ORIGIN });
    assert.equal(page.status, 101);
    await page.close();
  });

  test('cannot starve the service: beyond its budget its connections are closed, and the physician is served', async () => {
    const other = asOtherAccount(uid, port(), `
      import net from 'node:net';
      const wanted = 1500;
      let closed = 0;
      for (let i = 0; i < wanted; i++) {
        const s = net.connect(port, '127.0.0.1');
        s.on('error', () => {});
        s.on('close', () => { if (++closed === wanted - 64) say({ closed }); });
      }
      process.stdin.on('end', () => process.exit(0));
      process.stdin.resume();`);
    // All but the budget of waiting connections were closed by the service, while the rest still wait.
    assert.deepEqual(await other.heard(), { closed: 1500 - 64 });
    const served = await svc.get('/api/status/');
    assert.equal(served.status, 200);
    await other.end();
  });

  function port() { return svc.port; }
});
