// Dictation through the PC microphone in the real program: a virtual microphone keeps saying a
// Turkish sentence; "Konuş" (clicked) or F9 (pressed over another program) starts and stops a real
// recording, and the stand-in service's transcript reaches the editor as a "Mikrofon" block.
import { test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { Desktop, waitFor } from './desktop.mjs';
import { VirtualMicrophone } from './lib/microphone.mjs';

let desktop;
let mic;
let page;
let physician;
beforeEach(async () => {
  desktop = await Desktop.start();
  mic = await VirtualMicrophone.start(desktop);
  ({ page, physician } = desktop);
});
afterEach(async () => {
  await desktop.stop();
  await mic.stop();
});

// The program with the first-run questions answered and its speech model ready, and where its
// controls are. While the web view records, WebKitGTK may drop its accessibility connection, so
// what happens after that is read from the screen and the clipboard.
async function startWithControls() {
  const { shell } = await desktop.startKalemo({ env: mic.env, room: false });
  // The pointer leaves the window: where the dialog's "Kaydet" was may be over "Konuş", whose
  // hover look the screen is then read through.
  await desktop.xdotool('mousemove', '--sync', 0, 0);
  const micButton = await page.waitForNode({ id: 'micBtn', name: 'Konuş', states: 'enabled' });
  const [copyButton] = await page.find({ id: 'copyBtn' });
  const [view] = await page.find({ role: 'document web' });
  return { shell, micButton, copyButton, view };
}

// Records until the button's own clock shows five seconds (the sentence lasts about four) and stops.
async function dictate(toggle, micButton) {
  await toggle();
  await page.waitForScreenText(micButton.box, /(0:0[5-9]|0:[1-5]\d|[1-9]:\d\d)\W+Durdur/, { lines: 'line' });
  await toggle();
  await page.waitForScreenText(micButton.box, 'Konuş', { lines: 'line' });
}

// "Kopyala", then the physician's own paste into another program's field: the note of "Kopyala"
// is given only to the program in front.
async function copiedNote(copyButton) {
  const field = await desktop.hbysField();
  await physician.click(copyButton);
  await physician.switchTo(field);
  await physician.press('ctrl+v');
  return waitFor('the note pasted', async () => (await field.text()).trim());
}

async function assertOneMicrophoneBlock({ shell, copyButton, view }) {
  // The button is free again before the upload is answered: the reply is in once its block is drawn.
  // The block's heading (time and source) is drawn, not part of the note's text.
  await page.waitForScreenText(view.box, /\d\d:\d\d\W+Mikrofon/);
  assert.equal(shell.stderr.match(/POST \/api\/mikrofon\/ 200/g)?.length, 1, shell.stderr);
  // The stand-in service answers a recording long enough for speech with one of its dictations.
  const note = await copiedNote(copyButton);
  assert.ok(note.length > 20, JSON.stringify(note));
}

test('"Konuş" records the microphone and the transcript arrives as a "Mikrofon" block', async () => {
  const ready = await startWithControls();
  // Held as a physician holds it: the running label changes under the pointer meanwhile.
  await dictate(() => physician.click(ready.micButton, { holdMs: 250 }), ready.micButton);
  await assertOneMicrophoneBlock(ready);
});

test('F9 pressed over another program starts and stops the recording', async () => {
  const hbys = await desktop.hbysField();
  const ready = await startWithControls();
  const press = async () => {
    await physician.switchTo(hbys);
    await physician.press('F9');
  };
  await dictate(press, ready.micButton);
  await assertOneMicrophoneBlock(ready);
});
