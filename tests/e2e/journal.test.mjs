// The untransferred note survives a killed program: the shell keeps it encrypted in the user's data
// folder with its key in the keyring, offers it back at the next start, and removes it once it is
// transferred or cleared, once it is older than its hours, and never writes it without a keyring.
// After each, no file of the user holds a dictated phrase.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { Desktop, waitFor, isRunning, servicesOf, waitForRoom, phoneDictation, serviceAnswers } from './desktop.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

const journalFile = () => path.join(desktop.home, 'data/com.kalemo.desktop/not-gunlugu/not');
const sizeOf = (file) => fs.stat(file).then((s) => s.size, () => null);
const OFFER = /^Aktarılmamış not bulundu \(saat \d\d:\d\d\)$/;
const SCHEMA = ['xdg:schema', 'com.kalemo.desktop.NotGunlugu'];

// Debian's keyring daemon on the desktop's own session bus, its login keyring made and unlocked
// with a password given on standard input, as a login does.
async function startKeyring() {
  const daemon = spawn('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
    env: desktop.env, stdio: ['pipe', 'pipe', 'pipe'],
  });
  daemon.stdin.end('kalemo-test');
  await new Promise((resolve, reject) => {
    daemon.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`gnome-keyring-daemon: ${code}`))));
  });
}

// The keyring's items of the journal, by `secret-tool` (its standard error is empty when none).
function keyringItems() {
  return new Promise((resolve) => {
    const tool = spawn('secret-tool', ['search', '--all', ...SCHEMA], { env: desktop.env });
    let out = '';
    tool.stdout.on('data', (d) => { out += d; });
    tool.stderr.on('data', (d) => { out += d; });
    tool.on('exit', () => resolve((out.match(/^label = /gm) ?? []).length));
  });
}

// The user's data, config, cache and temporary folders (the web view's own among them), file by
// file: none may hold a phrase, in UTF-8 or in UTF-16 (the web view's storage).
async function assertNoFileHolds(phrases) {
  const patterns = phrases.flatMap((p) => [Buffer.from(p, 'utf8'), Buffer.from(p, 'utf16le')]);
  const found = [];
  let files = 0;
  async function walk(folder) {
    for (const entry of await fs.readdir(folder, { withFileTypes: true }).catch(() => [])) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) await walk(full);
      else if (entry.isFile()) {
        files++;
        const bytes = await fs.readFile(full).catch(() => Buffer.alloc(0));
        if (patterns.some((p) => bytes.includes(p))) found.push(path.relative(desktop.home, full));
      }
    }
  }
  for (const folder of ['data', 'config', 'cache', 'tmp', '.local', '.cache', '.config']) await walk(path.join(desktop.home, folder));
  assert.ok(files > 0, 'the web view has written its folders');
  assert.deepEqual(found, [], 'files holding a dictated phrase');
}

// The program's temporary files go inside the desktop's home, where assertNoFileHolds looks.
const inHome = (env = {}) => ({ TMPDIR: path.join(desktop.home, 'tmp'), ...env });
// A start after a kill: the offer of the journal (or its absence) is what the test reads first.
const again = { firstRun: false, room: false };

// A killed shell takes no service with it at once: the next start waits until its service is gone.
async function kill(shell) {
  const services = await servicesOf(shell.child.pid);
  process.kill(shell.child.pid, 'SIGKILL');
  await shell.exited;
  await waitFor('the service of the killed shell to end', async () => {
    for (const { pid } of services) if (await isRunning(pid)) return false;
    return !(await serviceAnswers());
  });
}

async function dictate(page, text) {
  await phoneDictation(text);
  await page.waitForNode({ role: 'section', text: new RegExp(text) });
}

test('a dictation and typed text survive SIGKILL, come back at the next start and F8 sends them once', async () => {
  await fs.mkdir(path.join(desktop.home, 'tmp'));
  await startKeyring();
  const dictation = 'Sol alt kadranda hassasiyet var.';
  const typed = ' Defans yok.';
  const hbys = await desktop.hbysField();

  let { page, shell, window } = await desktop.startKalemo({ env: inHome() });
  await dictate(page, dictation);
  const dictated = await waitFor('the journal', () => sizeOf(journalFile()));

  // Typed at the end of the dictation's block: the journal grows by the typing.
  await physician.click({ id: 'transcriptText' });
  await physician.press('ctrl+End');
  await physician.type(typed);
  await waitFor('the typing in the journal', async () => (await sizeOf(journalFile())) >= dictated + typed.length);
  assert.equal((await fs.stat(journalFile())).mode & 0o777, 0o600);
  assert.equal(await keyringItems(), 1);

  await kill(shell);
  await assertNoFileHolds([dictation, typed.trim()]);

  ({ page, shell, window } = await desktop.startKalemo({ env: inHome(), ...again }));
  await page.waitForNode({ role: 'heading', name: OFFER });
  // "Geri getir" has the focus.
  await physician.switchTo(window);
  await physician.press('Return');
  await page.waitForNode({ role: 'section', text: new RegExp(dictation + typed) });

  await physician.switchTo(hbys);
  await physician.press('F8');
  await waitFor('the paste', async () => (await hbys.text()).includes(dictation));
  await waitFor('the journal to go with the transfer', async () => (await sizeOf(journalFile())) === null);
  await physician.press('F8');
  await page.waitForLive(['liveToast', 'liveAlert'], 'Aktarılacak yeni dikte yok');
  assert.equal(await hbys.text(), dictation + typed);
  assert.equal(await keyringItems(), 0);
  await assertNoFileHolds([dictation, typed.trim()]);
});

