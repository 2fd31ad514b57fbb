// What the browser tests share: Debian's Chromium, the program under test as a server, and
// pages that collect their alerts.
import { spawn } from 'node:child_process';
import { chromium } from 'playwright-core';

export function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs `program` with `args` until the test ends; gives its address once it listens.
export function serve(t, program, args) {
  const server = spawn(program, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  t.after(() => server.kill('SIGTERM'));
  return new Promise((resolve, reject) => {
    let output = '';
    server.stdout.on('data', (chunk) => {
      output += chunk;
      const match = output.match(/Listening on (\S+)/);
      if (match) resolve(`http://${match[1]}/`);
    });
    server.on('exit', (code) => reject(new Error(`server ended with ${code}`)));
  });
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
