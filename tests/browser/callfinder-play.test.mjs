// Real-browser tests of playing, downloading and exporting in the call finder, on a demo program
// folder with its recordings, served by the program itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import {
  launchBrowser, logIn, makeDemoFolder, newPage, open, playerOffers, queryDatabase, serve, submit,
} from './support.mjs';

const program = process.env.BRIMCADE_PROGRAM;
const refused = 'You do not have permission to play this call.';
let browser;
let folder;

function query(sql) {
  return queryDatabase(folder, sql);
}

// Moves a call to today and gives it a tag of its own, so that a search by that tag lists it
// alone.
function tagForToday(recordId, tag) {
  query(`update tblvrcalls set calldate = date('now','localtime'), calltag = '${tag}' `
    + `where record_id = ${recordId}`);
}

before(async () => {
  folder = makeDemoFolder('brimcade-cfplay-', 3000);
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  await browser?.close();
  rmSync(folder, { recursive: true, force: true });
});

async function openAs(t, user) {
  const url = await serve(t, program, ['--home', folder]);
  const page = await newPage(t, browser, { acceptDownloads: true });
  await open(page, url);
  await logIn(page, user, user);
  assert.equal(await page.title(), 'Call Finder');
  return page;
}

async function searchTag(page, tag) {
  await page.fill('#IWEdit3', tag);
  await submit(page, () => page.click('#IWButton1'));
  const rows = await page.$$eval('#gCalls tbody tr', (trs) =>
    trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent)));
  return rows.filter((cells) => cells[0] !== '');
}

async function playFirstRow(page) {
  await submit(page, () => page.click('#gCalls img.c-clickable >> nth=0'));
}

// The player starts by itself; gives the duration of what it plays.
async function playedSeconds(page) {
  const audio = '#IWMPEG1 audio';
  await page.waitForFunction((selector) => document.querySelector(selector)?.currentTime > 0.2, audio);
  return page.$eval(audio, (element) => element.duration);
}

// The page is free again once the attachment has arrived.
async function download(page, image) {
  const [file, answer] = await Promise.all([page.waitForEvent('download'),
    page.waitForResponse((response) => response.request().method() === 'POST'),
    page.click(`#${image}`)]);
  await page.waitForFunction(() => !document.body.classList.contains('c-busy'));
  return { name: file.suggestedFilename(), type: answer.headers()['content-type'],
    bytes: readFileSync(await file.path()) };
}

function todayText() {
  const now = new Date();
  return `${now.getDate()}-${now.getMonth() + 1}-${now.getFullYear()}`;
}

test('agent plays every recording kind, downloads the WAV and exports the list', async (t) => {
  const kinds = query('select distinct callrecordid from tblvrcalls order by 1').split('\n');
  assert.equal(kinds.length, 11, kinds.join(' '));
  const ids = {};
  for (const file of kinds) {
    ids[file] = query(`select max(record_id) from tblvrcalls where callrecordid = '${file}' `
      + "and agent_id in ('201', '202') and direction = 'O'");
    tagForToday(ids[file], `kind ${file}`);
  }
  const page = await openAs(t, 'agent');
  for (const file of kinds) {
    assert.equal((await searchTag(page, `kind ${file}`)).length, 1, file);
    await playFirstRow(page);
    assert.deepEqual(page.alerts, [], file);
    const seconds = await playedSeconds(page);
    assert.ok(Math.abs(seconds - 20) < 0.5, `${file} plays ${seconds} s of the demo's 20`);
    assert.equal(await page.isVisible('#TIWFadeImage1'), true, file);
  }
  assert.deepEqual(await playerOffers(page, 'IWMPEG1'), { download: true, contextMenu: true });

  const last = kinds[kinds.length - 1];
  const wav = await download(page, 'TIWFadeImage1');
  assert.equal(wav.name, `Recording_3_${ids[last]}.wav`);
  assert.equal(wav.type, 'audio/wav');
  assert.deepEqual(wav.bytes, readFileSync(path.join(folder, 'Files', wav.name)));
  assert.equal(wav.bytes.subarray(0, 4).toString('latin1'), 'RIFF');
  assert.equal(wav.bytes.readUInt32LE(40), 20 * 16000);

  // The export after a play shows today's dates and the rows of the earlier search.
  const cells = (await searchTag(page, `kind ${last}`))[0];
  const csv = await download(page, 'IWImage8');
  assert.match(csv.name, /^CallFinder\d{6} \d{6}\.csv$/);
  const header = 'Direction,Date,Time,Number,CLI Name,DDI,DDI Name,Duration,Call TAG,Extension,'
    + 'Agent Name,';
  assert.equal(csv.bytes.toString('latin1'), [`CallFinder`, `Start Date: ${todayText()}`,
    `End Date: ${todayText()}`, '', header, `${cells.slice(0, 11).join(',')},`, ',,,,,,,,,,,', '', '']
    .join('\r\n'));
  assert.deepEqual(page.alerts, []);
});

