// Where the note goes with F8, against real programs: a web HBYS in Chromium (a text field, a
// field with a length limit, a button), a clipboard manager that keeps a history (CopyQ), the
// physician's hand still on Shift, a password manager's secret on the clipboard, and what the
// physician hears of a failure (the desktop's notifications), a program that reads through a second
// connection of its own (as Wine does), a session whose focus follows the pointer, and a clipboard
// manager that puts its last text back whenever the clipboard empties (Parcellite).
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { Desktop, ROOT, waitFor, phoneDictation } from './desktop.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

const confirmed = { role: 'section', text: "✓ HBYS'ye aktarıldı" };

// The desktop's notification daemon, then the program started ready; what the daemon was told.
async function startWithNotifications() {
  const notifications = desktop.launch('/usr/bin/python3', [path.join(ROOT, 'tests/e2e/support/notifications.py')]);
  await waitFor('the notification daemon', () => notifications.stdout.includes('ready') || notifications.exit);
  const { page, shell } = await desktop.startKalemo();
  const notified = () => notifications.stdout.split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));
  return { page, shell, notified };
}

// CopyQ, a clipboard manager that keeps a history and ignores the password-manager hint, running;
// resolves with a reader of its history, once it answers.
async function startCopyQ() {
  const copyq = desktop.launch('copyq');
  const copyqSays = (...args) => promisify(execFile)('copyq', args, { env: desktop.env }).then((r) => r.stdout);
  const history = async () => {
    const count = Number(await copyqSays('count').catch(() => 'NaN'));
    if (!Number.isFinite(count)) return null;
    const items = [];
    for (let i = 0; i < count; ++i) items.push(await copyqSays('read', String(i)));
    return items;
  };
  await waitFor('CopyQ', async () => { if (copyq.exit) throw new Error(`copyq ended: ${copyq.stderr}`); return (await history()) !== null; });
  return history;
}

// Parcellite, a clipboard manager that keeps a history and puts its last text back whenever the
// clipboard empties, running with `ordinary` in its keeping; resolves with a reader of its history file.
async function startParcellite(ordinary) {
  const config = path.join(desktop.home, 'config', 'parcellite');
  await fs.mkdir(config, { recursive: true });
  // Its command pipes go beside its history; it ends at once without the folder for them.
  await fs.mkdir(path.join(desktop.home, 'data', 'parcellite'), { recursive: true });
  await fs.writeFile(path.join(config, 'parcelliterc'),
    '[rc]\nuse_copy=true\nuse_primary=true\nsynchronize=true\nsave_history=true\nrestore_empty=true\nno_icon=true\n');
  const parcellite = desktop.launch('parcellite', ['-n']);
  const history = () => fs.readFile(path.join(desktop.home, 'data', 'parcellite', 'history')).catch(() => Buffer.alloc(0));
  const owner = await desktop.clipboard.set(ordinary);
  await waitFor('Parcellite to keep the ordinary text', async () => {
    if (parcellite.exit) throw new Error(`parcellite ended: ${parcellite.stderr}`);
    return (await history()).includes(ordinary);
  });
  // Its owner gone, the clipboard is empty until Parcellite puts the text back.
  await owner.stop();
  await waitFor('Parcellite to put the ordinary text back', async () => (await desktop.clipboard.get()) === ordinary);
  return history;
}

async function dictate(page, text) {
  await phoneDictation(text);
  await waitFor('the dictation in the editor', async () => (await page.find({ text: new RegExp(text.slice(0, 10)) })).length > 0);
}

// A dictation F8'd into the HBYS field in front, confirmed, and the field holding exactly it.
async function transferConfirmed(page, hbys, note) {
  await dictate(page, note);
  await physician.switchTo(hbys);
  await physician.press('F8');
  await page.waitForNode(confirmed);
  assert.equal(await hbys.text(), note);
}

test('a web HBYS in Chromium: its note field confirms, a length limit is told, and a button takes nothing', async () => {
  const { page, notified } = await startWithNotifications();
  // Started after the program, which has switched the session's accessibility on.
  const browser = desktop.launch('/usr/bin/chromium', [
    '--no-sandbox', '--no-first-run', '--disable-gpu', '--password-store=basic', `--user-data-dir=${path.join(desktop.home, 'chromium')}`,
    `--app=file://${path.join(ROOT, 'tests/e2e/fixtures/hbys-form.html')}`]);
  const form = await waitFor('the HBYS form', () => {
    if (browser.exit) throw new Error(`chromium ended: ${browser.stderr}`);
    return desktop.xdotool('search', '--name', '^HBYS formu').then((w) => w.split('\n')[0], () => null);
  });
  const fields = () => desktop.xdotool('getwindowname', form);
  const fieldsShow = (wanted) => waitFor(`the form to show ${wanted}`, async () => (await fields()) === wanted);

  await dictate(page, 'Akciğer sesleri doğal.');
  await physician.switchTo(form);
  await physician.press('F8');
  await page.waitForNode(confirmed);
  await fieldsShow('HBYS formu 22/0');

  // Tab: the short field, ten characters at most.
  await dictate(page, 'Tanı: toplum kökenli pnömoni');
  await physician.press('Tab', 'F8');
  await page.waitForToast('yalnızca bir kısmı');
  await fieldsShow('HBYS formu 22/10');
  assert.equal((await page.find(confirmed)).length, 1, 'the partly sent dictation stays new');

  // Tab: the button. Chromium reads the clipboard for a paste that lands nowhere.
  await physician.press('Tab', 'F8');
  await page.waitForToast("Not HBYS'ye ulaşmadı");
  assert.equal((await page.find(confirmed)).length, 1);
  assert.equal(await fields(), 'HBYS formu 22/10');
  const failures = notified().filter((n) => n.summary === "Kalemo: not HBYS'ye aktarılamadı");
  assert.equal(failures.length, 2, JSON.stringify(notified()));
  assert.match(failures[0].body, /yalnızca bir kısmı/);
});