test('Clear removes the journal; an entry older than its hours is removed unread at the next start', async () => {
  await startKeyring();
  const cleared = 'Temizlenecek ilk not.';
  const aged = 'Eskiyen ikinci not.';
  let { page, shell } = await desktop.startKalemo({ env: inHome() });

  await dictate(page, cleared);
  await waitFor('the journal', () => sizeOf(journalFile()));
  await physician.click({ role: 'push button', name: /Temizle/ });
  await waitFor('the journal to go with Clear', async () => (await sizeOf(journalFile())) === null);
  assert.equal(await keyringItems(), 0);

  await dictate(page, aged);
  await waitFor('the journal', () => sizeOf(journalFile()));
  await kill(shell);
  // Saved 13 hours ago: the time after the magic, the handle's length and the handle.
  const entry = await fs.readFile(journalFile());
  const handleLength = entry.readUInt32LE(8);
  entry.writeBigInt64LE(BigInt(Date.now() - 13 * 3600_000), 12 + handleLength);
  await fs.writeFile(journalFile(), entry);

  ({ page, shell } = await desktop.startKalemo({ env: inHome(), ...again }));
  await waitFor('the old entry to go', async () => (await sizeOf(journalFile())) === null);
  assert.equal(await keyringItems(), 0);
  await waitForRoom();
  assert.deepEqual(await page.find({ role: 'heading', name: OFFER }), []);
  await assertNoFileHolds([cleared, aged]);
});

test('without a keyring nothing is written and the page says recovery is off', async () => {
  const dictation = 'Anahtarlıksız yazılan not.';
  // The first-run dialog holds the page's words until it closes.
  let { page, shell, window } = await desktop.startKalemo({ env: inHome(), room: false });
  await page.waitForLive(['liveToast', 'liveAlert'], 'Not kurtarma kapalı');
  await waitForRoom();
  await dictate(page, dictation);
  // The page's own timers run in order: once a toast asked for after the dictation has gone, the
  // note has been mirrored to the shell. F8 over the program's own window gives one.
  await physician.switchTo(window);
  await physician.press('F8');
  await page.waitForLive(['liveToast'], "HBYS'de ilgili alanı tıklayıp F8'e basın");
  await waitFor('the toast to go', () => page.gone({ id: 'toast' }));
  await kill(shell);
  await assertNoFileHolds([dictation]);
  assert.equal(await sizeOf(journalFile()), null);
  assert.deepEqual(await fs.readdir(path.dirname(journalFile())).catch(() => []), []);

  ({ page, shell } = await desktop.startKalemo({ env: inHome(), ...again }));
  await page.waitForLive(['liveToast', 'liveAlert'], 'Not kurtarma kapalı');
  assert.deepEqual(await page.find({ role: 'heading', name: OFFER }), []);
});

// The end of a session writes what waits at once (see the first test), so a journal still writing
// would hold the second note after it.
test('switched off in the settings, the entry is removed at once and nothing more is written', async () => {
  await startKeyring();
  const before = 'Kapatmadan önceki not.';
  const after = 'Kapattıktan sonraki not.';
  const { page, shell, window } = await desktop.startKalemo({ env: inHome() });
  await dictate(page, before);
  await waitFor('the journal', () => sizeOf(journalFile()));

  await physician.click({ role: 'push button', name: /^Ayarlar/ });
  await physician.click({ role: 'check box', name: /aktarılmamış notu bu bilgisayarda/ });
  await waitFor('the entry to go', async () => (await sizeOf(journalFile())) === null);
  assert.equal(await keyringItems(), 0);
  await page.answerFirstRun();

  await dictate(page, after);
  // A toast asked for after the dictation has gone: the note has been mirrored to the shell.
  await physician.switchTo(window);
  await physician.press('F8');
  await page.waitForLive(['liveToast'], "HBYS'de ilgili alanı tıklayıp F8'e basın");
  await waitFor('the toast to go', () => page.gone({ id: 'toast' }));
  shell.child.kill('SIGTERM');
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  assert.equal(await sizeOf(journalFile()), null);
  assert.equal(await keyringItems(), 0);
  await assertNoFileHolds([before, after]);
});

test("the institution's policy keeps the journal off, whatever the page's setting says", async () => {
  await startKeyring();
  const dictation = 'İlke kapalıyken yazılan not.';
  const policy = path.join(desktop.home, 'policy.conf');
  await fs.writeFile(policy, 'NoteJournal=0\n');
  const { page, shell, window } = await desktop.startKalemo({ env: inHome({ KALEMO_POLICY_FILE: policy }) });
  await dictate(page, dictation);
  await physician.switchTo(window);
  await physician.press('F8');
  await page.waitForLive(['liveToast'], "HBYS'de ilgili alanı tıklayıp F8'e basın");
  await waitFor('the toast to go', () => page.gone({ id: 'toast' }));
  shell.child.kill('SIGTERM');
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  assert.equal(await sizeOf(journalFile()), null);
  assert.equal(await keyringItems(), 0);
});
