// Real-browser tests of what every page's script and the layer's values do: the page lock, the
// timer after a download, a click script that frees the page, and a long check list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { clickWhenFree, logIn, open, startTestServer, submit, useBrowser } from './support.mjs';

const newPage = useBrowser();

// Logged in, on the layer's test page.
async function openTestPage(t) {
  const { url, folder } = await startTestServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  await submit(page, () => page.click('#LayerTest'));
  assert.equal(await page.title(), 'Layer test page');
  return { page, folder };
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
