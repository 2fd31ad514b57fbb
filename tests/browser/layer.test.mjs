// Real-browser tests of what every page's script and the layer's values do: the page lock, the
// timer after a download, a click script that frees the page, posts without a usable answer, and
// a long check list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import {
  bannerText, clickWhenFree, failTicks, free, logIn, open, startTestServer, submit, useBrowser,
} from './support.mjs';

const newPage = useBrowser();

// Logged in, on the layer's test page.
async function openTestPage(t) {
  const server = await startTestServer(t);
  const page = await newPage(t);
  await open(page, server.url);
  await logIn(page, 'admin', 'admin');
  await submit(page, () => page.click('#LayerTest'));
  assert.equal(await page.title(), 'Layer test page');
  return { page, folder: server.folder, server };
}

// Not while a request of the page is out: the browser answers scripts only once it is back.
const busy = (page) => page.evaluate(() => document.body.classList.contains('c-busy'));
const state = (page) => page.textContent('#State');

test('a click while a slow request runs neither goes out nor cuts off its answer', async (t) => {
  const { page, folder } = await openTestPage(t);
  const count = await page.locator('#Count').boundingBox();
  const answered = page.waitForResponse((response) => response.request().method() === 'POST');
  assert.ok(!(await busy(page)));
  await page.click('#Slow', { noWaitAfter: true });
  // Longer than any lock that lifts by time; then as a person clicks, whatever the page does.
  await page.waitForTimeout(3500);
  await page.mouse.click(count.x + count.width / 2, count.y + count.height / 2);
  writeFileSync(path.join(folder, 'release'), '');
  await answered;
  await page.waitForFunction(() => !document.body.classList.contains('c-busy'));
  assert.deepEqual(page.alerts, ['Slow done']);
  assert.equal(await state(page), 'count 0, ticks 0, ticked 0');
  assert.ok(!(await busy(page)));
  await submit(page, () => page.click('#Count'));
  assert.equal(await state(page), 'count 1, ticks 0, ticked 0');
});

test('the timer goes on after a download, and the page is free again', async (t) => {
  const { page } = await openTestPage(t);
  await submit(page, () => page.click('#Start'));
  // The download takes two seconds; the timer's tick comes due meanwhile.
  const [download] = await Promise.all([page.waitForEvent('download'),
    clickWhenFree(page, '#Download')]);
  assert.equal(download.suggestedFilename(), 'Call recording.wav');
  await page.waitForFunction(() => /ticks 3/.test(document.getElementById('State').textContent),
    null, { timeout: 20000 });
  assert.deepEqual(page.alerts, []);
  assert.ok(!(await busy(page)));
});

test('a click script that releases the lock downloads and leaves the page usable', async (t) => {
  const { page } = await openTestPage(t);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#Csv')]);
  assert.equal(download.suggestedFilename(), 'Calls.csv');
  assert.ok(!(await busy(page)));
  await submit(page, () => page.click('#Count'));
  assert.equal(await state(page), 'count 1, ticks 0, ticked 0');
});

test('a click while the server is down says so, and the page answers again once it is back',
  async (t) => {
    const { page, server } = await openTestPage(t);
    await server.stop();
    await Promise.all([page.waitForEvent('requestfailed'), page.click('#Count')]);
    assert.equal(await bannerText(page), 'The server could not be reached. Please try again.');
    await free(page);
    // Free again: the next click goes out.
    await Promise.all([page.waitForEvent('requestfailed'), page.click('#Count')]);
    await free(page);
    assert.deepEqual(page.alerts, []);
    await server.restart();
    await submit(page, () => page.click('#Count'));
    assert.match(await page.textContent('body'), /timed out/);
  });

test('an answer that is cut off or not of the page changes nothing, and says so', async (t) => {
  const { page, server } = await openTestPage(t);
  const answers = ['{"page":"', '{"page":"x","session":"y"}',
    JSON.stringify({ page: 'x', session: 'y', title: 'Replaced', width: 1, height: 1, color: '',
      timers: {}, alerts: [], parts: [['State', '<b>replaced</b>'], ['NoSuchPart', '<b></b>']] })];
  for (const [i, body] of answers.entries()) {
    await page.route(server.url, (route) => route.fulfill({ contentType: 'application/json', body }),
      { times: 1 });
    await submit(page, () => page.click('#Count'));
    assert.equal(await bannerText(page), 'The server\'s answer could not be read. Please try again.');
    assert.equal(await page.title(), 'Layer test page');
    assert.equal(await state(page), `count ${i}, ticks 0, ticked 0`);
    await submit(page, () => page.click('#Count'));  // the page is free and its session works
    assert.equal(await state(page), `count ${i + 1}, ticks 0, ticked 0`);
    assert.equal(await page.$('#__banner'), null);
  }
  assert.deepEqual(page.alerts, []);
});

test('a timer tick without an answer shows a banner, never an alert, and the timer goes on',
  async (t) => {
    const { page, server } = await openTestPage(t);
    const answerTicks = await failTicks(page, server.url, 'Timer1');
    await submit(page, () => page.click('#Start'));
    assert.equal(await bannerText(page),
      'The server could not be reached. The page will try again by itself.');
    await answerTicks();
    await page.waitForFunction(() => /ticks 3/.test(document.getElementById('State').textContent));
    assert.equal(await page.$('#__banner'), null);
    assert.deepEqual(page.alerts, []);
  });

test('a check list with 10,000 ticked values posts and comes back ticked', async (t) => {
  const { page } = await openTestPage(t);
  await page.$$eval('#List input[type=checkbox]', (boxes) => boxes.forEach((box) => {
    box.checked = true;
  }));
  await submit(page, () => page.click('#Submit'));
  assert.deepEqual(page.alerts, []);
  assert.equal(await state(page), 'count 0, ticks 0, ticked 10000');
  assert.equal(await page.$$eval('#List input:checked', (boxes) => boxes.length), 10000);
  assert.equal(await page.textContent('#List label:last-child'), 'value-00000000009999');
});
