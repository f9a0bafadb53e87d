// The report page and the SVG pictures of the sample log, and the pages of a log of a few months
// and of one of more than a year (made here), opened in the system's Chromium at a desktop and a
// phone width: nothing scrolls sideways on the phone, not even a table opened, no text of a chart
// runs into another, every chart has a bar a bin and draws each bar that has a count, the bar
// charts compare the GB7 mailboxes with the other callsigns in their legends, a trend past a few
// weeks is labelled by months, its weekends banded and its partial weeks lighter, the page's
// tables hold the counts of `-f json` and the days of each weekday, nothing is fetched from
// outside the document, and the screenshots show a picture, not a blank.
//
//   node tests/browser/page_test.mjs --braxel BUILD/braxel --log examples/sample.log \
//        --out BUILD/browser
//
// The log is named to braxel as given, so that the page shows it so.
//
// Exit status 0 when every check passes, 1 when one fails, 77 when Chromium or the Node
// modules are missing (unless BRAXEL_BROWSER_REQUIRED is set, when that is a failure too).
// The browser is BRAXEL_CHROMIUM, else /usr/bin/chromium, else chromium on the PATH.
import { execFileSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const kWidths = [1280, 390];
const kScreens = { 1280: 'desktop', 390: 'phone' };

function option(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) {
    console.error(`page_test: ${name} is needed`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

function skip(reason) {
  if (process.env.BRAXEL_BROWSER_REQUIRED) {
    console.error(`page_test: ${reason}`);
    process.exit(1);
  }
  console.log(`SKIPPED: ${reason}`);
  process.exit(77);
}

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function findChromium() {
  if (process.env.BRAXEL_CHROMIUM) {
    if (executable(process.env.BRAXEL_CHROMIUM)) return process.env.BRAXEL_CHROMIUM;
    skip(`BRAXEL_CHROMIUM names no program: ${process.env.BRAXEL_CHROMIUM}`);
  }
  if (executable('/usr/bin/chromium')) return '/usr/bin/chromium';
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      if (dir && executable(join(dir, name))) return join(dir, name);
    }
  }
  return null;
}

const braxel = resolve(option('--braxel'));
const log = option('--log');
const out = resolve(option('--out'));
const chromium = findChromium();
if (!chromium) skip('no Chromium found (install the chromium package, or set BRAXEL_CHROMIUM)');
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  skip('puppeteer-core is not installed (run `npm ci` in tests/browser)');
}

let failures = 0;
function check(ok, what) {
  if (!ok) {
    failures += 1;
    console.log(`FAILED: ${what}`);
  }
}

// A log of the days from `first` to `last` (ISO dates), some connections an hour of the GB7
// mailboxes and of other callsigns, in and out, busier in the evening and at the weekend.
function madeLog(name, first, last) {
  const calls = ['GB7ABC', 'GB7XYZ', 'G4ABC', 'M0DEF', '2E0GHI', 'G8JKL'];
  let seed = 7;
  const next = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const lines = [];
  for (let day = new Date(`${first}T00:00Z`); day <= new Date(`${last}T00:00Z`); ) {
    const date = day.toISOString().slice(2, 10).replaceAll('-', '');
    const weekend = day.getUTCDay() === 0 || day.getUTCDay() === 6;
    for (let hour = 0; hour < 24; hour += 1) {
      const many = Math.floor(next() * (hour >= 17 ? 8 : 4) * (weekend ? 1.5 : 1));
      for (let i = 0; i < many; i += 1) {
        const call = calls[Math.floor(next() * calls.length)];
        const minute = String(Math.floor(next() * 60)).padStart(2, '0');
        const code = call.startsWith('GB7') || next() < 0.2 ? 'CO' : 'CI';
        lines.push(`${date} ${String(hour).padStart(2, '0')}:${minute}:07  ${call.padEnd(6)} Connected ${code}`);
      }
    }
    day = new Date(day.getTime() + 86400000);
  }
  const file = join(out, name);
  writeFileSync(file, `${lines.join('\r\n')}\r\n`);
  return file;
}

