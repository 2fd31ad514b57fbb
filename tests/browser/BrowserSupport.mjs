// What the real-browser tests share: one Chromium, a server of their own per test, pages that
// collect their alerts, and submits that wait for the answer page.
import { before, after } from 'node:test';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const serverProgram = process.env.BRIMCADE_BROWSER_SERVER;
let browser;

before(async () => {
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
});

// Its own program folder and server on a free port of 127.0.0.1, stopped when the test ends.
export async function startServer(t) {
  const folder = mkdtempSync(path.join(tmpdir(), 'brimcade-browser-'));
  execFileSync(serverProgram, ['--make-folder', folder]);
  const server = spawn(serverProgram, ['--home', folder], { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => {
    server.kill('SIGTERM');
    rmSync(folder, { recursive: true, force: true });
  });
  const url = await new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Listening on (\S+)/);
      if (match) resolve(`http://${match[1]}/`);
    });
    server.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
  return { url, folder };
}

export async function newPage(t) {
  const context = await browser.newContext();
  t.after(() => context.close());
  const page = await context.newPage();
  page.alerts = [];
  page.on('dialog', async (dialog) => {
    page.alerts.push(dialog.message());
    await dialog.accept();
  });
  return page;
}

export async function submit(page, action) {
  await Promise.all([page.waitForNavigation(), action()]);
  await page.waitForLoadState('load');
}

export async function logIn(page, name, password) {
  await page.fill('#IWEdit1', name);
  await page.fill('#IWEdit2', password);
  await submit(page, () => page.click('#IWButton2'));
}
