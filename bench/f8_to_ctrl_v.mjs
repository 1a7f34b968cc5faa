// The whole road from F8's release to the Ctrl+V that reaches the HBYS field: X hot key, release
// sampling, `hbys-aktar` to the page, the page's `hbys_yapistir`, the 40 ms wait and XTest. Runs
// the real shell and service under a private Xvfb; run it inside a private network namespace:
//   unshare -n sh -c 'ip link set lo up && node bench/f8_to_ctrl_v.mjs [runs]'
import { Desktop, SERVICE, waitFor, sleep } from '../tests/e2e/desktop.mjs';

const runs = Number(process.argv[2] ?? 15);
const desktop = await Desktop.start();
try {
  const hbys = await desktop.hbysField();
  await desktop.startKalemo({ firstRun: false });
  // xdotool sends the release somewhere between its start and its end: both bounds are kept.
  const upper = [];
  const lower = [];
  for (let run = 0; run < runs; run++) {
    await fetch(`${SERVICE}/sim/transcript/`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ text: `Dikte ${run}.`, uncertain_words: [], llm_changed: [] }),
    });
    await sleep(500);
    await desktop.physician.switchTo(hbys);
    const seen = hbys.output().length;
    await desktop.physician.hold('F8');
    await sleep(150 + 13 * (run % 4));
    const before = Number(process.hrtime.bigint()) / 1e6;  // CLOCK_MONOTONIC, as the peer's
    await desktop.physician.release('F8');
    const after = Number(process.hrtime.bigint()) / 1e6;
    const line = await waitFor('the Ctrl+V', () => hbys.output().slice(seen).match(/control ([\d.]+)/), { timeoutMs: 5000 })
      .catch(() => null);
    if (line) {
      upper.push(Number(line[1]) - before);
      lower.push(Number(line[1]) - after);
    }
    await sleep(900);  // past the clipboard restore
  }
  const median = (values) => values.sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
  console.log(`F8 release -> Ctrl+V in the HBYS field over ${upper.length} of ${runs} runs: median between ` +
    `${median(lower).toFixed(1)} and ${median(upper).toFixed(1)} ms (after / before xdotool's release); ` +
    'includes the 40 ms wait and 0-50 ms of release sampling');
} finally {
  await desktop.stop();
}
