// Real-browser tests of the call finder on a demo program folder: the program itself, with the
// demo's users and a day's worth of calls for each of them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { listenOnAnyPort, open, queryDatabase, serve, submit, useBrowser } from './support.mjs';

const program = process.env.BRIMCADE_PROGRAM;
const demo = process.env.BRIMCADE_DEMO;
const newPage = useBrowser();

// A demo program folder served on a free port of 127.0.0.1, removed when the test ends; `count`
// gives the number that a statement on its database selects.
async function startDemo(t) {
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-callfinder-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  execFileSync(demo, [folder, '--calls', '20000']);
  listenOnAnyPort(folder);
  const url = await serve(t, program, ['--home', folder]);
  const count = (sql) => Number(queryDatabase(folder, sql));
  return { url, count };
}

async function logIn(page, url, name) {
  await open(page, url);
  await page.fill('#IWEdit1', name);
  await page.fill('#IWEdit2', name);
  await submit(page, () => page.click('#IWButton2'));
}

// The cells of the calls on the shown grid page; the blank row after the last call is left out.
async function shownCalls(page) {
  const rows = await page.$$eval('#gCalls tbody tr', (trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  return rows.filter((cells) => cells[0] !== '');
}

async function pager(page) {
  return page.textContent('#gCalls .c-pager span');
}

// Every call of the search, page after page.
async function allCalls(page) {
  const calls = [];
  for (;;) {
    calls.push(...await shownCalls(page));
    const [, shown, last] = (await pager(page)).match(/Page (\d+) of (\d+)/);
    if (shown === last) return calls;
    await submit(page, () => page.click('#gCalls .c-pager button:last-child'));
  }
}

async function apply(page, filters) {
  for (const [name, value] of Object.entries(filters)) await page.fill(`#${name}`, value);
  await submit(page, () => page.click('#IWButton1'));
}

const today = "calldate = date('now','localtime')";
// The demo's agent sees extensions 201 and 202, and of the restricted DDIs the one granted.
const agentSees = "agent_id in ('201', '202') and (direction = 'O' or destcli not in "
  + "(select ddi from tbl_vrddi where ddi not in (select ddi from tbl_userddi where id = 3)))";

test('an agent finds today\'s calls of the own extensions, filters and pages', async (t) => {
  const { url, count } = await startDemo(t);
  const page = await newPage(t);
  await logIn(page, url, 'agent');
  assert.equal(await page.title(), 'Call Finder');
  assert.deepEqual(await page.$$eval('#IWRegion8 .c-link', (links) => links.map((l) => l.textContent)),
    ['Logout']);

  const expected = count(`select count(*) from tblvrcalls where ${today} and ${agentSees}`);
  assert.ok(expected > 30, `the demo gives the agent ${expected} calls today`);
  assert.match(await pager(page), /^Page 1 of /);
  const calls = await allCalls(page);
  assert.equal(calls.length, expected);
  assert.deepEqual([...new Set(calls.map((cells) => cells[9]))].sort(), ['201', '202']);

  const last = Math.ceil((expected + 1) / 15);
  await submit(page, () => page.click('#gCalls .c-pager button:first-child'));
  assert.equal(await pager(page), `Page ${last - 1} of ${last}`);

  // A search with fewer calls than the page shown shows its own last page.
  await page.check('input[name=IWRadioGroup1][value="2"]');
  await apply(page, { IWEdit5: '201' });
  const incoming = count(`select count(*) from tblvrcalls where ${today} and ${agentSees} `
    + "and agent_id = '201' and direction = 'I'");
  const pages = Math.ceil((incoming + 1) / 15);
  assert.ok(pages < last - 1, `${incoming} incoming calls of 201 today`);
  assert.equal(await pager(page), `Page ${pages} of ${pages}`);
  const filtered = await allCalls(page);
  assert.equal(filtered.length, incoming);
  for (const cells of filtered) assert.deepEqual([cells[0], cells[9]], ['Incoming', '201']);
  assert.deepEqual(page.alerts, []);
});

test('a start date of 31 February gives an alert and Logout still works', async (t) => {
  const { url } = await startDemo(t);
  const page = await newPage(t);
  await logIn(page, url, 'agent');
  const before = await shownCalls(page);
  await page.selectOption('select[name="TIWDateSelector1.day"]', '31');
  await page.selectOption('select[name="TIWDateSelector1.month"]', '2');
  await submit(page, () => page.click('#IWButton1'));
  assert.equal(page.alerts.length, 1);
  assert.match(page.alerts[0], /not a valid date/);
  assert.deepEqual(await shownCalls(page), before);
  await submit(page, () => page.click('#IWLink20'));
  assert.equal((await page.textContent('body')).trim(), 'Application Closed');
});

test('a listener finds only Logout in the menu and logs out', async (t) => {
  const { url } = await startDemo(t);
  const page = await newPage(t);
  await logIn(page, url, 'listener');
  assert.deepEqual(await page.$$eval('#IWRegion8 .c-link', (links) => links.map((l) => l.textContent)),
    ['Logout']);
  assert.ok(await page.isVisible('#IWRegion7'));
  await submit(page, () => page.click('#IWLink20'));
  assert.equal((await page.textContent('body')).trim(), 'Application Closed');
});
