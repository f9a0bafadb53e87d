// `braxel serve` scraped by the real monitoring server: a mailbox log written, rotated by
// rename and by copy and truncate at once after lines are written, deleted and made anew, the server killed with SIGKILL and
// started again while the log goes on and rotates once more; at the end the monitoring server's
// sum(braxel_connections_total) is the number of connection lines the test wrote, and stays so.
// Then Chromium loads the page `/` from the running server and finds its sections.
//
//   node tests/service/monitoring_test.mjs --braxel BUILD/braxel
//
// Exit status 0 when every check passes, 1 when one fails, 77 when prometheus is missing
// (and, for the page alone, Chromium or the browser test's Node modules).
import { copyFileSync, existsSync, mkdtempSync, renameSync, rmSync, truncateSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import {
  MailboxLog,
  check,
  expectCounted,
  expectQuery,
  fail,
  freePort,
  get,
  option,
  scratchDir,
  skip,
  startPrometheus,
  startServe,
  stop,
} from './harness.mjs';

const braxel = resolve(option('--braxel'));
const dir = scratchDir('monitoring');
const store = join(dir, 'history.db');
const logs = [join(dir, 'LOG.0'), join(dir, 'LOG.1')];
const port = await freePort();
const log = new MailboxLog(logs[0]);
const started = Date.now();

// LOG.1 is not there yet: the rotation makes it.
log.append(300);
let serve = await startServe(braxel, { store, logs, port });
const prometheus = await startPrometheus(dir, [{ address: `127.0.0.1:${port}`, mailbox: 'one' }]);
await expectCounted(serve, log.connections, 'the log read at start');

log.append(50);
await expectCounted(serve, log.connections, 'lines appended');

// Rename: the lines written just before the rename are read from the renamed file.
log.append(30);
renameSync(logs[0], logs[1]);
log.append(40);
await expectCounted(serve, log.connections, 'a rotation by rename');

// Copy and truncate, as a rotation keeping one old log does it: the old one goes, the log is
// copied to its name, and the log is cut to nothing and written on.
log.append(25);
rmSync(logs[1]);
copyFileSync(logs[0], logs[1]);
truncateSync(logs[0], 0);
log.append(35);
await expectCounted(serve, log.connections, 'a rotation by copy and truncate');

// Delete and recreate, as a mailbox does that deletes a log it has done with and begins
// another: the deleted log's lines counted before it goes (those written just before the
// deletion are the test deleted_log_test.mjs), then the new one's.
log.append(20);
await expectCounted(serve, log.connections, 'lines appended');
rmSync(logs[0]);
log.append(30);
await expectCounted(serve, log.connections, 'a log deleted and made anew');

// SIGKILL at once after lines are written; more lines and a rotation while it is down; the
// server started again on the same store finds them all, and counts nothing twice.
log.append(40);
await stop(serve, 'SIGKILL');
log.append(60);
renameSync(logs[0], logs[1]);
log.append(20);
serve = await startServe(braxel, { store, logs, port });
await expectCounted(serve, log.connections, 'a restart after SIGKILL');
log.append(15);

await expectQuery(prometheus, 'sum(braxel_connections_total)', log.connections);
const series = await get(
  `${prometheus.url}/api/v1/query?query=${encodeURIComponent('count(braxel_connections_total)')}`,
);
console.log(
  `prometheus counts ${log.connections} connections of ${log.written} lines written ` +
    `(${JSON.parse(series.body).data.result[0]?.value[1]} series) through three rotations and ` +
    `a SIGKILL, in ${((Date.now() - started) / 1000).toFixed(1)} s`,
);

await checkPage(serve.url);
await stop(serve);
check(serve.exitStatus === 'status 0', `braxel serve ends with ${serve.exitStatus} on SIGTERM`);
await stop(prometheus);
process.exit(0);

// The page from the running server in Chromium: its sections in order, a chart in the first.
async function checkPage(url) {
  const chromium = ['/usr/bin/chromium', process.env.BRAXEL_CHROMIUM].find((path) => path && existsSync(path));
  if (!chromium) skip('no Chromium found (install the chromium package, or set BRAXEL_CHROMIUM)');
  let puppeteer;
  try {
    const require = createRequire(new URL('../browser/package.json', import.meta.url));
    puppeteer = (await import(require.resolve('puppeteer-core'))).default;
  } catch {
    skip('puppeteer-core is not installed (run `npm ci` in tests/browser)');
  }
  const profile = mkdtempSync(join(tmpdir(), 'braxel-chromium-'));
  const flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) flags.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true });
  try {
    const page = await browser.newPage();
    const response = await page.goto(`${url}/`, { waitUntil: 'load', timeout: 20000 });
    check(response.status() === 200, `the page answers ${response.status()}`);
    const facts = await page.evaluate(() => ({
      headings: [...document.querySelectorAll('section > h2')].map((h) => h.textContent),
      charts: [...document.querySelectorAll('section svg')].length,
      refresh: document.querySelector('meta[http-equiv="refresh" i]')?.getAttribute('content') ?? '',
      text: document.body.innerText,
    }));
    const want = ['Hours of the day', 'Days of the week, mean per day', 'Hours of the week, mean per day',
      'Who connects', 'Totals'];
    check(
      /^Connections per (day|week)$/.test(facts.headings[0] ?? '') &&
        JSON.stringify(facts.headings.slice(1)) === JSON.stringify(want),
      `the page's sections are ${JSON.stringify(facts.headings)}`,
    );
    check(facts.charts >= 4, `the page draws ${facts.charts} charts`);
    check(/^\s*60\b/.test(facts.refresh), `the page refreshes with "${facts.refresh}", not every minute`);
    console.log(`Chromium finds the page's ${facts.headings.length} sections and ${facts.charts} charts`);
  } catch (error) {
    fail(`the page in Chromium: ${error.message}`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

