// What the browser tests share: Debian's Chromium, the program under test as a server, and
// pages that collect their alerts.
import { after, before } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs],
  });
}

// Runs `program` with `args` until the test ends or `stop` ends it; `listening` gives its address
// once it listens. The test ends once the program has stopped, which logs its stop in its folder.
function launch(t, program, args) {
  const server = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const ended = new Promise((resolve) => { server.once('exit', resolve); });
  const stop = async () => {
    server.kill('SIGTERM');
    await ended;
  };
  t.after(stop);
  const listening = new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Listening on (\S+)/);
      if (match) resolve(`http://${match[1]}/`);
    });
    server.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
  return { listening, stop };
}

// Runs `program` with `args` until the test ends; gives its address once it listens.
export function serve(t, program, args) {
  return launch(t, program, args).listening;
}

// Runs `program` on the program folder `folder` until the test ends; gives its address, and
// functions that stop it and that start it again on the same port.
export async function startProgram(t, program, folder) {
  let running = launch(t, program, ['--home', folder]);
  const url = await running.listening;
  return {
    url,
    stop: () => running.stop(),
    restart: async () => {
      listenOnPort(folder, new URL(url).port);
      running = launch(t, program, ['--home', folder]);
      await running.listening;
    },
  };
}

// One browser for the tests of a file, launched before the first and closed after the last;
// gives a function that opens a page of it, as newPage does.
export function useBrowser() {
  let browser;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return (t, options) => newPage(t, browser, options);
}

// A page of its own browser context, closed when the test ends; page.alerts holds the texts of
// the alerts it showed (each accepted).
export async function newPage(t, browser, options = {}) {
  const context = await browser.newContext(options);
  t.after(() => context.close());
  const page = await context.newPage();
  page.alerts = [];
  page.on('dialog', async (dialog) => {
    page.alerts.push(dialog.message());
    await dialog.accept();
  });
  return page;
}

// The browser test server (BRIMCADE_BROWSER_SERVER) on a program folder of its own, both gone
// when the test ends; as startProgram gives it, with its folder.
export async function startTestServer(t) {
  const program = process.env.BRIMCADE_BROWSER_SERVER;
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-browser-'));
  execFileSync(program, ['--make-folder', folder]);
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return { folder, ...await startProgram(t, program, folder) };
}

// Runs `action` (a click or key press that sends an event) and waits until the page has applied
// the answer in place and is free again. Events never navigate: the page's script posts them.
export async function submit(page, action) {
  const answered = page.waitForResponse((response) => response.request().method() === 'POST');
  await action();
  await answered;
  await free(page);
}

// Waits until the page has sent `event` by itself (a timer's tick) and applied the answer;
// gives the time at which the tick went out.
export async function nextTick(page, event, timeout = 30000) {
  const request = await page.waitForRequest((sent) => sent.method() === 'POST'
    && (sent.postData() || '').includes(`__event=${event}`), { timeout });
  const sentAt = Date.now();
  await request.response();
  await free(page);
  return sentAt;
}

// Waits until no request of the page is out.
export function free(page) {
  return page.waitForFunction(() => document.body && !document.body.classList.contains('c-busy'));
}

// Opens `url` in the page and waits until its script has started (and resumed the tab's session,
// where it keeps one).
export async function open(page, url) {
  await page.goto(url);
  await free(page);
}

// Reloads the page and waits as open does.
export async function reload(page) {
  await page.reload();
  await free(page);
}

// Makes every post of the timer `event` to `url` fail, as a broken connection does, until the
// function that it gives is called.
export async function failTicks(page, url, event) {
  const handler = (route) => ((route.request().postData() ?? '').includes(`__event=${event}`)
    ? route.abort('connectionreset') : route.continue());
  await page.route(url, handler);
  return () => page.unroute(url, handler);
}

// Waits until the page shows a banner that says a post got no usable answer; gives its text.
export async function bannerText(page) {
  return (await page.waitForFunction(() => document.getElementById('__banner')?.textContent))
    .jsonValue();
}

export async function logIn(page, name, password) {
  await page.fill('#IWEdit1', name);
  await page.fill('#IWEdit2', password);
  await submit(page, () => page.click('#IWButton2'));
}

// A demo program folder with the recordings that its calls name, made from the build in
// BRIMCADE_BUILD_DIR and set to listen on a free port; the caller removes it.
export function makeDemoFolder(prefix, calls) {
  const folder = mkdtempSync(path.join(tmpdir(), prefix));
  execFileSync('scripts/make-demo-folder',
    [process.env.BRIMCADE_BUILD_DIR, folder, '--calls', String(calls)], { stdio: 'ignore' });
  listenOnAnyPort(folder);
  return folder;
}

// Makes a program folder's settings ask for any free port, so that tests run side by side.
export function listenOnAnyPort(folder) {
  listenOnPort(folder, 0);
}

function listenOnPort(folder, port) {
  const ini = path.join(folder, 'Brimcade.ini');
  writeFileSync(ini, readFileSync(ini, 'latin1').replace(/port=\d+/, `port=${port}`), 'latin1');
}

// One statement on a program folder's database, beside the running server: the demo database
// is in WAL mode, so the shell waits for the server's locks instead of failing at once.
export function queryDatabase(folder, statement) {
  return execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(folder, 'brimcade.db'),
    statement], { encoding: 'utf8' }).trim();
}

// Clicks `selector` at a moment when no request of the page is out (a click on a busy page is
// dropped by design), so a timer tick cannot swallow the click.
export function clickWhenFree(page, selector) {
  return page.waitForFunction((target) => {
    if (document.body.classList.contains('c-busy')) return false;
    document.querySelector(target).click();
    return true;
  }, selector);
}

// What a player's own controls offer: a download in their menu, and a context menu.
export function playerOffers(page, player) {
  return page.$eval(`#${player} audio`, (audio) => ({
    download: !audio.controlsList.contains('nodownload'),
    contextMenu: audio.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true })),
  }));
}
