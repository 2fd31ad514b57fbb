// Real-browser tests of the dashboard: the program on a demo folder, its figures and charts,
// and the automatic refresh.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  bannerText, clickWhenFree, failTicks, listenOnAnyPort, logIn, nextTick, open, queryDatabase,
  serve, startProgram, submit, useBrowser,
} from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.BRIMCADE_PROGRAM;
const demo = process.env.BRIMCADE_DEMO;
// Enough calls a day for every DDI to be called today.
const demoCalls = '20000';
const tickMs = 5000;
const newPage = useBrowser();

// A demo program folder with the layouts; `showHelp` shows the dashboard's hidden Help entry,
// as an installation may.
function makeFolder(t, { showHelp = false } = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-dashboard-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  execFileSync(demo, [folder, '--calls', demoCalls]);
  cpSync(path.join(root, 'forms'), path.join(folder, 'forms'), { recursive: true });
  cpSync(path.join(root, 'tools/demo/assets'), folder, { recursive: true });
  listenOnAnyPort(folder);
  if (showHelp) {
    const file = path.join(folder, 'forms/DashboardPage.json');
    const layout = JSON.parse(readFileSync(file, 'utf8'));
    const show = (components) => components.forEach((component) => {
      if (['IWLink18', 'IWImage6'].includes(component.name)) component.visible = true;
      show(component.children ?? []);
    });
    show(layout.components);
    writeFileSync(file, JSON.stringify(layout));
  }
  return folder;
}

function startServer(t, folder) {
  return serve(t, program, ['--home', folder]);
}

function sql(folder, statement) {
  return queryDatabase(folder, statement);
}

// Adds today's incoming calls on `ddi`, enough to put it first in today's DDI table; gives its
// count of calls today.
function callTheDdiMost(folder, ddi) {
  const today = "direction='I' and calldate=date('now','localtime')";
  const busiest = Number(sql(folder, `select count(*) as l from tblvrcalls where ${today} ` +
    'group by destcli order by l desc limit 1'));
  const values = Array.from({ length: busiest + 1 },
    () => `(date('now','localtime'), 43000, '${ddi}', '07700900999', 30, 'I', '201')`);
  sql(folder, 'insert into tblvrcalls(calldate, calltime, destcli, callercli, duration, ' +
    `direction, agent_id) values ${values.join(',')}`);
  return sql(folder, `select count(*) from tblvrcalls where ${today} and destcli='${ddi}'`);
}

async function openDashboard(t, url) {
  const page = await newPage(t, { acceptDownloads: true });
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  assert.equal(await page.title(), 'Dashboard');
  return page;
}

async function bars(page, chart) {
  return page.$$eval(`#${chart} svg rect`, (rects) => rects.map((r) => r.getAttribute('fill')));
}

// Waits for at most `ticks` ticks of the page's timer; true once the first cell of the DDI table
// shows `ddi`.
async function ddiFirstWithin(page, ticks, ddi) {
  for (let tick = 0; tick < ticks; tick += 1) {
    await nextTick(page, 'IWTimer1', tickMs * 3);
    if ((await page.textContent('#IWLabel45')) === ddi) return true;
  }
  return false;
}

