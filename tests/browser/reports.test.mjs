// Real-browser tests of the reports page on a demo program folder: every report runs over the
// last 30 days and shows its grid and chart; the audit report is refused to user type 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, listenOnAnyPort, newPage, open, serve, submit } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.BRIMCADE_PROGRAM;
const demo = process.env.BRIMCADE_DEMO;

// The report links of the menu, the hidden Extension group's included, with their files.
const reportLinks = [
  ['IWLink7', 1], ['IWLink8', 2], ['IWLink9', 3], ['IWLink30', 4], ['IWLink31', 5],
  ['IWLink32', 6], ['IWLink1', 7], ['IWLink2', 8], ['IWLink3', 9], ['IWLink4', 10],
  ['IWLink5', 19], ['IWLink17', 14], ['IWLink19', 16], ['IWLink20', 15], ['IWLink36', 17],
  ['IWLink37', 18], ['IWLink38', 20], ['IWLink24', 11], ['IWLink25', 12], ['IWLink26', 13],
];

let browser;
let folder;

// Shows the named components of a layout of the folder, as an installation may.
function showInLayout(file, names) {
  const layoutFile = path.join(folder, 'forms', file);
  const layout = JSON.parse(readFileSync(layoutFile, 'utf8'));
  const show = (components) => components.forEach((component) => {
    if (names.includes(component.name)) delete component.visible;
    show(component.children ?? []);
  });
  show(layout.components);
  writeFileSync(layoutFile, JSON.stringify(layout));
}

// A demo folder whose layouts show the dashboard's Reports entry and the Extension reports.
before(async () => {
  browser = await launchBrowser();
  folder = mkdtempSync(path.join(tmpdir(), 'brimcade-reports-'));
  execFileSync(demo, [folder, '--calls', '3000']);
  listenOnAnyPort(folder);
  cpSync(path.join(root, 'forms'), path.join(folder, 'forms'), { recursive: true });
  showInLayout('DashboardPage.json', ['IWLink15', 'IWImage5']);
  showInLayout('ReportsPage.json', ['IWRegion4']);
});

after(async () => {
  await browser?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Logs in and goes from the dashboard to the reports page.
async function openReports(t, name) {
  const url = await serve(t, program, ['--home', folder]);
  const page = await newPage(t, browser, { acceptDownloads: true });
  await open(page, url);
  await page.fill('#IWEdit1', name);
  await page.fill('#IWEdit2', name);
  await submit(page, () => page.click('#IWButton2'));
  assert.equal(await page.title(), 'Dashboard');
  await submit(page, () => page.click('#IWLink15'));
  assert.equal(await page.title(), 'Reports');
  return page;
}

function chartType(file) {
  const text = readFileSync(path.join(folder, 'VR', 'rpt', `${file}.txt`), 'latin1');
  return Number((text.match(/^Type=(\d+)/m) || [0, 0])[1]);
}

async function setStartDate(page, date) {
  const selector = 'select[name="TIWDateSelector1.';
  await page.selectOption(`${selector}year"]`, String(date.getFullYear()));
  await page.selectOption(`${selector}month"]`, String(date.getMonth() + 1));
  await page.selectOption(`${selector}day"]`, String(date.getDate()));
}

test('an administrator runs every report over the last 30 days', async (t) => {
  const page = await openReports(t, 'admin');
  const start = new Date();
  start.setDate(start.getDate() - 30);
  for (const [link, file] of reportLinks) {
    await submit(page, () => page.click('#IWLink13'));
    const caption = await page.textContent(`#${link}`);
    await submit(page, () => page.click(`#${link}`));
    assert.ok(await page.isVisible('#rptSettings'), `${caption} opens its settings`);
    const values = await page.$$eval('#TIWCheckListBox1 input[type=checkbox]',
      (boxes) => boxes.map((box) => box.checked));
    assert.ok(values.length > 0 && values.every(Boolean), `${caption} ticks every value`);
    await setStartDate(page, start);
    await submit(page, () => page.click('#IWButton1'));
    assert.deepEqual(page.alerts, [], caption);
    assert.ok(await page.isVisible('#rReportDisplay'), `${caption} shows its result`);
    assert.equal(await page.textContent('#IWLink12'), caption);
    const firstRow = await page.$$eval('#g tbody tr:first-child td', (cells) =>
      cells.map((cell) => cell.textContent));
    assert.ok(firstRow.length > 0 && firstRow[0] !== '', `${caption} shows rows`);
    const charted = chartType(file) === 1 || chartType(file) === 2;
    assert.equal(await page.isVisible('#IWChart1'), charted, `${caption} chart shown`);
    if (charted) {
      const marks = await page.$$eval('#IWChart1 svg path, #IWChart1 svg rect, #IWChart1 svg circle',
        (shapes) => shapes.length);
      assert.ok(marks > 0, `${caption} chart has slices or bars`);
    }
  }
});

test('the result downloads as a CSV file named after the report', async (t) => {
  const page = await openReports(t, 'admin');
  await submit(page, () => page.click('#IWLink36'));
  await submit(page, () => page.click('#IWButton1'));
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#IWImage8')]);
  assert.match(download.suggestedFilename(), /^Summary By Day\d{6} \d{6}\.csv$/);
  const text = readFileSync(await download.path(), 'latin1');
  assert.match(text, /^Summary By Day\r\nStart Date: .*\r\nEnd Date: .*\r\n\r\nDate,Calls,/);
  assert.deepEqual(page.alerts, []);
});

test('a manager is refused the audit report and opens the others', async (t) => {
  const page = await openReports(t, 'manager');
  await submit(page, () => page.click('#IWLink38'));
  assert.deepEqual(page.alerts, ['This feature can be used only by administrator.']);
  assert.ok(await page.isVisible('#IWRegion9'));
  assert.ok(!(await page.isVisible('#rptSettings')));
  await submit(page, () => page.click('#IWLink36'));
  assert.ok(await page.isVisible('#rptSettings'));
});