// The documents under test, each with the JSON of the same count.
mkdirSync(out, { recursive: true });
function made(name, args, from = log, expect = {}) {
  const file = join(out, name);
  execFileSync(braxel, ['report', ...args, '-o', file, from]);
  const formatAt = args.indexOf('-f');
  const jsonArgs = args.filter((_, i) => i !== formatAt && i !== formatAt + 1);
  const json = JSON.parse(execFileSync(braxel, ['report', ...jsonArgs, '-f', 'json', from]));
  return { name, file, json, ...expect };
}
const documents = [
  made('sample.html', ['-f', 'html'], log, { trend: 'day', weekends: true }),
  // From a Wednesday in January to a Friday in April: a daily trend by months.
  made('months.html', ['-f', 'html'], madeLog('months.log', '1993-01-13', '1993-04-02'), {
    trend: 'day',
    months: true,
    weekends: true,
  }),
  // Wednesday 17 March 1993 to Friday 24 June 1994: a weekly trend, its first and last weeks
  // partial.
  made('long.html', ['-f', 'html'], madeLog('long.log', '1993-03-17', '1994-06-24'), {
    trend: 'week',
    months: true,
    partial: true,
  }),
  made('sample-incoming.svg', ['-d', 'in', '-f', 'svg']),
  made('sample-both-days.svg', ['-d', 'both', '-x', 'days', '-f', 'svg']),
];

// The days of each weekday, Monday first, from one ISO date to another.
function weekdayDays(first, last) {
  const days = [0, 0, 0, 0, 0, 0, 0];
  for (let day = new Date(`${first}T00:00Z`); day <= new Date(`${last}T00:00Z`); ) {
    days[(day.getUTCDay() + 6) % 7] += 1;
    day = new Date(day.getTime() + 86400000);
  }
  return days;
}

const profile = mkdtempSync(join(tmpdir(), 'braxel-chromium-'));
const flags = [
  '--headless',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  `--user-data-dir=${profile}`,
];
// Chromium will not start as root inside its sandbox; the sandbox stays on for anyone else.
if (process.getuid?.() === 0) flags.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, args: flags, headless: true });

// How many distinct colours a PNG has, and the share of its pixels that are not white,
// decoded by the browser itself on a page of its own.
async function pictureFacts(png) {
  const page = await browser.newPage();
  try {
    return await page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const pixels = context.getImageData(0, 0, image.width, image.height).data;
      const colours = new Set();
      let marked = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        colours.add((pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2]);
        if (pixels[i] < 240 || pixels[i + 1] < 240 || pixels[i + 2] < 240) marked += 1;
      }
      return { colours: colours.size, marked: marked / (pixels.length / 4) };
    }, png.toString('base64'));
  } finally {
    await page.close();
  }
}

