// A virtual microphone for the end-to-end tests: a private PulseAudio server whose default source
// hears a Turkish sentence (made by espeak-ng) played in a loop.
import { execFile, spawn } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';

import { waitFor, sleep } from '../../lib/poll.mjs';

const run = promisify(execFile);

export const SENTENCE = 'Hasta iki gündür göğüs ağrısı tarif ediyor. Ateş otuz sekiz derece.';

export class VirtualMicrophone {
  // `env`: the environment that programs must have to hear it (merge it into the shell's).
  static async start(desktop) {
    const mic = new VirtualMicrophone();
    const runtime = path.join(desktop.home, 'pulse-run');
    await fs.mkdir(runtime, { mode: 0o700 });
    mic.env = { XDG_RUNTIME_DIR: runtime, PULSE_SERVER: `unix:${runtime}/pulse/native` };
    const env = { ...desktop.env, ...mic.env };
    // A null sink whose monitor, remapped into an ordinary source, is the default microphone:
    // what is played into the sink is what the microphone hears.
    mic.server = spawn('pulseaudio', [
      '-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit', '--log-target=stderr',
      '-L', 'module-native-protocol-unix',
      '-L', 'module-null-sink sink_name=konusma',
      '-L', 'module-remap-source master=konusma.monitor source_name=sanal_mikrofon',
      '-L', 'module-always-sink',
    ], { env, stdio: 'ignore' });
    mic.exited = new Promise((resolve) => mic.server.on('exit', resolve));
    await waitFor('the sound server', () => run('pactl', ['info'], { env }).then(() => true, () => false));
    await run('pactl', ['set-default-source', 'sanal_mikrofon'], { env });
    const speech = path.join(desktop.home, 'konusma.wav');
    await run('espeak-ng', ['-v', 'tr', '-w', speech, SENTENCE]);
    mic.speaking = (async () => {
      while (!mic.stopped) await run('paplay', ['-d', 'konusma', speech], { env }).catch(() => sleep(100));
    })();
    return mic;
  }

  async stop() {
    this.stopped = true;
    this.server.kill();
    await this.exited;
    await this.speaking;
  }
}
