// Real-browser tests of the login page's direct links on a demo program folder: the single-call
// player, the recent calls by number, playing, downloading and the user's rights.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import {
  launchBrowser, makeDemoFolder, newPage, nextTick, open, playerOffers, queryDatabase, serve, submit,
} from './support.mjs';

const program = process.env.BRIMCADE_PROGRAM;
let browser;
let folder;

function query(sql) {
  return queryDatabase(folder, sql);
}

before(async () => {
  folder = makeDemoFolder('brimcade-playback-', 3000);
  browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
});

after(async () => {
  await browser?.close();
  rmSync(folder, { recursive: true, force: true });
});

// Starts the program on the demo folder, opens the direct link, logs in and waits until the
// page's one-shot timer has run the link.
async function openLink(t, link, user) {
  const url = await serve(t, program, ['--home', folder]);
  const page = await newPage(t, browser);
  await open(page, url + link);
  await page.fill('#IWEdit1', user);
  await page.fill('#IWEdit2', user);
  const linkRun = nextTick(page, 'IWTimer1');
  await page.click('#IWButton2');
  await linkRun;
  return page;
}

// Plays the player's audio to its first second and gives its duration.
async function play(page, player) {
  const audio = `#${player} audio`;
  await page.waitForFunction((selector) => document.querySelector(selector).duration > 0, audio);
  await page.$eval(audio, (element) => element.play());
  await page.waitForFunction((selector) => document.querySelector(selector).currentTime > 0.2, audio);
  return page.$eval(audio, (element) => element.duration);
}

// The seconds of audio in a 16-bit, 8000 Hz, mono WAV file.
function wavSeconds(bytes) {
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'RIFF');
  return bytes.readUInt32LE(40) / 16000;
}

async function download(page, image) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(`#${image}`)]);
  return { name: file.suggestedFilename(), bytes: readFileSync(await file.path()) };
}

test('a direct link to one call plays it in the single-call layout and downloads it', async (t) => {
  const id = query("select max(record_id) from tblvrcalls where callrecordid like '%.V64' "
    + "and (direction = 'O' or destcli not in (select ddi from tbl_vrddi))");
  const page = await openLink(t, `?Recordid=${id}`, 'admin');
  assert.deepEqual(page.alerts, []);
  assert.equal(await page.isVisible('#IWEdit1'), false);
  assert.equal(await page.textContent('#IWLabel12'), 'Call Recording Player');
  const duration = await play(page, 'IWMPEG1');
  const { name, bytes } = await download(page, 'TIWFadeImage1');
  assert.equal(name, `Recording${id}.wav`);
  assert.ok(Math.abs(duration - wavSeconds(bytes)) < 0.1, `${duration} against ${wavSeconds(bytes)}`);
  assert.ok(Math.abs(duration - 20) < 0.5, `the demo recordings last 20 s, not ${duration}`);
});

test('a listener\'s direct link plays with no download beside the player or in its menu', async (t) => {
  const id = query("select max(record_id) from tblvrcalls where callrecordid like '%.V64' and "
    + "direction = 'O' and agent_id in (select extno from tbl_user_extensions where id = 4)");
  const page = await openLink(t, `?Recordid=${id}`, 'listener');
  assert.deepEqual(page.alerts, []);
  assert.ok(Math.abs(await play(page, 'IWMPEG1') - 20) < 0.5);
  assert.equal(await page.isVisible('#TIWFadeImage1'), false);
  assert.deepEqual(await playerOffers(page, 'IWMPEG1'), { download: false, contextMenu: false });
});

test('a link with caller numbers lists their recent calls and plays from page 2', async (t) => {
  const number = query("select callercli from tblvrcalls where direction = 'I' "
    + "and calldate > date('now','localtime','-59 days') and destcli not in (select ddi from tbl_vrddi) "
    + 'group by callercli having count(*) > 20 order by count(*) desc limit 1');
  assert.ok(number.length > 7, `a demo caller with calls on two pages: ${number}`);
  const page = await openLink(t, `?FindCalls=${number}`, 'admin');
  assert.deepEqual(page.alerts, []);
  assert.equal(await page.locator('#gCalls tbody tr').count(), 15);
  assert.equal(await page.locator('#gCalls tbody tr').first().locator('td').nth(3).textContent(), number);
  await submit(page, () => page.click('#gCalls button:has-text("Next")'));
  assert.match(await page.textContent('#gCalls .c-pager'), /Page 2 of/);
  await submit(page, () => page.click('#gCalls img.c-clickable >> nth=0'));
  assert.deepEqual(page.alerts, []);
  const duration = await play(page, 'IWMPEG2');
  const { name, bytes } = await download(page, 'TIWFadeImage2');
  assert.match(name, /^Recording\d+\.wav$/);
  assert.ok(Math.abs(duration - wavSeconds(bytes)) < 0.1);
});

test('agent gets nothing played for a call of another extension or a DDI not granted', async (t) => {
  const otherExtension = query("select max(record_id) from tblvrcalls where agent_id not in "
    + "(select extno from tbl_user_extensions where id = 3)");
  const notGranted = query("select max(record_id) from tblvrcalls where direction = 'I' "
    + "and agent_id in (select extno from tbl_user_extensions where id = 3) "
    + 'and destcli in (select ddi from tbl_vrddi where ddi not in (select ddi from tbl_userddi where id = 3))');
  for (const id of [otherExtension, notGranted]) {
    assert.ok(Number(id) > 0, 'the demo has such a call');
    const page = await openLink(t, `?Recordid=${id}`, 'agent');
    assert.equal(await page.getAttribute('#IWMPEG1 audio', 'src'), null, `call ${id}`);
    assert.equal(await page.isVisible('#TIWFadeImage1'), false, `call ${id}`);
  }
  const own = query("select max(record_id) from tblvrcalls where callrecordid like '%.KVX' and agent_id in "
    + "(select extno from tbl_user_extensions where id = 3) and direction = 'O'");
  const page = await openLink(t, `?Recordid=${own}`, 'agent');
  assert.ok(Math.abs(await play(page, 'IWMPEG1') - 20) < 0.5);
});
