import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readdirSync, rmSync, statSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { BACKEND, PAGE_ORIGIN, startService, tempDir, waitFor } from './harness.mjs';
import { processes } from '../lib/processes.mjs';

// True while a kalemo-backend started by this process sleeps between two tries to bind its port.
function retryingBind() {
  return processes().some((p) => p.ppid === process.pid && p.name === 'kalemo-backend' && /nanosleep/.test(p.file('wchan')));
}

const webm = Buffer.concat([Buffer.from([0x1a, 0x45, 0xdf, 0xa3]), Buffer.alloc(20000, 1)]);

describe('lifetime and storage', () => {
  test('settings, templates and records survive a restart', async () => {
    const dir = tempDir();
    try {
      let svc = await startService({ dataDir: dir });
      await svc.post('/api/settings/', { pilot: 'izmir', paylasim: false });
      const { json: { branslar: [brans] } } = await svc.get('/api/sablonlar/');
      const { json: { id } } = await svc.post('/api/sablonlar/', { id: null, brans, baslik: 'Kontrol', metin: 'Tansiyon [değer].' });
      await svc.post('/api/report/', { wrong: 'ral', right: 'raller' });
      await svc.post('/api/bildirim/', { tur: 'oneri', mesaj: 'Güzel olmuş', iletisim: '', teknik: true });
      await svc.post('/api/copy/', { delivered: 'a b', final: 'a c', yol: 'f8' });
      const records = (await svc.get('/sim/state/')).json.records;
      await svc.stop();

      svc = await startService({ dataDir: dir });
      try {
        assert.deepEqual((await svc.get('/api/settings/')).json, { pilot: 'İZMİR', paylasim: false, onay_soruldu: true });
        assert.deepEqual((await svc.get('/api/sablonlar/')).json.sablonlar, [{ id, brans, baslik: 'Kontrol', metin: 'Tansiyon [değer].' }]);
        assert.deepEqual((await svc.get('/sim/state/')).json.records, records);
        assert.deepEqual(records, { copies: 1, reports: 1, feedback: 1 });
      } finally {
        await svc.stop();
      }
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('logs one line per request, without dictated text or the room code', async () => {
    const svc = await startService();
    try {
      const { json: { room_code: code } } = await svc.post('/api/pair/create/');
      const room = await svc.socket(`/ws/room/${code}/`, { Origin: PAGE_ORIGIN });
      assert.equal((await svc.socket(`/ws/room/${code}X/`, { Origin: PAGE_ORIGIN })).status, 404);
      await svc.post('/sim/transcript/', { text: 'GİZLİHASTAMETNİ' });
      assert.equal((await room.next()).text, 'GİZLİHASTAMETNİ');
      await room.close();
      const mic = await svc.request('POST', '/api/mikrofon/', { headers: { 'Content-Type': 'audio/webm' }, body: webm });
      await svc.post('/api/copy/', { delivered: 'GİZLİHASTAMETNİ', final: 'GİZLİHASTAMETNİ düzeltildi', yol: 'f8' });
      await svc.get('/api/status/?q=' + encodeURIComponent('GİZLİSORGU'));
      await svc.stop();
      const lines = svc.stderr.trim().split('\n');
      assert.deepEqual(lines.map((l) => l.split(' ').slice(1, 3).join(' ')), [
        'POST /api/pair/create/', 'WS /ws/room/', 'WS /ws/room/', 'POST /sim/transcript/', 'POST /api/mikrofon/',
        'POST /api/copy/', 'GET /api/status/',
      ]);
      for (const secret of ['GİZLİ', mic.json.text.split(' ')[0], 'q=', code]) assert.ok(!svc.stderr.includes(secret), secret);
    } finally {
      await svc.stop();
    }
  });

  test('exits soon after the process named by KALEMO_PARENT_PID ends', async () => {
    const parent = spawn('sleep', ['30']);
    const svc = await startService({ env: { KALEMO_PARENT_PID: String(parent.pid) } });
    try {
      assert.equal((await svc.get('/api/status/')).status, 200);
      parent.kill('SIGKILL');
      // However long a busy machine takes; it does not wait for its own end of the run.
      const { code } = await svc.exited;
      assert.equal(code, 0);
    } finally {
      parent.kill('SIGKILL');
      await svc.stop();
    }
  });

  test('exits when it outlives the parent that started it', async () => {
    // The parent is a shell that starts the service, prints its id and ends.
    const dir = tempDir();
    try {
      // It ends once the service listens, so that the service is there to see it go.
      const script = `KALEMO_PARENT_PID=$$ "$0" --port 0 --data-dir "$1" >"$1/out" 2>&1 & echo $!
        while kill -0 $! 2>/dev/null && ! grep -q listening "$1/out"; do sleep 0.05; done`;
      const sh = spawnSync('sh', ['-c', script, BACKEND, dir], { encoding: 'utf8' });
      const pid = Number(sh.stdout.trim());
      assert.ok(pid > 0);
      // It ends by itself; a service that never does leaves this test to the runner's guard.
      await waitFor('the service to end', () => { try { process.kill(pid, 0); return false; } catch { return true; } });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('without arguments it listens on 127.0.0.1:47821 and keeps its data in the per-user folder', {
    skip: spawnSync('unshare', ['-n', 'true']).status !== 0 && 'no private network namespace available',
  }, () => {
    // A private network namespace: the fixed port is never taken from anyone on this machine.
    const home = tempDir();
    try {
      const script = `ip link set lo up; "$0" 2>/dev/null & pid=$!
        until node -e 'fetch("http://127.0.0.1:47821/api/status/").then(r=>r.json()).then(j=>{console.log(j.model.status);process.exit(0)},()=>process.exit(1))'; do sleep 0.1; done
        kill $pid; wait $pid`;
      const run = spawnSync('unshare', ['-n', 'sh', '-c', script, BACKEND], {
        encoding: 'utf8', env: { ...process.env, XDG_DATA_HOME: home, KALEMO_PARENT_PID: '' },
      });
      assert.equal(run.stdout.trim().split('\n').pop(), 'ready', run.stderr);
      assert.ok(existsSync(path.join(home, 'com.kalemo.desktop', 'backend', 'kalemo.db')));
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });

  test('keeps its data folder and files to its own user', async () => {
    const dir = path.join(tempDir(), 'veri');
    try {
      const svc = await startService({ dataDir: dir });
      await svc.post('/api/settings/', { pilot: 'A', paylasim: true });
      await svc.stop();
      assert.equal(statSync(dir).mode & 0o777, 0o700);
      const files = readdirSync(dir);
      assert.ok(files.includes('kalemo.db'), files.join(' '));
      for (const f of files) assert.equal(statSync(path.join(dir, f)).mode & 0o777, 0o600, f);
    } finally {
      rmSync(path.dirname(dir), { recursive: true, force: true });
    }
  });

  test('a restart waits for the port that the stopping service still holds', async () => {
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
    const { port } = holder.address();
    // The port is let go once the service has found it taken and sleeps before it tries again.
    const starting = startService({ args: ['--port', String(port)] });
    await waitFor('the service to find the port taken', () => retryingBind());
    holder.close();
    const service = await starting;
    assert.equal(service.port, port);
    assert.equal((await service.get('/api/status/')).status, 200);
    await service.stop();
  });

  test('refuses to start on unusable flags or an unusable data folder', () => {
    const file = path.join(tempDir(), 'not-a-folder');
    spawnSync('sh', ['-c', `echo x > "${file}"`]);
    for (const args of [['--port', '70000'], ['--model', 'bogus'], ['--bogus', '1'], ['--data-dir', file]]) {
      const run = spawnSync(BACKEND, ['--port', '0', ...args], { encoding: 'utf8' });
      assert.notEqual(run.status, 0, args.join(' '));
      assert.ok(run.stderr.length > 0, args.join(' '));
    }
    rmSync(path.dirname(file), { recursive: true, force: true });
  });
});