test('listener plays without a download image or menu, and a forged download sends nothing', async (t) => {
  const id = query("select max(record_id) from tblvrcalls where callrecordid like '%.V64' and "
    + "direction = 'O' and agent_id in (select extno from tbl_user_extensions where id = 4)");
  tagForToday(id, 'listener call');
  const page = await openAs(t, 'listener');
  assert.equal((await searchTag(page, 'listener call')).length, 1);
  await playFirstRow(page);
  assert.ok(Math.abs(await playedSeconds(page) - 20) < 0.5);
  assert.equal(await page.isVisible('#TIWFadeImage1'), false);
  assert.deepEqual(await playerOffers(page, 'IWMPEG1'), { download: false, contextMenu: false });

  let downloads = 0;
  page.on('download', () => { downloads += 1; });
  await submit(page, () => page.evaluate(() => ev('TIWFadeImage1')));
  assert.equal(downloads, 0);
  assert.equal(await page.title(), 'Call Finder');
  assert.deepEqual(page.alerts, []);
});

test('a DDI restricted after the search and not granted to agent refuses the play', async (t) => {
  const id = query("select max(record_id) from tblvrcalls where direction = 'I' "
    + "and agent_id in ('201', '202') and destcli not in (select ddi from tbl_vrddi)");
  tagForToday(id, 'to be refused');
  const page = await openAs(t, 'agent');
  assert.equal((await searchTag(page, 'to be refused')).length, 1);
  query(`insert into tbl_vrddi(ddi) select destcli from tblvrcalls where record_id = ${id}`);
  await playFirstRow(page);
  assert.deepEqual(page.alerts, [refused]);
  assert.equal(await page.textContent('#IWLabel10'), refused);
  assert.equal(await page.isVisible('#IWLabel10'), true);
  assert.equal(await page.isVisible('#IWMPEG1'), false);
  assert.equal(query(`select group_concat(audittype) from tbl_audit where record_id = ${id}`), '3');
});

// Paging, or any event but a play or Apply, leaves the player playing; a play starts afresh.
test('a call plays on while the list pages, starts afresh when played again and stops at Apply',
  async (t) => {
    query("update tblvrcalls set calldate = date('now','localtime'), calltag = 'paging' "
      + "where record_id in (select record_id from tblvrcalls where callrecordid like '%.WAV' "
      + "and agent_id in ('201', '202') order by record_id desc limit 20)");
    const page = await openAs(t, 'agent');
    assert.equal((await searchTag(page, 'paging')).length, 15);
    await playFirstRow(page);
    const audio = '#IWMPEG1 audio';
    const playing = async () => page.$eval(audio, (element) => ({
      marked: element.dataset.marked === 'yes', paused: element.paused, at: element.currentTime,
    }));
    await page.waitForFunction((selector) => document.querySelector(selector).currentTime > 1, audio);
    await page.$eval(audio, (element) => { element.dataset.marked = 'yes'; });
    const before = await playing();
    await submit(page, () => page.click('#gCalls .c-pager button >> nth=1'));
    assert.equal(await page.textContent('#gCalls .c-pager span'), 'Page 2 of 2');
    const after = await playing();
    assert.ok(after.marked && !after.paused && after.at >= before.at, JSON.stringify(after));

    await submit(page, () => page.click('#gCalls .c-pager button >> nth=0'));
    await playFirstRow(page);  // the same call again
    const again = await playing();
    assert.ok(!again.marked && again.at < after.at, JSON.stringify(again));

    await page.$eval(audio, (element) => { element.dataset.marked = 'yes'; });
    const shown = await page.$(audio);
    await submit(page, () => page.click('#IWButton1'));
    assert.equal(await page.isVisible('#IWMPEG1'), false);
    assert.equal(await shown.evaluate((element) => element.paused), true);
    assert.deepEqual(page.alerts, []);
  });
