// The typing route ("Aktarma yolu": "Yazarak"), end to end: the note typed as key events into a
// GTK field and into a terminal, with the Turkish letters the keyboard of the test desktop has no
// key for, its line breaks as Enter, and the physician's clipboard never touched.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { Desktop, waitFor, waitForRoom, phoneDictation } from './desktop.mjs';

let desktop;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  ({ physician } = desktop);
});
afterEach(async () => { await desktop.stop(); });

// Every letter of Turkish that ASCII lacks, in both cases, on three lines.
const note = 'Çocuk hastada öksürük, ateş ve boğaz ağrısı var.\n' +
  'Harfler: ç ğ ı İ ö ş ü Ç Ğ Ö Ş Ü; tansiyon 120/80 (normal).\n' +
  'Kontrol üç gün sonra: "İyileşme" beklenir.';

// The keyboard map of the desktop as the X server has it now.
const keyboardMap = () => promisify(execFile)('xkbcomp', ['-xkb', desktop.display, '-'], { env: desktop.env }).then((r) => r.stdout);
// The Turkish letters that are not Latin-1, as a keyboard map names them.
const lentLetters = /\b(U011F|U011E|U015F|U015E|U0131|U0130|gbreve|Gbreve|scedilla|Scedilla|idotless|Iabovedot)\b/;

// The physician's own text on the clipboard, held by its program until another takes it over.
async function physicianClipboard() {
  const holder = await desktop.clipboard.set('eski pano');
  return {
    untouched: async () => holder.exit === null && (await desktop.clipboard.get()) === 'eski pano',
  };
}

// The program started with "Yazarak" chosen in the first-run settings, and in a room.
async function startTyping() {
  const { page, shell } = await desktop.startKalemo({ firstRun: false, room: false });
  await physician.click({ role: 'radio button', name: /^Yazarak/ });
  await waitFor('the typing route chosen', async () => (await page.find({ role: 'radio button', name: /^Yazarak/, states: 'checked' })).length > 0);
  await page.answerFirstRun();
  await waitForRoom();
  return { page, shell };
}

async function dictate(page, text) {
  await phoneDictation(text);
  await waitFor('the dictation in the editor', async () => (await page.find({ text: new RegExp(text.slice(0, 12)) })).length > 0);
}

test('typing puts the exact Turkish note into a GTK field, confirmed, and leaves the clipboard as it was', async () => {
  assert.doesNotMatch(await keyboardMap(), lentLetters, 'the test keyboard has no key for them');
  const clipboard = await physicianClipboard();
  const hbys = await desktop.hbysField();
  const { page, shell } = await startTyping();
  await dictate(page, note);

  await physician.switchTo(hbys);
  await physician.press('F8');
  await page.waitForNode({ role: 'section', text: "✓ HBYS'ye aktarıldı" });
  assert.equal(await hbys.text(), note);
  assert.equal(hbys.output().match(/^read /m), null, 'the field was never asked to paste');
  assert.ok(await clipboard.untouched(), 'the clipboard keeps its owner and its text');
  // The keys lent for ğ, ş, ı, İ, Ğ, Ş are given back: the keyboard types nothing new afterwards.
  await waitFor('the keyboard as it was', async () => !lentLetters.test(await keyboardMap()));
  assert.equal(shell.exit, null);
});

test('typing reaches a terminal, where Ctrl+V is no paste: the shell in it reads the note line by line', async () => {
  const clipboard = await physicianClipboard();
  const received = path.join(desktop.home, 'terminal.txt');
  // The terminal's shell hands on each key as it comes (no line editing, no echo).
  const terminal = desktop.launch('xterm', ['-u8', '-title', 'HBYS terminal', '-e', 'sh', '-c',
    `stty -icanon -echo && exec cat > '${received}'`], { LC_ALL: 'C.UTF-8' });
  const window = await waitFor('the terminal window', async () => {
    if (terminal.exit) throw new Error(`xterm ended: ${terminal.stderr}`);
    return desktop.xdotool('search', '--name', '^HBYS terminal$').then((w) => w.split('\n')[0], () => null);
  });
  await waitFor('the terminal\'s shell reading', () => fs.stat(received).then(() => true, () => false));
  const { page } = await startTyping();
  await dictate(page, note);

  await physician.switchTo(window);
  await physician.press('F8');
  await waitFor('the note in the terminal', async () => (await fs.readFile(received, 'utf8')) === note);
  // A terminal shows no accessible text field: sent, not confirmed.
  await page.waitForNode({ role: 'section', text: "↗ HBYS'ye gönderildi, doğrulanamadı" });
  assert.ok(await clipboard.untouched(), 'the clipboard keeps its owner and its text');
});
