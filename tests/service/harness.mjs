// What the service's tests share: free loopback ports, `braxel serve` and a monitoring server
// started and stopped by the test, a mailbox log written with the test's own count of its
// connections, and waits that end on an event or a bound, never a fixed sleep.
//
// Every child is started in a process group of its own and killed with it when the test ends,
// however it ends. A test skips (exit 77) with its reason when a tool is missing, unless
// BRAXEL_SERVICE_REQUIRED is set (scripts/check sets it), when that is a failure.
import { spawn, spawnSync } from 'node:child_process';
import { appendFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    if (fallback !== undefined) return fallback;
    console.error(`${process.argv[1]}: ${name} is needed`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

export function skip(reason) {
  if (process.env.BRAXEL_SERVICE_REQUIRED) fail(reason);
  console.log(`SKIPPED: ${reason}`);
  cleanUp();
  process.exit(77);
}

export function fail(reason) {
  console.error(`FAIL: ${reason}`);
  cleanUp();
  process.exit(1);
}

export function check(condition, reason) {
  if (!condition) fail(reason);
}

export function has(program) {
  return spawnSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' }).status === 0;
}

const children = new Set();
const scratch = [];
let keep = false;

function cleanUp() {
  for (const child of children) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
  }
  children.clear();
  if (!keep) for (const dir of scratch) rmSync(dir, { recursive: true, force: true });
}
process.on('exit', cleanUp);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => fail(`stopped by ${signal}`));

// A scratch directory removed at the end (kept when BRAXEL_KEEP is set, for a look after a
// failure).
export function scratchDir(name) {
  keep = Boolean(process.env.BRAXEL_KEEP);
  const dir = mkdtempSync(join(tmpdir(), `braxel-${name}-`));
  scratch.push(dir);
  if (keep) console.log(`scratch directory: ${dir}`);
  return dir;
}

// A port on 127.0.0.1 that nothing listens on at the moment of asking.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Asks `probe` every `everyMs` until it gives a value other than undefined (returned) or
// `boundMs` passes (a failure that says what was awaited and what was seen last).
export async function waitFor(what, probe, { boundMs = 20000, everyMs = 100 } = {}) {
  const end = Date.now() + boundMs;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined) return value;
      last = 'not yet';
    } catch (error) {
      last = String(error?.message ?? error);
    }
    if (Date.now() > end) fail(`${what}: not within ${boundMs} ms (last: ${last})`);
    await sleep(everyMs);
  }
}

// A GET (or `method`) with a bound of its own; resolves to { status, body, ms }.
export async function get(url, { timeoutMs = 5000, method = 'GET', headers = {} } = {}) {
  const start = performance.now();
  const response = await fetch(url, { method, headers, signal: AbortSignal.timeout(timeoutMs) });
  const body = await response.text();
  return { status: response.status, body, headers: response.headers, ms: performance.now() - start };
}

// A child started in its own process group, its stderr kept (the last 64 KiB) for the failure
// message, killed at the end of the test.
export function start(program, args, { name = program, env = {} } = {}) {
  const child = spawn(program, args, {
    detached: true,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...env },
  });
  children.add(child);
  child.name = name;
  child.output = '';
  const keepOutput = (data) => {
    child.output = (child.output + data.toString()).slice(-65536);
  };
  child.stdout.on('data', keepOutput);
  child.stderr.on('data', keepOutput);
  child.ended = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      children.delete(child);
      child.exitStatus = signal ? `signal ${signal}` : `status ${code}`;
      resolve(child.exitStatus);
    }),
  );
  return child;
}

// Sends `signal` to the child's group and waits at most `boundMs` for it to end.
export async function stop(child, signal = 'SIGTERM', boundMs = 5000) {
  if (child.exitStatus === undefined) process.kill(-child.pid, signal);
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve('late'), boundMs);
  });
  const status = await Promise.race([child.ended, late]);
  clearTimeout(timer);
  if (status === 'late') fail(`${child.name} has not ended ${boundMs} ms after ${signal}`);
  return status;
}

// `braxel serve` on 127.0.0.1:PORT with its own store, ready when /healthz answers 200.
export async function startServe(braxel, { store, logs, port, name = 'braxel serve' }) {
  const child = start(braxel, ['serve', '--store', store, '--listen', `127.0.0.1:${port}`, ...logs], {
    name,
  });
  child.url = `http://127.0.0.1:${port}`;
  await waitFor(`${name} ready on ${child.url}/healthz`, async () => {
    if (child.exitStatus !== undefined) fail(`${name} ended with ${child.exitStatus}: ${child.output}`);
    return (await get(`${child.url}/healthz`, { timeoutMs: 2000 })).status === 200 ? true : undefined;
  });
  return child;
}

