// Several mailboxes, one monitoring server: three `braxel serve`, each on a log and a store of
// its own, scraped by one prometheus; the sum over them is the sum of the three logs' counts,
// and each mailbox's own sum is its log's.
//
//   node tests/service/mailboxes_test.mjs --braxel BUILD/braxel
//
// Exit status 0 when every check passes, 1 when one fails, 77 when prometheus is missing.
import { join, resolve } from 'node:path';
import {
  MailboxLog,
  check,
  expectCounted,
  expectQuery,
  freePort,
  get,
  option,
  scratchDir,
  startPrometheus,
  startServe,
  stop,
} from './harness.mjs';

const braxel = resolve(option('--braxel'));
const dir = scratchDir('mailboxes');
const mailboxes = [
  { name: 'north', lines: 120, callsigns: ['GB7NNN', 'G4NOR', 'M0NTH'] },
  { name: 'east', lines: 333, callsigns: ['GB7EEE', 'GB7EAS-2', '2E0EST'] },
  { name: 'west', lines: 57, callsigns: ['G0WST', 'M7WES', 'GB7WWW'] },
];
for (const mailbox of mailboxes) {
  mailbox.log = new MailboxLog(join(dir, `${mailbox.name}.log`), { callsigns: mailbox.callsigns });
  mailbox.log.append(mailbox.lines);
  mailbox.port = await freePort();
  mailbox.serve = await startServe(braxel, {
    store: join(dir, `${mailbox.name}.db`),
    logs: [mailbox.log.path],
    port: mailbox.port,
    name: `braxel serve (${mailbox.name})`,
  });
}
const prometheus = await startPrometheus(
  dir,
  mailboxes.map((m) => ({ address: `127.0.0.1:${m.port}`, mailbox: m.name })),
);
// Lines go on arriving at each mailbox while it is scraped.
for (const [i, mailbox] of mailboxes.entries()) mailbox.log.append(10 * (i + 1));
for (const mailbox of mailboxes) await expectCounted(mailbox.serve, mailbox.log.connections, mailbox.name);

const total = mailboxes.reduce((sum, m) => sum + m.log.connections, 0);
await expectQuery(prometheus, 'sum(braxel_connections_total)', total);
const byMailbox = await get(
  `${prometheus.url}/api/v1/query?query=${encodeURIComponent('sum by (mailbox) (braxel_connections_total)')}`,
);
const sums = Object.fromEntries(
  JSON.parse(byMailbox.body).data.result.map((r) => [r.metric.mailbox, Number(r.value[1])]),
);
for (const mailbox of mailboxes) {
  check(sums[mailbox.name] === mailbox.log.connections,
    `${mailbox.name}: prometheus has ${sums[mailbox.name]}, its log ${mailbox.log.connections}`);
}
console.log(
  `prometheus sums ${total} connections over three mailboxes ` +
    `(${mailboxes.map((m) => `${m.name} ${m.log.connections}`).join(', ')})`,
);
for (const mailbox of mailboxes) {
  const status = await stop(mailbox.serve);
  check(status === 'status 0', `${mailbox.serve.name} ends with ${status} on SIGTERM`);
}
await stop(prometheus);
process.exit(0);
