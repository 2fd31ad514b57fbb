// Real-browser tests of sessions per tab: tabs and direct links side by side, logouts and
// time-outs that end one tab only, reloads that resume a tab's session, pages of other sites, and
// the Back button.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  free, logIn, open, reload, startTestServer as startServer, submit, useBrowser,
} from './support.mjs';

const newPage = useBrowser();

test('tabs and a direct link of one browser are sessions of their own', async (t) => {
  const { url } = await startServer(t);
  const first = await newPage(t);
  await open(first, url);
  await logIn(first, 'admin', 'admin');
  const second = await first.context().newPage();
  await open(second, url);  // a new tab logs in anew
  assert.ok(await second.isVisible('#IWButton2'));
  await logIn(second, 'agent', 'agent');
  const link = await first.context().newPage();
  await open(link, `${url}?Recordid=1`);
  assert.ok(await link.isVisible('#IWButton2'));
  await logIn(link, 'admin', 'admin');

  assert.equal(await first.textContent('#IWLabel1'), 'TIWMain');
  assert.equal(await second.textContent('#IWLabel1'), 'TfCallDetails');
  await submit(second, () => second.click('#IWLink20'));  // one tab logs out
  assert.equal((await second.textContent('body')).trim(), 'Application Closed');
  await submit(first, () => first.click('#LayerTest'));
  assert.equal(await first.title(), 'Layer test page');
  await reload(first);  // a reload shows the tab's own page
  assert.equal(await first.title(), 'Layer test page');
  await open(second, url);  // the closed tab logs in anew
  assert.ok(await second.isVisible('#IWButton2'));
});

test('a direct link\'s session takes the address / and a reload resumes it', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, `${url}?Recordid=1`);
  const entries = await page.evaluate(() => history.length);
  await logIn(page, 'admin', 'admin');
  assert.equal(await page.evaluate(() => location.href), url);
  assert.equal(await page.evaluate(() => history.length), entries);
  const shown = async () => ({
    title: await page.title(),
    session: await page.inputValue('input[name=__session]'),
    text: await page.innerText('#__page'),
  });
  const before = await shown();
  await reload(page);
  assert.deepEqual(await shown(), before);
  assert.equal(await page.isVisible('#IWEdit1'), false);
});

// The resume's answer is held back until the test has looked and typed.
test('a tab that resumes its session shows no login form meanwhile', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  let posted;
  const resumePosted = new Promise((resolve) => { posted = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route(url, async (route) => {
    if (route.request().method() === 'POST') {
      posted();
      await released;
    }
    await route.continue();
  });
  const reloaded = page.reload();
  await resumePosted;  // the script posts it at the end of the page: the form is all there
  assert.ok(await page.$('#IWEdit1'));
  assert.equal(await page.isVisible('#IWEdit1'), false);
  assert.equal(await page.isVisible('#IWButton2'), false);
  await page.keyboard.press('Tab');
  await page.keyboard.type('typed');
  assert.equal(await page.evaluate(() => {
    const name = document.getElementById('IWEdit1');
    name.focus();
    return document.activeElement === name || name.value !== '';
  }), false);
  release();
  await reloaded;
  await free(page);
  assert.ok(await page.isVisible('#IWLabel1'));
  assert.equal(await page.textContent('#IWLabel1'), 'TIWMain');
  assert.equal(await page.$('#IWEdit1'), null);
});

test('without script, or with no session to resume, the login form shows at once', async (t) => {
  const { url } = await startServer(t);
  const noScript = await newPage(t, { javaScriptEnabled: false });
  await noScript.goto(url);
  assert.ok(await noScript.isVisible('#IWEdit1'));
  const fresh = await newPage(t);
  await fresh.goto(url);
  assert.ok(await fresh.isVisible('#IWEdit1'));
});

test('a tab whose session timed out gets the time-out page and leaves the others working', async (t) => {
  const { url } = await startServer(t);
  const first = await newPage(t);
  await open(first, url);
  await logIn(first, 'admin', 'admin');
  const second = await first.context().newPage();
  await open(second, url);
  await logIn(second, 'admin', 'admin');
  // As the server answers a session that it has ended: with the time-out page.
  await second.$eval('input[name=__session]', (input) => { input.value = '0'.repeat(32); });
  await submit(second, () => second.click('#LayerTest'));
  assert.match(await second.textContent('body'), /timed out/);
  await submit(first, () => first.click('#LayerTest'));
  assert.equal(await first.title(), 'Layer test page');
  await open(second, url);
  assert.ok(await second.isVisible('#IWButton2'));
});

test('a page of another site neither drives nor ends a session', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  const session = await page.inputValue('input[name=__session]');
  const token = await page.inputValue('input[name=__page]');
  const site = 'http://elsewhere.test/';
  await page.context().route(`${site}**`, (route) => route.fulfill({
    contentType: 'text/html',
    body: `<form id="f" method="post" action="${url}"><input name="__session" value="${session}">`
      + `<input name="__page" value="${token}"><input name="__event" value="IWLink20"></form>`
      + `<a id="link" href="${url}?Recordid=1">call</a>`,
  }));
  const other = await page.context().newPage();
  await other.goto(site);
  await Promise.all([other.waitForNavigation(), other.click('#link')]);
  assert.equal(await other.title(), 'Brimcade Call Recording- Login');
  await other.goto(site);
  await Promise.all([other.waitForNavigation(), other.$eval('#f', (form) => form.submit())]);
  assert.match(await other.textContent('body'), /another site cannot post/);
  await submit(page, () => page.click('#LayerTest'));  // still logged in, on its own page
  assert.equal(await page.title(), 'Layer test page');
});

test('Back after a few events never asks to resend a form', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await page.goto('about:blank');
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  await submit(page, () => page.click('#LayerTest'));
  await submit(page, () => page.click('#Count'));
  await page.goBack();
  assert.equal(page.url(), 'about:blank');
  await page.goForward();
  await page.waitForFunction(() => document.title === 'Layer test page');
  assert.equal(await page.textContent('#State'), 'count 1, ticks 0, ticked 0');
});