test('a clipboard manager keeps nothing of F8 or "Kopyala", and the physician\'s own paste still works', async () => {
  const history = await startCopyQ();
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  const { page } = await startWithNotifications();

  const note = 'Hasta: Ayşe Yılmaz, tansiyon 150/95.';
  await transferConfirmed(page, hbys, note);
  await physician.click({ id: 'copyBtn' });
  await physician.switchTo(hbys);
  await physician.press('ctrl+v');
  await waitFor('the physician\'s own paste', async () => (await field()) === note + note);

  // Something ordinary copied afterwards: once CopyQ holds it, it has seen every change before it.
  await desktop.clipboard.set('sıradan metin');
  await waitFor('CopyQ to keep the ordinary text', async () => (await history())?.includes('sıradan metin'));
  assert.deepEqual((await history()).filter((item) => item.includes('Yılmaz')), []);
});

test('the hand still on Shift does not change the paste, and a password manager\'s secret comes back secret', async () => {
  await desktop.clipboard.set('parola-123', { secret: true });
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  const { page } = await startWithNotifications();
  await dictate(page, 'Kontrol: 1 hafta sonra.');
  await physician.switchTo(hbys);
  // Shift goes down right after F8 and stays down while the keys go out.
  await physician.press('F8', { thenHold: 'Shift_L' });
  await page.waitForNode(confirmed);
  await physician.release('Shift_L');
  assert.equal(await field(), 'Kontrol: 1 hafta sonra.');
  await waitFor('the secret back', async () => (await desktop.clipboard.get()) === 'parola-123');
  assert.equal(await desktop.clipboard.get('x-kde-passwordManagerHint'), 'secret');
});

test('a program that reads through a second connection of its own gets the note once, confirmed', async () => {
  const hbys = await desktop.hbysField({ secondConnection: true });
  const field = hbys.text;
  const { page } = await startWithNotifications();
  const note = 'Epikriz: taburcu edildi.';
  await transferConfirmed(page, hbys, note);
  await physician.press('F8');
  await page.waitForToast('Aktarılacak yeni dikte yok');
  assert.equal(await field(), note, 'pasted once');
});

test('with the focus following the pointer, a clipboard manager reading at once does not make the old text the note', async () => {
  await startCopyQ();
  await desktop.clipboard.set('önceki hastanın notu');
  // A busy HBYS: it reads 1.5 s after Ctrl+V, after the 700 ms a manager's read would start.
  const hbys = await desktop.hbysField({ readsAfterMs: 1500 });
  const field = hbys.text;
  const { page } = await startWithNotifications();
  await dictate(page, 'Yeni hasta: baş ağrısı.');
  await desktop.focusFollowsPointer();
  await physician.movePointer(hbys, 50, 50);
  await physician.press('F8');
  await page.waitForNode(confirmed);
  assert.equal(await field(), 'Yeni hasta: baş ağrısı.');
});

test('Parcellite, which puts its last text back whenever the clipboard empties, gets no note: F8 and "Kopyala" reach the HBYS, and none stays on the clipboard after them or after the program', async () => {
  const history = await startParcellite('sıradan metin');
  const hbys = await desktop.hbysField();
  const field = hbys.text;
  const { page, shell, window } = await desktop.startKalemo();
  const note = 'Hasta: Ayşe Yılmaz, tansiyon 150/95.';
  await transferConfirmed(page, hbys, note);
  await waitFor('the physician\'s text back', async () => (await desktop.clipboard.get()) === 'sıradan metin');

  await physician.click({ id: 'copyBtn' });
  await physician.switchTo(hbys);
  await physician.press('ctrl+v');
  await waitFor('the physician\'s own paste', async () => (await field()) === note + note);
  // The note of "Kopyala" is emptied at exit; Parcellite then puts back the last text it was given.
  await desktop.close(window);
  assert.deepEqual(await shell.exited, { code: 0, signal: null }, shell.stderr);
  await waitFor('Parcellite to fill the emptied clipboard', async () => (await desktop.clipboard.get()) !== null);
  assert.equal(await desktop.clipboard.get(), 'sıradan metin');
  assert.equal((await history()).includes('Yılmaz'), false, 'Parcellite\'s history keeps no note');
});