test('admin lands on the dashboard with today\'s figures and both charts', async (t) => {
  const folder = makeFolder(t);
  const page = await openDashboard(t, await startServer(t, folder));
  assert.equal(await page.textContent('#IWLink17'), 'Call Recording Dashboard');
  for (const [label, title] of [['IWLabel7', ' Todays Summary'], ['IWLabel8', ' Daily Calls Comparision'],
    ['IWLabel9', ' DDI Calls Today'], ['IWLabel10', ' DDI Calls Comparision Today']]) {
    assert.equal(await page.textContent(`#${label}`), title);
  }
  const value = async (link) => page.textContent(`#${link}`);
  const total = Number(await value('IWLink1'));
  assert.ok(total > 0);
  assert.equal(total, Number(await value('IWLink3')) + Number(await value('IWLink5')));
  for (const average of ['IWLink2', 'IWLink4', 'IWLink6']) {
    assert.match(await value(average), /^\d\d:\d\d:\d\d$/);
  }
  assert.equal(await page.isVisible('#IWLink15'), false);
  assert.equal(await page.isVisible('#IWLink16'), false);
  assert.equal(await page.isVisible('#IWLink18'), false);

  // Every one of the last seven days has calls; today's bar stands out, as does the busiest DDI.
  const week = await bars(page, 'IWChart1');
  assert.deepEqual(week, [...Array(6).fill('#D2EBF7'), '#468DC1']);
  assert.deepEqual(await bars(page, 'IWChart3'), ['#468DC1', ...Array(4).fill('#D2EBF7')]);
  const counts = [];
  for (const cell of ['IWLabel23', 'IWLabel22', 'IWLabel20', 'IWLabel19', 'IWLabel17']) {
    counts.push(Number(await page.textContent(`#${cell}`)));
  }
  assert.deepEqual(counts, [...counts].sort((a, b) => b - a));
  assert.deepEqual(page.alerts, []);
});

test('auto refresh shows a new call in the DDI table within two ticks', async (t) => {
  const folder = makeFolder(t);
  const page = await openDashboard(t, await startServer(t, folder));
  await submit(page, () => page.click('#IWCheckBox1'));
  assert.ok(await page.isChecked('#IWCheckBox1'));
  const calls = callTheDdiMost(folder, '01614960106');
  assert.ok(await ddiFirstWithin(page, 2, '01614960106'));
  // The cycle goes on, a tick every five seconds, as the page's own clock sees its posts (this
  // process may notice a post late on a busy machine).
  await page.evaluate(() => {
    window.tickSent = [];
    const post = window.fetch;
    window.fetch = (url, init) => {
      if (String(init?.body ?? '').includes('__event=IWTimer1')) {
        window.tickSent.push(performance.now());
      }
      return post(url, init);
    };
  });
  await nextTick(page, 'IWTimer1', tickMs * 3);
  await nextTick(page, 'IWTimer1', tickMs * 3);
  const sent = await page.evaluate(() => window.tickSent);
  assert.ok(sent.length >= 2, `${sent.length} ticks`);
  const gaps = sent.slice(1).map((at, i) => at - sent[i]);
  assert.ok(Math.min(...gaps) >= tickMs - 50, `ticks ${gaps.join(', ')} ms apart`);
  assert.equal(await page.textContent('#IWLabel34'), 'Bookings');
  assert.equal(await page.textContent('#IWLabel23'), calls);
  assert.deepEqual(page.alerts, []);
});

// A download must not cost the page its refresh cycle.
test('help downloads the help document and the ticks go on', async (t) => {
  const folder = makeFolder(t, { showHelp: true });
  const page = await openDashboard(t, await startServer(t, folder));
  await submit(page, () => page.click('#IWCheckBox1'));
  // The download starts shortly before the next tick is due.
  await page.waitForTimeout(tickMs - 1000);
  const [download] = await Promise.all([page.waitForEvent('download'),
    clickWhenFree(page, '#IWLink18')]);
  assert.equal(download.suggestedFilename(), 'WebHelp.pdf');
  callTheDdiMost(folder, '01614960107');
  assert.ok(await ddiFirstWithin(page, 2, '01614960107'));
  assert.ok(await page.isChecked('#IWCheckBox1'));
});

test('a tick without an answer shows a banner and the auto refresh goes on by itself', async (t) => {
  const folder = makeFolder(t);
  const url = await startServer(t, folder);
  const page = await openDashboard(t, url);
  const answerTicks = await failTicks(page, url, 'IWTimer1');
  await submit(page, () => page.click('#IWCheckBox1'));
  assert.equal(await bannerText(page),
    'The server could not be reached. The page will try again by itself.');
  assert.ok(await page.isChecked('#IWCheckBox1'));
  await answerTicks();
  callTheDdiMost(folder, '01614960108');
  assert.ok(await ddiFirstWithin(page, 2, '01614960108'));
  assert.equal(await page.$('#__banner'), null);
  assert.deepEqual(page.alerts, []);
});

