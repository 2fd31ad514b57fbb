// What the browser tests share: the browser, pages that record their alerts, submitting a page
// and logging in.
import { chromium } from 'playwright-core';

export function launchBrowser(extraArgs = []) {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      ...extraArgs],
  });
}

// A page in a context of its own, closed when the test ends; `page.alerts` collects the alerts.
export async function newPage(browser, t) {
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

// The address that a started server reports once it listens: http://HOST:PORT/.
export function listeningUrl(server) {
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