try {
  for (const doc of documents) {
    const url = pathToFileURL(doc.file).href;
    for (const width of kWidths) {
      const where = `${doc.name} at ${width} px`;
      const page = await browser.newPage();
      await page.setViewport({ width, height: 900 });
      const outside = [];
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        if (request.url() === url) {
          request.continue();
        } else {
          outside.push(request.url());
          request.abort();
        }
      });
      // A load the page's own policy refused is a reference outside it all the same.
      page.on('console', (message) => {
        if (/Content Security Policy/i.test(message.text())) outside.push(message.text());
      });
      await page.goto(url, { waitUntil: 'load' });

      const facts = await page.evaluate(() => {
        const root = document.scrollingElement ?? document.documentElement;
        const scrollWidth = root.scrollWidth;
        window.scrollTo(100000, 0);
        // Every table opened: none wider than its box, nor than the window; then as they were.
        const folded = [...document.querySelectorAll('details:not([open])')];
        for (const details of folded) details.open = true;
        const wideTables = [...document.querySelectorAll('.table')]
          .filter((box) => box.scrollWidth > box.clientWidth)
          .map((box) => `${box.querySelector('table')?.rows[0]?.textContent}: ${box.scrollWidth} > ${box.clientWidth}`);
        const openedWidth = root.scrollWidth;
        for (const details of folded) details.open = false;
        const headings = [...document.querySelectorAll('section > h2')].map((h) => h.textContent);
        // The charts shown: of a pair, the page shows the wide or the narrow one.
        const shown = [...document.querySelectorAll('svg')].filter(
          (svg) => svg.getBoundingClientRect().width > 0,
        );
        const charts = shown.map((svg) => ({
          kind: svg.getAttribute('class') ?? '',
          width: svg.getBoundingClientRect().width,
          bars: svg.querySelectorAll('g.bar').length,
          cells: svg.querySelectorAll('rect.cell').length,
          section: svg.closest('section') ? [...document.querySelectorAll('section')].indexOf(svg.closest('section')) : -1,
          drawn: [...svg.querySelectorAll('g.bar')].filter((bar) =>
            [...bar.querySelectorAll('rect')].some((rect) => {
              const box = rect.getBoundingClientRect();
              return box.width > 0 && box.height > 0;
            }),
          ).length,
          title: svg.querySelector(':scope > title')?.textContent ?? '',
          desc: svg.querySelector(':scope > desc')?.textContent ?? '',
          texts: [...svg.querySelectorAll('text')].map((text) => text.textContent),
          lighter: [...svg.querySelectorAll('g.bar')].flatMap((bar, i) =>
            bar.querySelector('rect[fill-opacity]') ? [i] : [],
          ),
          // Texts whose line boxes overlap by more than 2 px each way (a line box stands some 2 px
          // above and below its glyphs).
          touching: (() => {
            const boxes = [...svg.querySelectorAll('text')].map((text) => ({
              text: text.textContent,
              box: text.getBoundingClientRect(),
            }));
            const met = [];
            for (let i = 0; i < boxes.length; i += 1) {
              for (let j = i + 1; j < boxes.length; j += 1) {
                const a = boxes[i].box;
                const b = boxes[j].box;
                const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
                const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
                if (across > 2 && down > 2) met.push(`${boxes[i].text} / ${boxes[j].text}`);
              }
            }
            return met;
          })(),
        }));
        const rowsOf = (table) =>
          [...table.querySelectorAll('tbody tr')].map((row) =>
            [...row.cells].map((cell) => cell.textContent),
          );
        const tables = [...document.querySelectorAll('table')].map(rowsOf);
        // The first table of each section, which holds the numbers of its chart.
        const sectionTables = [...document.querySelectorAll('section')].map((section) => {
          const table = section.querySelector('table');
          return table ? rowsOf(table) : [];
        });
        const references = [
          ...document.querySelectorAll('[src], [href], [srcset], link, script, iframe, object'),
        ].map((element) => element.outerHTML.slice(0, 80));
        return {
          references,
          wideTables,
          openedWidth,
          headings,
          scrollWidth,
          scrollX: window.scrollX,
          viewport: window.innerWidth,
          charts,
          tables,
          sectionTables,
        };
      });

      check(facts.scrollX === 0, `${where}: scrolls sideways by ${facts.scrollX} px`);
      if (doc.name.endsWith('.html')) {
        check(
          facts.scrollWidth <= facts.viewport && facts.openedWidth <= facts.viewport,
          `${where}: ${facts.scrollWidth} px wide (${facts.openedWidth} with its tables open) in a ${facts.viewport} px window`,
        );
        check(facts.wideTables.length === 0, `${where}: tables scroll sideways: ${facts.wideTables.join('; ')}`);
      }
      for (const chart of facts.charts) {
        check(chart.touching.length === 0, `${where}: texts meet in "${chart.title}": ${chart.touching.join(', ')}`);
      }
      const number = (text) => Number(text.replaceAll(',', ''));
      if (doc.name.endsWith('.html')) {
        // A chart a section (the trend, the hours, the weekdays, the hours of the week), the
        // wide or the narrow one as the window's width says, each with a bar (a cell of the
        // heat map) a row of its section's table, drawn where the count is not zero.
        check(facts.charts.length === 4, `${where}: ${facts.charts.length} charts shown, not 4`);
        const kind = width < 576 ? 'chart narrow' : 'chart wide';
        for (const chart of facts.charts) {
          check(chart.kind === kind, `${where}: not the ${kind} chart shown`);
          const rows = facts.sectionTables[chart.section] ?? [];
          if (chart.cells > 0) {
            check(chart.cells === rows.length * 7, `${where}: ${chart.cells} cells for ${rows.length} hours`);
            continue;
          }
          const nonzero = rows.filter((row) => number(row[row.length - 1]) > 0).length;
          check(chart.bars === rows.length, `${where}: ${chart.bars} bars for ${rows.length} bins`);
          check(chart.drawn === nonzero, `${where}: ${chart.drawn} bars drawn of ${nonzero} counted`);
        }
        // The hours' table holds the numbers of the JSON of the same count.
        const hours = facts.sectionTables[1];
        check(
          JSON.stringify(hours?.map((row) => [row[0], number(row[row.length - 1])])) ===
            JSON.stringify(doc.json.bins.map((bin) => [bin.label, bin.count])),
          `${where}: the table of the hours differs from the JSON: ${JSON.stringify(hours)}`,
        );
        // The sections, in order; the bar charts compare the GB7 mailboxes and the others.
        const trend = doc.trend === 'week' ? 'Connections per week' : 'Connections per day';
        const headings = [trend, 'Hours of the day', 'Days of the week, mean per day',
          'Hours of the week, mean per day', 'Who connects', 'Totals'];
        check(
          JSON.stringify(facts.headings) === JSON.stringify(headings),
          `${where}: sections ${JSON.stringify(facts.headings)}`,
        );
        for (const chart of facts.charts.filter((c) => c.bars > 0)) {
          check(chart.texts.includes('GB7') && chart.texts.includes('NON-GB7'), `${where}: no legend of GB7 and NON-GB7 in "${chart.title}"`);
        }
        const trendChart = facts.charts.find((c) => c.section === 0);
        const monthLabel = /^(?:[A-Z][a-z]{2}(?: [0-9]{4})?|[0-9]{4})$/;
        const binLabel = /^[0-9]{4}-(?:W[0-9]{2}|[0-9]{2}-[0-9]{2})$/;
        if (doc.months) {
          check(
            trendChart.texts.filter((t) => monthLabel.test(t)).length >= 3 &&
              !trendChart.texts.some((t) => binLabel.test(t)),
            `${where}: the trend not labelled by months: ${trendChart.texts.join(' ')}`,
          );
        }
        check(
          trendChart.texts.includes('weekend') === Boolean(doc.weekends),
          `${where}: weekends ${doc.weekends ? 'not ' : ''}named in the trend's legend`,
        );
        const lighter = doc.partial ? [0, trendChart.bars - 1] : [];
        check(
          JSON.stringify(trendChart.lighter) === JSON.stringify(lighter) &&
            trendChart.texts.includes('partial week') === Boolean(doc.partial),
          `${where}: lighter bars ${JSON.stringify(trendChart.lighter)}, not ${JSON.stringify(lighter)}`,
        );
        // The weekdays' table says how many of each the period holds.
        const days = weekdayDays(doc.json.covered.from, doc.json.covered.to);
        const weekdays = facts.sectionTables[2] ?? [];
        check(
          JSON.stringify(weekdays.map((row) => Number(row[1]))) === JSON.stringify(days),
          `${where}: weekday days ${JSON.stringify(weekdays.map((row) => row[1]))}, not ${JSON.stringify(days)}`,
        );
        const totals = facts.tables[facts.tables.length - 1];
        const both = totals.find((row) => row[0] === 'both' && row[1] === 'ALL');
        check(number(both?.[2] ?? '') === doc.json.total, `${where}: totals ${JSON.stringify(totals)} differ from the JSON`);
      } else {
        const counts = doc.json.bins.map((bin) => bin.count);
        const nonzero = counts.filter((count) => count > 0).length;
        check(facts.charts.length === 1, `${where}: ${facts.charts.length} charts shown, not 1`);
        for (const chart of facts.charts) {
          check(chart.bars === counts.length, `${where}: ${chart.bars} bars for ${counts.length} bins`);
          check(chart.drawn === nonzero, `${where}: ${chart.drawn} bars drawn of ${nonzero} counted`);
        }
      }
      for (const chart of facts.charts) {
        check(chart.width > 0 && chart.width <= width, `${where}: chart ${chart.width} px wide`);
        check(chart.title !== '' && chart.desc !== '', `${where}: chart without title or desc`);
      }
      check(outside.length === 0, `${where}: requested ${outside.join(', ')}`);
      check(facts.references.length === 0, `${where}: refers to ${facts.references.join(', ')}`);

      const shot = join(out, `${doc.name.replace(/\.[a-z]+$/, '')}-${kScreens[width]}.png`);
      const png = await page.screenshot({ path: shot, fullPage: true });
      const picture = await pictureFacts(Buffer.from(png));
      check(
        picture.colours >= 8 && picture.marked > 0.02,
        `${where}: blank screenshot (${picture.colours} colours, ${picture.marked} marked)`,
      );
      console.log(
        `${where}: ${facts.charts.map((c) => `${c.bars} bars`).join(', ')}, ` +
          `${picture.colours} colours, ${(picture.marked * 100).toFixed(1)} % marked -> ${shot}`,
      );
      await page.close();
    }
  }
} finally {
  await browser.close();
  rmSync(profile, { recursive: true, force: true });
}

const checked = documents.length * kWidths.length;
if (failures > 0) {
  console.log(`${failures} checks failed over ${checked} views`);
  process.exit(1);
}
console.log(`all checks passed over ${checked} views`);