test('the dashboard says so while the server is down and shows the time-out page after a restart',
  async (t) => {
    const server = await startProgram(t, program, makeFolder(t));
    const page = await openDashboard(t, server.url);
    await submit(page, () => page.click('#IWCheckBox1'));
    await server.stop();
    for (let tick = 0; tick < 2; tick += 1) {
      await page.waitForEvent('requestfailed', { timeout: tickMs * 3 });
    }
    assert.equal(await bannerText(page),
      'The server could not be reached. The page will try again by itself.');
    assert.ok(await page.isChecked('#IWCheckBox1'));
    await server.restart();
    await page.waitForFunction(() => /timed out/.test(document.body?.textContent ?? ''), null,
      { timeout: tickMs * 3 });
    assert.deepEqual(page.alerts, []);
  });

// The value axis of a chart as drawn: each tick's number and the height of its middle, each
// bar's value and the height of its top.
async function valueAxis(page, chart) {
  return page.$eval(`#${chart} svg`, (svg) => {
    const middle = (box) => box.top + box.height / 2;
    return {
      ticks: [...svg.querySelectorAll('text[text-anchor=end]')].map((tick) => ({
        value: tick.textContent, middle: middle(tick.getBoundingClientRect()),
      })),
      bars: [...svg.querySelectorAll('rect')].map((bar) => ({
        value: Number(bar.querySelector('title').textContent.split(': ').pop()),
        top: bar.getBoundingClientRect().top,
      })),
    };
  });
}

test('the charts\' value axes read whole, evenly spaced numbers where those values lie', async (t) => {
  const folder = makeFolder(t);
  // Today: three calls to one DDI and one to another.
  sql(folder, "delete from tblvrcalls where calldate=date('now','localtime')");
  const calls = [['01614960101', 3], ['01614960102', 1]].flatMap(([ddi, count]) =>
    Array.from({ length: count },
      () => `(date('now','localtime'), 300, '${ddi}', '07700900999', 30, 'I', '201')`));
  sql(folder, 'insert into tblvrcalls(calldate, calltime, destcli, callercli, duration, ' +
    `direction, agent_id) values ${calls.join(',')}`);
  const page = await newPage(t);
  await open(page, await startServer(t, folder));
  await logIn(page, 'admin', 'admin');
  assert.equal(await page.title(), 'Dashboard');

  const ddis = await valueAxis(page, 'IWChart3');
  assert.deepEqual(ddis.ticks.map((tick) => tick.value), ['0', '1', '2', '3']);
  for (const chart of ['IWChart1', 'IWChart3']) {
    const { ticks, bars } = await valueAxis(page, chart);
    const values = ticks.map((tick) => Number(tick.value));
    const step = values[1] - values[0];
    assert.ok(Number.isInteger(step) && step > 0, `${chart}: ${values}`);
    values.forEach((value, i) => assert.equal(value, i * step, `${chart}: ${values}`));
    assert.ok(values.at(-1) >= Math.max(...bars.map((bar) => bar.value)), chart);
    const spacing = ticks[0].middle - ticks[1].middle;
    ticks.forEach((tick, i) => assert.ok(Math.abs(ticks[0].middle - tick.middle - i * spacing) < 1,
      `${chart}: tick ${tick.value} at ${tick.middle}`));
    // A bar's top stands level with where its value lies on the axis.
    for (const bar of bars) {
      const expected = ticks[0].middle - (bar.value / step) * spacing;
      assert.ok(Math.abs(bar.top - expected) < 2, `${chart}: bar of ${bar.value} at ${bar.top}`);
    }
  }
  assert.deepEqual(page.alerts, []);
});