// The monitoring server on 127.0.0.1:PORT with a data directory of its own, scraping each of
// `targets` ({ address, mailbox }) every second.
export async function startPrometheus(dir, targets) {
  if (!has('prometheus')) skip('prometheus is not installed (the Debian package prometheus)');
  const port = await freePort();
  const config = join(dir, 'prometheus.yml');
  const lines = [
    'global:',
    '  scrape_interval: 1s',
    '  scrape_timeout: 1s',
    '  evaluation_interval: 1s',
    'scrape_configs:',
    '  - job_name: braxel',
    '    static_configs:',
  ];
  for (const target of targets) {
    lines.push(`      - targets: ['${target.address}']`, `        labels: { mailbox: '${target.mailbox}' }`);
  }
  writeFileSync(config, `${lines.join('\n')}\n`);
  mkdirSync(join(dir, 'data'), { recursive: true });
  const child = start(
    'prometheus',
    [
      `--config.file=${config}`,
      `--storage.tsdb.path=${join(dir, 'data')}`,
      `--web.listen-address=127.0.0.1:${port}`,
      '--log.level=warn',
    ],
    { name: 'prometheus' },
  );
  child.url = `http://127.0.0.1:${port}`;
  await waitFor('prometheus ready', async () => {
    if (child.exitStatus !== undefined) fail(`prometheus ended with ${child.exitStatus}: ${child.output}`);
    return (await get(`${child.url}/-/ready`, { timeoutMs: 2000 })).status === 200 ? true : undefined;
  });
  return child;
}

// The value of an instant query that gives one number, or undefined while it gives none.
export async function queryNumber(prometheus, expression) {
  const answer = await get(`${prometheus.url}/api/v1/query?query=${encodeURIComponent(expression)}`);
  check(answer.status === 200, `prometheus answers ${answer.status} to ${expression}: ${answer.body}`);
  const result = JSON.parse(answer.body).data.result;
  return result.length === 1 ? Number(result[0].value[1]) : undefined;
}

// Waits until the monitoring server's `expression` equals `want`, then makes sure it stays so
// for two more scrapes (a count that goes on past the lines written is counted twice).
export async function expectQuery(prometheus, expression, want, boundMs = 30000) {
  let seen;
  await waitFor(
    `${expression} to be ${want}`,
    async () => {
      seen = await queryNumber(prometheus, expression);
      if (seen > want) fail(`${expression} is ${seen}, more than the ${want} connections written`);
      return seen === want ? true : undefined;
    },
    { boundMs, everyMs: 250 },
  );
  await sleep(2500);
  const after = await queryNumber(prometheus, expression);
  check(after === want, `${expression} went from ${want} to ${after}`);
}

// A mailbox log the test writes, a connection line or a line of another kind at a time, keeping
// its own count of the connection lines: the count the server must reach. Each line is written
// whole, its line end with it, in one append.
export class MailboxLog {
  constructor(path, { callsigns = ['GB7ABC', 'G4XYZ', 'M0AAA', 'GB7QQQ-1', '2E0BBB'] } = {}) {
    this.path = path;
    this.callsigns = callsigns;
    this.connections = 0;
    this.written = 0;
  }

  // `count` lines: every fifth a line that is no connection, the others in and out in turn, the
  // callsigns in turn. The n-th line of the log is at n seconds past midnight of the n / 86400-th
  // day from 1 December 2026, so that no two lines are alike (a log begun anew never starts
  // with a line that another log began with).
  lines(count) {
    const out = [];
    for (let i = 0; i < count; i += 1) {
      const n = this.written + i;
      const date = new Date(Date.UTC(2026, 11, 1 + Math.floor(n / 86400)));
      const day = date.toISOString().slice(2, 10).replaceAll('-', '');
      const t = n % 86400;
      const time = [Math.floor(t / 3600), Math.floor(t / 60) % 60, t % 60]
        .map((part) => String(part).padStart(2, '0'))
        .join(':');
      const call = this.callsigns[n % this.callsigns.length].padEnd(6, ' ');
      if (n % 5 === 4) {
        out.push(`${day} ${time}  ${call} Link failure DI`);
      } else {
        const code = n % 2 === 0 ? 'CI' : 'CO';
        out.push(`${day} ${time}  ${call} Connected to mailbox on port 1 ${code}`);
        this.connections += 1;
      }
    }
    this.written += count;
    return out.map((line) => `${line}\n`).join('');
  }

  append(count) {
    appendFileSync(this.path, this.lines(count));
  }
}

// The sum of braxel_connections_total's series in a /metrics answer, or undefined without one.
export function connectionsIn(metrics) {
  let sum;
  for (const line of metrics.split('\n')) {
    const match = /^braxel_connections_total(?:\{[^}]*\})? ([0-9.e+]+)/.exec(line);
    if (match) sum = (sum ?? 0) + Number(match[1]);
  }
  return sum;
}

// Waits until the server's own /metrics counts `want` connections, the quicker check between
// the steps of a test (the monitoring server's answer is the test's last word).
export async function expectCounted(serve, want, what, boundMs = 10000) {
  await waitFor(`${what}: ${want} connections in ${serve.url}/metrics`, async () => {
    if (serve.exitStatus !== undefined) fail(`${serve.name} ended with ${serve.exitStatus}: ${serve.output}`);
    const seen = connectionsIn((await get(`${serve.url}/metrics`)).body);
    if (seen > want) fail(`${what}: ${seen} connections counted, more than the ${want} written`);
    if (seen !== want) throw new Error(`${seen} counted`);
    return true;
  }, { boundMs });
}
