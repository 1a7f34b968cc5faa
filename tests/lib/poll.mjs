// Waiting for an event that no callback announces: `probe` is asked again and again until it gives
// a truthy value, which is returned. Tests give no deadline, since a busy machine may take any time
// (each layer's runner ends a test that can never pass); a note every half minute says what is
// awaited. A benchmark may give `timeoutMs`, after which the wait fails naming what it waited for.
// `between` runs after each miss (default: a pause of 50 ms).
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, options = {}) {
  if (typeof what !== 'string' || typeof probe !== 'function' || typeof options !== 'object') {
    throw new TypeError('waitFor(what, probe, { timeoutMs, between })');
  }
  const { timeoutMs = Infinity, between = () => sleep(50) } = options;
  const started = Date.now();
  let noted = started;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() - started > timeoutMs) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    if (Date.now() - noted > 30_000) {
      noted = Date.now();
      console.error(`still waiting for ${what} (${Math.round((noted - started) / 1000)} s)`);
    }
    await between();
  }
}
