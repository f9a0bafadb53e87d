// `braxel serve` under load: for 30 seconds a writer appends 2,000 lines a second to the log
// while 64 connections ask for /metrics, / and /report.json as fast as they are answered (three
// wrk runs, 22, 21 and 21 connections), and a scraper asks for /metrics twice a second beside
// them. No request fails, every line is counted once at the end, a line is counted within two
// seconds of its end, every scrape is answered within one second, and the server's peak memory
// (VmHWM) stays at 64 MiB or less. The figures are printed whether the checks pass or not.
//
//   node tests/service/load_test.mjs --braxel BUILD/braxel [--seconds 30] [--skip REASON]
//
// Exit status 0 when every check passes, 1 when one fails, 77 when skipped (wrk missing, or
// --skip: a build with the sanitizers, whose speed says nothing).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import {
  MailboxLog,
  connectionsIn,
  expectCounted,
  fail,
  freePort,
  get,
  has,
  option,
  scratchDir,
  skip,
  sleep,
  start,
  startServe,
  stop,
  waitFor,
} from './harness.mjs';

const kLinesPerSecond = 2000;
const kScrapeEveryMs = 500;
const kConnections = { '/metrics': 22, '/': 21, '/report.json': 21 };

// A build that cannot say anything of speed skips even where the tools are required.
const skipReason = option('--skip', '');
if (skipReason) {
  console.log(`SKIPPED: ${skipReason}`);
  process.exit(77);
}
if (!has('wrk')) skip('wrk is not installed (the Debian package wrk)');
const braxel = resolve(option('--braxel'));
const seconds = Number(option('--seconds', '30'));
const dir = scratchDir('load');
const log = new MailboxLog(join(dir, 'LOG.0'));
log.append(5000);
const port = await freePort();
const serve = await startServe(braxel, { store: join(dir, 'history.db'), logs: [log.path], port });
await expectCounted(serve, log.connections, 'the log read at start');

// wrk, a run a path, all begun together.
const runs = Object.entries(kConnections).map(([path, connections]) => {
  const child = start('wrk', ['-t2', `-c${connections}`, `-d${seconds}s`, '--timeout', '5s', '--latency',
    `${serve.url}${path}`], { name: `wrk ${path}` });
  return { path, connections, child };
});

// The writer: the lines due by now at 2,000 a second, in appends of whatever is due (about 20
// every 10 ms), each append's time and the connections written with it kept for the lag.
const written = [];
const scrapes = [];
const begin = performance.now();
const end = begin + seconds * 1000;
const writer = (async () => {
  let lines = 0;
  while (performance.now() < end) {
    const due = Math.floor(((performance.now() - begin) / 1000) * kLinesPerSecond);
    if (due > lines) {
      log.append(due - lines);
      lines = due;
      written.push({ at: performance.now(), connections: log.connections });
    }
    await sleep(10);
  }
  log.append(seconds * kLinesPerSecond - lines);
  written.push({ at: performance.now(), connections: log.connections });
})();
// The scraper, twice a second, as the monitoring server would, its answer's time kept.
const scraper = (async () => {
  let next = performance.now();
  while (next < end) {
    const sent = performance.now();
    try {
      const answer = await get(`${serve.url}/metrics`, { timeoutMs: 10000 });
      scrapes.push({ sent, received: performance.now(), ms: answer.ms, status: answer.status,
        counted: connectionsIn(answer.body) });
    } catch (error) {
      scrapes.push({ sent, received: performance.now(), ms: performance.now() - sent, status: String(error) });
    }
    next += kScrapeEveryMs;
    await sleep(Math.max(0, next - performance.now()));
  }
})();
await Promise.all([writer, scraper]);
// The last lines' lag too: the moment the server counts them all is one more answer.
await expectCounted(serve, log.connections, 'every line at the end');
scrapes.push({ received: performance.now(), ms: 0, status: 200, counted: log.connections, last: true });
// wrk ends its runs itself, with its figures.
await waitFor('the wrk runs to end', async () => (runs.every((run) => run.child.exitStatus !== undefined) ? true : undefined),
  { boundMs: 20000 });
const peakKiB = Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${serve.pid}/status`, 'utf8'))[1]);
await stop(serve);

// The figures, then the checks.
const problems = [];
for (const run of runs) {
  const out = run.child.output;
  run.rate = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)?.[1] ?? NaN);
  run.requests = Number(/(\d+) requests in/.exec(out)?.[1] ?? NaN);
  run.p99 = /^\s+99%\s+(\S+)/m.exec(out)?.[1] ?? '?';
  run.max = /Latency\s+\S+\s+\S+\s+(\S+)/.exec(out)?.[1] ?? '?';
  const errors = /Socket errors: (.*)/.exec(out)?.[1];
  const non2xx = /Non-2xx or 3xx responses: (\d+)/.exec(out)?.[1];
  if (!(run.requests > 0)) problems.push(`wrk ${run.path} made no request: ${out}`);
  if (errors) problems.push(`wrk ${run.path}: socket errors ${errors}`);
  if (non2xx) problems.push(`wrk ${run.path}: ${non2xx} answers not 2xx or 3xx`);
}
// A line's lag, at most: the time of the first answer that counts it less the time it was
// written. The lines that answer k counts and answer k-1 did not were all counted by the time
// answer k came, so the oldest of them gives the largest lag of the step.
let lagMs = 0;
let writtenAt = 0;
let before = scrapes[0]?.counted ?? 0;
for (const scrape of scrapes.filter((s) => s.counted !== undefined)) {
  if (scrape.counted > before) {
    while (writtenAt < written.length && written[writtenAt].connections <= before) writtenAt += 1;
    if (writtenAt < written.length) lagMs = Math.max(lagMs, scrape.received - written[writtenAt].at);
    before = scrape.counted;
  }
}
const slowest = Math.max(...scrapes.map((s) => s.ms));
scrapes.pop();
const failedScrapes = scrapes.filter((s) => s.status !== 200);
console.log(
  [
    `load for ${seconds} s: ${log.written - 5000} lines appended at ${kLinesPerSecond}/s, ` +
      `${log.connections} connections in the log, every one counted once`,
    ...runs.map((r) => `  ${r.path.padEnd(13)} ${r.connections} connections: ${r.rate} answers/s, ` +
      `${r.requests} in all, latency p99 ${r.p99}, max ${r.max}`),
    `  scrapes: ${scrapes.length}, slowest ${slowest.toFixed(1)} ms, failed ${failedScrapes.length}`,
    `  lag from a line's end to its count: at most ${(lagMs / 1000).toFixed(2)} s (scrapes every ${kScrapeEveryMs} ms)`,
    `  peak memory of the server (VmHWM): ${(peakKiB / 1024).toFixed(1)} MiB`,
  ].join('\n'),
);
if (failedScrapes.length) problems.push(`${failedScrapes.length} scrapes failed: ${failedScrapes[0].status}`);
if (slowest >= 1000) problems.push(`the slowest scrape took ${slowest.toFixed(0)} ms, not under a second`);
if (lagMs >= 2000) problems.push(`a line was counted ${(lagMs / 1000).toFixed(2)} s after its end`);
if (peakKiB > 64 * 1024) problems.push(`the server's peak memory is ${(peakKiB / 1024).toFixed(1)} MiB`);
if (problems.length) fail(problems.join('; '));
process.exit(0);
