// Real-browser tests of the reports page on a demo program folder: every report runs over the
// last 30 days and shows its grid and chart; the audit report is refused to user type 0.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const serverProgram = process.env.BRIMCADE_BROWSER_SERVER;
const demoProgram = process.env.BRIMCADE_DEMO;
const sourceForms = path.resolve('forms');

// The report links of the menu, the hidden Extension group's included, with their files.
const reportLinks = [
  ['IWLink7', 1], ['IWLink8', 2], ['IWLink9', 3], ['IWLink30', 4], ['IWLink31', 5],
  ['IWLink32', 6], ['IWLink1', 7], ['IWLink2', 8], ['IWLink3', 9], ['IWLink4', 10],
  ['IWLink5', 19], ['IWLink17', 14], ['IWLink19', 16], ['IWLink20', 15], ['IWLink36', 17],
  ['IWLink37', 18], ['IWLink38', 20], ['IWLink24', 11], ['IWLink25', 12], ['IWLink26', 13],
];

let browser;
let server;

// A demo folder whose copy of the reports layout shows the Extension group, served with the
// real reports page behind the stand-ins' Reports entry.
before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-reports-'));
  execFileSync(demoProgram, [folder, '--calls', '3000']);
  const settings = path.join(folder, 'Brimcade.ini');
  writeFileSync(settings, readFileSync(settings, 'latin1').replace(/port=\d+/, 'port=0'));
  cpSync(sourceForms, path.join(folder, 'forms'), { recursive: true });
  const layoutFile = path.join(folder, 'forms', 'ReportsPage.json');
  const layout = JSON.parse(readFileSync(layoutFile, 'utf8'));
  const menu = layout.components.find((c) => c.name === 'IWRegion9');
  delete menu.children.find((c) => c.name === 'IWRegion4').visible;
  writeFileSync(layoutFile, JSON.stringify(layout));

  const process = spawn(serverProgram, ['--home', folder, '--real', 'TfReports'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    let output = '';
    process.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Listening on (\S+)/);
      if (match) resolve(`http://${match[1]}/`);
    });
    process.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
  server = { process, folder, url };
});

after(async () => {
  await browser?.close();
  server?.process.kill('SIGTERM');
  if (server) rmSync(server.folder, { recursive: true, force: true });
});

async function submit(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  await page.waitForLoadState('load');
}

// Logs in and goes from the first page to the reports page.
async function openReports(t, name) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  page.alerts = [];
  page.on('dialog', async (dialog) => {
    page.alerts.push(dialog.message());
    await dialog.accept();
  });
  await page.goto(server.url);
  await page.fill('#IWEdit1', name);
  await page.fill('#IWEdit2', name);
  await submit(page, () => page.click('#IWButton2'));
  await submit(page, () => page.click('#IWLink16'));
  assert.equal(await page.title(), 'Reports');
  return page;
}

function chartType(file) {
  const text = readFileSync(path.join(server.folder, 'VR', 'rpt', `${file}.txt`), 'latin1');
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
