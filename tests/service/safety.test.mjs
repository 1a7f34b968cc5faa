import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readFileSync, readdirSync } from 'node:fs';
import { BACKEND, OTHER_PLATFORM_ORIGIN, PAGE_ORIGIN, WINDOWS, sleep, startService, waitFor } from './harness.mjs';

describe('cross-origin rules and bad input', () => {
  let svc;
  const devOrigin = 'http://127.0.0.1:5173';
  before(async () => { svc = await startService({ args: ['--allow-origin', devOrigin] }); });
  after(() => svc.stop());

  const records = async () => (await svc.get('/sim/state/')).json.records;
  const stored = async () => ({
    records: await records(),
    settings: (await svc.get('/api/settings/')).json,
    templates: (await svc.get('/api/sablonlar/')).json.sablonlar,
  });

  test('preflights for JSON and DELETE are allowed for this platform\'s page origin and a development origin', async () => {
    for (const origin of [PAGE_ORIGIN, devOrigin]) {
      for (const method of ['POST', 'DELETE']) {
        const res = await svc.request('OPTIONS', '/api/sablonlar/abc/', {
          headers: { Origin: origin, 'Access-Control-Request-Method': method, 'Access-Control-Request-Headers': 'content-type' },
        });
        assert.equal(res.status, 204, `${origin} ${method}`);
        assert.equal(res.headers['access-control-allow-origin'], origin);
        assert.match(res.headers['access-control-allow-methods'], new RegExp(method));
        assert.match(res.headers['access-control-allow-headers'], /content-type/i);
      }
      const get = await svc.get('/api/status/', { headers: { Origin: origin } });
      assert.equal(get.status, 200);
      assert.equal(get.headers['access-control-allow-origin'], origin);
    }
  });

  test('requests from any other origin are refused before they act', async () => {
    const before = await stored();
    const foreign = ['https://example.com', 'null', 'http://kalemo.localhost:8080', 'kalemo://localhost.evil',
      'http://127.0.0.1:5174', 'http://localhost', OTHER_PLATFORM_ORIGIN];
    for (const origin of foreign) {
      const pre = await svc.request('OPTIONS', '/api/settings/', {
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST' },
      });
      assert.equal(pre.status, 403, origin);
      assert.equal(pre.headers['access-control-allow-origin'], undefined);
      // A form post needs no preflight: it must be refused all the same.
      const form = await svc.request('POST', '/api/report/', {
        headers: { Origin: origin, 'Content-Type': 'text/plain' }, body: '{"wrong":"a","right":"b"}',
      });
      assert.equal(form.status, 403, origin);
      assert.equal(typeof form.json.error, 'string');
      const sim = await svc.post('/sim/phone/', { joined: true }, { headers: { Origin: origin } });
      assert.equal(sim.status, 403, origin);
    }
    const rebound = await svc.get('/api/settings/', { headers: { Host: 'kalemo.attacker.example' } });
    assert.equal(rebound.status, 421);
    assert.deepEqual(await stored(), before);
  });

  test('the simulator page is served to its own origin with its text escaped', async () => {
    const page = await svc.get('/sim/');
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /^text\/html/);
    assert.match(page.headers['content-security-policy'], /default-src 'self'/);
    assert.match(page.text, /textContent/);
    assert.doesNotMatch(page.text, /innerHTML/);
    const own = await svc.post('/sim/relay/', { durum: 'bagli' }, { headers: { Origin: `http://127.0.0.1:${svc.port}` } });
    assert.equal(own.status, 200);
  });

  test('bad input gets a clear error and stores nothing', async () => {
    const before = await stored();
    const json = { 'Content-Type': 'application/json' };
    const cases = [
      ['POST', '/api/report/', { headers: json, body: '{"wrong":"a","right":"b"' }, 400, 'truncated JSON'],
      ['POST', '/api/report/', { headers: json, body: '{"wrong":"a","right":"b",}' }, 400, 'trailing comma'],
      ['POST', '/api/report/', { headers: json, body: '{"wrong":"a",/*x*/"right":"b"}' }, 400, 'comment'],
      ['POST', '/api/report/', { headers: json, body: '{"wrong":"a","right":"b","right":"c"}' }, 400, 'duplicate key'],
      ['POST', '/api/report/', { headers: json, body: '["a","b"]' }, 400, 'array body'],
      ['POST', '/api/report/', { headers: json, body: '' }, 400, 'empty body'],
      ['POST', '/api/report/', { headers: json, body: Buffer.from([0x7b, 0x22, 0xff, 0x22, 0x3a, 0x31, 0x7d]) }, 400, 'invalid UTF-8'],
      ['POST', '/api/report/', { headers: json, body: '['.repeat(5000) + ']'.repeat(5000) }, 400, 'deep nesting'],
      ['POST', '/api/report/', { headers: { 'Content-Type': 'text/plain' }, body: '{"wrong":"a","right":"b"}' }, 415, 'not labelled JSON'],
      ['POST', '/api/report/', { headers: json, body: JSON.stringify({ wrong: 1, right: 'b' }) }, 400, 'number for text'],
      ['POST', '/api/settings/', { headers: json, body: JSON.stringify({ pilot: 'A', paylasim: 1 }) }, 400, 'number for boolean'],
      ['POST', '/api/bildirim/', { headers: json, body: JSON.stringify({ tur: 'sorun', mesaj: 'x'.repeat(2 * 1024 * 1024), iletisim: '', teknik: false }) }, 413, 'oversized body'],
      ['POST', '/api/sablonlar/', { headers: json, body: 'null' }, 400, 'null body'],
      ['GET', '/api/status', {}, 404, 'path without slash'],
      ['GET', '/api/bilinmeyen/', {}, 404, 'unknown path'],
      ['GET', '/', {}, 404, 'root'],
      ['PUT', '/api/settings/', {}, 405, 'wrong method'],
      ['GET', '/api/report/', {}, 405, 'GET of a POST path'],
      ['DELETE', '/api/sablonlar/', {}, 405, 'DELETE without an id'],
      ['DELETE', '/api/sablonlar/a/b/', {}, 404, 'id with a slash'],
      ['DELETE', "/api/sablonlar/'%20OR%201=1--/", {}, 404, 'id that looks like SQL'],
    ];
    for (const [method, p, opts, status, what] of cases) {
      const res = await svc.request(method, p, opts);
      assert.equal(res.status, status, what);
      assert.equal(typeof res.json?.error, 'string', what);
      assert.ok(res.json.error.length > 0, what);
    }
    assert.deepEqual(await stored(), before);
  });

  test('a malformed request line gets 400 and the service keeps serving', async () => {
    const reply = await new Promise((resolve) => {
      const s = net.connect(svc.port, '127.0.0.1', () => s.write('GARBAGE\r\n\r\n'));
      let data = '';
      s.on('data', (d) => { data += d; });
      s.on('close', () => resolve(data));
    });
    assert.match(reply, /^HTTP\/1\.1 400/);
    assert.equal((await svc.get('/api/status/')).status, 200);
  });
});

