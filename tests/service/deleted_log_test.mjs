// A log deleted at once after lines are written to it, and made anew: the lines written just
// before the deletion are counted, as `tail -F` shows them, and the new log's after them.
//
//   node tests/service/deleted_log_test.mjs --braxel BUILD/braxel
//
// Exit status 0 when every line is counted once, 1 on any other count (its message says so
// when exactly the lines written just before the deletion are lost: the follower read the log
// by its name, not through the file it holds open).
import { rmSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  MailboxLog,
  connectionsIn,
  expectCounted,
  fail,
  freePort,
  get,
  option,
  scratchDir,
  sleep,
  startServe,
  stop,
} from './harness.mjs';

const braxel = resolve(option('--braxel'));
const dir = scratchDir('deleted');
const log = new MailboxLog(join(dir, 'LOG.0'));
log.append(100);
const serve = await startServe(braxel, { store: join(dir, 'history.db'), logs: [log.path], port: await freePort() });
await expectCounted(serve, log.connections, 'the log read at start');

const before = log.connections;
log.append(20);
const lastLines = log.connections - before;
rmSync(log.path);
log.append(30);
// The follower looks at least once a second; three seconds are enough for it to settle.
let seen;
const end = Date.now() + 3000;
while (Date.now() < end && seen !== log.connections) {
  seen = connectionsIn((await get(`${serve.url}/metrics`)).body);
  await sleep(100);
}
const status = await stop(serve);
if (status !== 'status 0') fail(`braxel serve ends with ${status} on SIGTERM: ${serve.output}`);
if (seen === log.connections) {
  console.log(`all ${seen} connections counted, the ${lastLines} written just before the deletion among them`);
  process.exit(0);
}
if (seen === log.connections - lastLines) {
  fail(`the ${lastLines} connections written to the log just before its deletion are not counted ` +
    `(${seen} of ${log.connections}): the log was read by its name, not through the file held open`);
}
fail(`${seen} connections counted of ${log.connections} written`);
