// Real-browser tests of what every page shows around its content, in the program on a demo
// program folder whose layouts show every menu entry: the header pictures and the text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { listenOnAnyPort, logIn, open, serve, submit, useBrowser } from './support.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const program = process.env.BRIMCADE_PROGRAM;
const demo = process.env.BRIMCADE_DEMO;
const newPage = useBrowser();

// A demo folder with the layouts, every menu entry shown, and the pictures of `Img/` only when
// `pictures` is set.
function makeFolder(t, { pictures }) {
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-frame-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  cpSync(path.join(root, 'forms'), path.join(folder, 'forms'), { recursive: true });
  execFileSync(demo, [folder, '--calls', '500', '--show-menus']);
  if (pictures) cpSync(path.join(root, 'tools/demo/assets/Img'), path.join(folder, 'Img'), { recursive: true });
  listenOnAnyPort(folder);
  return folder;
}

// Logs in as admin and gives the page, on the dashboard.
async function openDashboard(t, folder) {
  const page = await newPage(t);
  await open(page, await serve(t, program, ['--home', folder]));
  await logIn(page, 'admin', 'admin');
  assert.equal(await page.title(), 'Dashboard');
  return page;
}

// The pictures that a page shows, by component: the file's width once loaded, 0 when none shows.
// A page that an event showed in place loads its pictures after the answer.
async function shownWidths(page, names) {
  await page.waitForFunction((ids) => ids.every((id) => {
    const image = document.getElementById(id);
    return !image || !image.src || image.complete;
  }), names);
  return page.evaluate((ids) => Object.fromEntries(ids.map((id) => {
    const image = document.getElementById(id);
    return [id, image && image.src ? image.naturalWidth : 0];
  })), names);
}

test('without the picture files every page shows the logo and the right header picture', async (t) => {
  const folder = makeFolder(t, { pictures: false });
  const page = await newPage(t);
  await open(page, await serve(t, program, ['--home', folder]));
  const expected = { IWImageLogo: 272, IWImage3: 358 };
  assert.deepEqual(await shownWidths(page, Object.keys(expected)), expected, 'login page');
  await logIn(page, 'admin', 'admin');
  for (const [link, title] of [[null, 'Dashboard'], ['IWLink14', 'Call Finder'],
    ['IWLink15', 'Reports'], ['IWLink16', 'Settings']]) {
    if (link) await submit(page, () => page.click(`#${link}`));
    assert.equal(await page.title(), title);
    assert.deepEqual(await shownWidths(page, Object.keys(expected)), expected, title);
  }
  assert.deepEqual(page.alerts, []);
});

test('the installation\'s pictures take the place of the layout\'s', async (t) => {
  const page = await openDashboard(t, makeFolder(t, { pictures: true }));
  const shown = await page.$$eval('#IWRegion2 img', (images) => images.map((image) => image.id));
  // Img/1.jpg to 3.jpg are 272, 600 and 358 pixels wide.
  assert.deepEqual(await shownWidths(page, shown), { IWImageLogo: 272, IWImage3: 358, IWImage2: 600 });
});

// Where Arial is missing its stand-in must take no more room, or the notes run out of their box.
test('the settings page\'s entries and notes end inside their boxes', async (t) => {
  const page = await openDashboard(t, makeFolder(t, { pictures: true }));
  await submit(page, () => page.click('#IWLink16'));
  assert.equal(await page.title(), 'Settings');
  const overflowing = await page.$$eval('#IWRegion5, #IWRegion1, #IWRegion3', (boxes) =>
    boxes.flatMap((box) => {
      const inside = box.getBoundingClientRect().left + box.clientLeft + box.clientWidth;
      return [...box.querySelectorAll('.c-label, .c-link')].flatMap((text) => {
        const range = document.createRange();
        range.selectNodeContents(text);
        const end = range.getBoundingClientRect().right;
        return end > inside ? [`${text.textContent.trim()}: ${Math.round(end - inside)} px`] : [];
      });
    }));
  assert.deepEqual(overflowing, []);
});

// Box titles and group headings begin with a blank, which sets them off from the box's edge.
test('captions keep the blank they begin with', async (t) => {
  const page = await openDashboard(t, makeFolder(t, { pictures: true }));
  const shown = (ids) => page.evaluate((names) => names.map((id) =>
    document.getElementById(id).innerText), ids);
  assert.deepEqual(await shown(['IWLabel7', 'IWLabel8', 'IWLabel9', 'IWLabel10']),
    [' Todays Summary', ' Daily Calls Comparision', ' DDI Calls Today', ' DDI Calls Comparision Today']);
  await submit(page, () => page.click('#IWLink15'));
  assert.deepEqual(await shown(['IWLabel1', 'IWLabel2']), [' DDI Reports', ' Trunk Reports']);
});

// The report grid's cells are set in Tahoma, which no Debian package has.
test('text in a font that the machine lacks takes the room of Liberation Sans', async (t) => {
  const page = await openDashboard(t, makeFolder(t, { pictures: true }));
  await submit(page, () => page.click('#IWLink15'));
  await submit(page, () => page.click('#IWLink36'));  // Summary By Day, of today
  await submit(page, () => page.click('#IWButton1'));
  const widths = await page.$eval('#g tbody td', (cell) => {
    const range = document.createRange();
    range.selectNodeContents(cell);
    const context = document.createElement('canvas').getContext('2d');
    context.font = `${getComputedStyle(cell).fontSize} 'Liberation Sans'`;
    return [cell.textContent, range.getBoundingClientRect().width,
      context.measureText(cell.textContent).width];
  });
  assert.ok(widths[0].length > 0);
  assert.ok(Math.abs(widths[1] - widths[2]) < 1, `${widths}`);
});