test('without KALEMO_SIMULASYON=1 the simulation controls do not exist, for any origin', async () => {
  const svc = await startService({ sim: false });
  try {
    await svc.post('/api/pair/create/', undefined, { headers: { Origin: PAGE_ORIGIN } });
    const own = `http://127.0.0.1:${svc.port}`;
    const cases = [
      ['GET', '/sim/', {}], ['GET', '/sim/state/', {}], ['GET', '/sim/state/', { Origin: PAGE_ORIGIN }],
      ['POST', '/sim/transcript/', {}], ['POST', '/sim/phone/', { Origin: PAGE_ORIGIN }],
    ];
    for (const [method, p, headers] of cases) {
      const res = await svc.request(method, p, { headers, json: method === 'POST' ? { text: 'x', joined: true } : undefined });
      assert.equal(res.status, 404, `${method} ${p} ${JSON.stringify(headers)}`);
      assert.doesNotMatch(res.text, /room_code/);
    }
    // The simulator's own origin is only for the simulator's page.
    assert.equal((await svc.get('/api/status/', { headers: { Origin: own } })).status, 403);
  } finally {
    await svc.stop();
  }
});

// NOTE: the sanitizers check memory through a pipe of their own, which fails once the process is out of
// file descriptors; they then report a fault that is not there. Run this against the release build.
const sanitized = (() => {
  try { return readFileSync(BACKEND).includes('__asan_init'); } catch { return false; }
})();

test('out of file descriptors it waits for connections to close, without spinning, then serves again', {
  skip: (WINDOWS && 'Linux resource limits') || (sanitized && 'sanitizer build (KALEMO_OUT=build/linux/out runs it)'),
}, async () => {
  const svc = await startService({ maxFiles: 64 });
  const idle = [];
  try {
    for (let i = 0; i < 100; i++) {
      idle.push(await new Promise((resolve) => {
        const s = net.connect(svc.port, '127.0.0.1', () => resolve(s));
        s.on('error', () => {});
      }));
    }
    await waitFor('a failed accept', () => /baglanti kabul edilemedi/.test(svc.stderr));
    // Time its threads spent running or ready to run: a loop takes the whole of the wall-clock time
    // however busy the machine is; a pause between retries, a small part of it.
    const busyNs = () => readdirSync(`/proc/${svc.proc.pid}/task`).reduce((sum, task) => {
      const [running, waiting] = readFileSync(`/proc/${svc.proc.pid}/task/${task}/schedstat`, 'utf8').split(' ').map(Number);
      return sum + running + waiting;
    }, 0);
    const before = { busy: busyNs(), at: process.hrtime.bigint() };
    await sleep(1000);  // a measuring span, not a wait for anything
    const share = (busyNs() - before.busy) / Number(process.hrtime.bigint() - before.at);
    assert.ok(share < 0.5, `a failing accept is retried after a pause, not in a loop (busy ${share.toFixed(2)} of the time)`);

    const pending = svc.get('/api/status/');
    for (const s of idle) s.destroy();
    assert.equal((await pending).status, 200);
  } finally {
    for (const s of idle) s.destroy();
    await svc.stop();
  }
});
