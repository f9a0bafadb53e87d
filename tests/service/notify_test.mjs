// `braxel serve` started as a Type=notify service is: the service manager's socket (a datagram
// socket named by NOTIFY_SOCKET, here a small Python listener) gets READY=1 once the logs are
// read, when /healthz answers 200, and STOPPING=1 on SIGTERM, before the program ends with 0. A
// build without libsystemd (--systemd OFF) sends nothing at all.
//
//   node tests/service/notify_test.mjs --braxel BUILD/braxel --systemd ON|OFF
//
// Exit status 0 when every check passes, 1 when one fails, 77 when python3 is missing.
import { createInterface } from 'node:readline';
import { join, resolve } from 'node:path';
import {
  MailboxLog,
  check,
  expectCounted,
  freePort,
  get,
  has,
  option,
  scratchDir,
  skip,
  sleep,
  start,
  stop,
  waitFor,
} from './harness.mjs';

const braxel = resolve(option('--braxel'));
const withSystemd = option('--systemd') === 'ON';
if (!has('python3')) skip('python3 is not installed (it plays the service manager)');
const dir = scratchDir('notify');
const socket = join(dir, 'notify');

// The manager: binds the socket, says so, then prints each datagram as a line of JSON.
const manager = start('python3', ['-u', '-c', `
import json, socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(sys.argv[1])
print(json.dumps("bound"))
while True:
    print(json.dumps(s.recv(4096).decode()))
`, socket], { name: 'the manager' });
const messages = [];
createInterface({ input: manager.stdout }).on('line', (line) => messages.push({ text: JSON.parse(line) }));
await waitFor('the manager socket', async () => (messages.length ? true : undefined));
messages.shift();

const log = new MailboxLog(join(dir, 'LOG.0'));
log.append(2000);
const port = await freePort();
const url = `http://127.0.0.1:${port}`;
const serve = start(braxel, ['serve', '--store', join(dir, 'history.db'), '--listen', `127.0.0.1:${port}`, log.path],
  { name: 'braxel serve', env: { NOTIFY_SOCKET: socket } });
serve.url = url;

if (withSystemd) {
  // At READY=1 the server already answers /healthz with 200.
  const ready = await waitFor('READY=1 from braxel serve', async () => {
    check(serve.exitStatus === undefined, `braxel serve ended with ${serve.exitStatus}: ${serve.output}`);
    return messages.find((m) => m.text.split('\n').includes('READY=1'));
  });
  const health = await get(`${url}/healthz`);
  check(health.status === 200, `/healthz answers ${health.status} after READY=1`);
  check(messages.indexOf(ready) === 0, `messages before READY=1: ${JSON.stringify(messages)}`);
  await expectCounted(serve, log.connections, 'the log read at start');
  const status = await stop(serve);
  check(status === 'status 0', `braxel serve ends with ${status} on SIGTERM`);
  await waitFor('STOPPING=1 from braxel serve', async () =>
    messages.find((m) => m.text.split('\n').includes('STOPPING=1')));
  console.log(`the manager was told: ${messages.map((m) => JSON.stringify(m.text)).join(', ')}`);
} else {
  await waitFor('/healthz to answer 200', async () =>
    ((await get(`${url}/healthz`, { timeoutMs: 2000 })).status === 200 ? true : undefined));
  const status = await stop(serve);
  check(status === 'status 0', `braxel serve ends with ${status} on SIGTERM`);
  await sleep(200);
  check(messages.length === 0, `a build without libsystemd told the manager ${JSON.stringify(messages)}`);
  console.log('a build without libsystemd tells the manager nothing');
}
await stop(manager);
process.exit(0);
