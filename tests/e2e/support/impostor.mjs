// Another account's program that waits for the service's port: it tries to listen on
// 127.0.0.1:47821 again and again, says "bound" once it holds it, and then prints every request
// it receives as one JSON line.
import { startProbe } from '../lib/probe.mjs';

let probe = null;
while (!probe) {
  probe = await startProbe().catch(() => new Promise((resolve) => setImmediate(() => resolve(null))));
}
const push = probe.requests.push.bind(probe.requests);
probe.requests.push = (request) => {
  process.stdout.write(JSON.stringify(request) + '\n');
  return push(request);
};
process.stdout.write('bound\n');
