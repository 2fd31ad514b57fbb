// Real-browser tests of the login page, the page switch, logout and session isolation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { logIn, open, startTestServer as startServer, submit, useBrowser } from './support.mjs';

const newPage = useBrowser();

test('the login page shows its captions and pictures', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  assert.equal(await page.title(), 'Brimcade Call Recording- Login');
  assert.equal(await page.textContent('#IWLabel1'), 'Welcome to the test recorder');
  assert.equal(await page.textContent('#IWLabel2'), 'Please enter your username and password to login.');
  assert.equal(await page.textContent('#IWLabel4'), 'Username');
  assert.equal(await page.textContent('#IWLabel5'), 'Password');
  assert.equal(await page.textContent('#IWLink15'), 'Change Password');
  assert.equal(await page.textContent('#IWButton2'), 'Login');
  assert.equal(await page.getAttribute('#IWEdit2', 'type'), 'password');
  for (const picture of ['IWImageLogo', 'IWImage2', 'IWImage3', 'IWImage4']) {
    const width = await page.$eval(`#${picture}`, (img) => img.complete && img.naturalWidth);
    assert.ok(width > 0, `${picture} shows its picture`);
  }
});

test('a wrong login shows "Invalid Login Details" and stays', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'nimda');
  assert.deepEqual(page.alerts, ['Invalid Login Details']);
  assert.equal(await page.title(), 'Brimcade Call Recording- Login');
});

test('a right login leaves the login page for the page of the user type', async (t) => {
  const { url } = await startServer(t);
  const admin = await newPage(t);
  await open(admin, url);
  await admin.fill('#IWEdit1', 'admin');
  await admin.fill('#IWEdit2', 'admin');
  await submit(admin, () => admin.press('#IWEdit2', 'Enter'));
  assert.notEqual(await admin.title(), 'Brimcade Call Recording- Login');
  assert.equal(await admin.textContent('#IWLabel1'), 'TIWMain');
  assert.deepEqual(admin.alerts, []);

  const agent = await newPage(t);
  await open(agent, url);
  await logIn(agent, 'agent', 'agent');
  assert.equal(await agent.textContent('#IWLabel1'), 'TfCallDetails');
});

test('a password changes end to end', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await submit(page, () => page.click('#IWLink15'));
  assert.deepEqual(page.alerts, ['Please enter your username to change password.']);
  await page.fill('#IWEdit1', 'agent');
  await submit(page, () => page.click('#IWLink15'));
  assert.equal(await page.inputValue('#IWEdit3'), 'agent');
  assert.ok(await page.isDisabled('#IWEdit3'));
  await page.fill('#IWEdit4', 'agent');
  await page.fill('#IWEdit5', 's3cret');
  await page.fill('#IWEdit6', 'other');
  await submit(page, () => page.click('#IWButton1'));
  await page.fill('#IWEdit4', 'agent');
  await page.fill('#IWEdit5', 's3cret');
  await page.fill('#IWEdit6', 's3cret');
  await submit(page, () => page.click('#IWButton1'));
  assert.deepEqual(page.alerts.slice(1), ['New passwords do not match.', 'Password updated sucessfully.']);
  assert.ok(await page.isVisible('#IWButton2'));
  await logIn(page, 'agent', 'agent');
  assert.equal(page.alerts.at(-1), 'Invalid Login Details');
  await logIn(page, 'agent', 's3cret');
  assert.equal(await page.textContent('#IWLabel1'), 'TfCallDetails');
});

test('the password typed once survives Change Password and Back', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await page.fill('#IWEdit1', 'admin');
  await page.fill('#IWEdit2', 'admin');
  await submit(page, () => page.click('#IWLink15'));
  assert.equal(await page.inputValue('#IWEdit3'), 'admin');
  await submit(page, () => page.click('#IWButton3'));
  assert.equal(await page.inputValue('#IWEdit2'), '');
  await submit(page, () => page.click('#IWButton2'));
  assert.deepEqual(page.alerts, []);
  assert.equal(await page.textContent('#IWLabel1'), 'TIWMain');
});

test('logout shows "Application Closed" and ends the session', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  // The browser's key, and the sign-in cookie of the name, which lives 30 days.
  const byName = async () =>
    (await page.context().cookies()).sort((a, b) => a.name.localeCompare(b.name));
  const cookies = await byName();
  assert.deepEqual(cookies.map((c) => c.name), ['QVKEY', cookies[1].name]);
  assert.match(cookies[1].name, /^QVSIGN_[0-9a-f]{16}$/);
  for (const cookie of cookies) {
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, 'Lax');
  }
  const days = (cookies[1].expires - Date.now() / 1000) / 86400;
  assert.ok(days > 29.9 && days <= 30, `${days}`);
  const session = await page.inputValue('input[name=__session]');
  await submit(page, () => page.click('#IWLink20'));
  assert.equal((await page.textContent('body')).trim(), 'Application Closed');
  assert.deepEqual(await byName(), cookies);  // the browser keeps both
  const stale = await page.request.post(url, { form: { __session: session, __event: 'IWLink18' } });
  assert.match(await stale.text(), /timed out/);
  await open(page, url);
  assert.equal(await page.title(), 'Brimcade Call Recording- Login');
});

test('help downloads the help document and the page stays', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  await logIn(page, 'admin', 'admin');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#IWLink18')]);
  assert.equal(download.suggestedFilename(), 'WebHelp.pdf');
  assert.equal(await page.textContent('#IWLabel1'), 'TIWMain');
});

test('a second browser cannot use the first one\'s pages or media', async (t) => {
  const { url } = await startServer(t);
  const first = await newPage(t);
  await open(first, url);
  await logIn(first, 'admin', 'admin');
  const media = new URL(await first.getAttribute('#IWMPEG1 audio', 'src'), url).href;
  const form = {
    __page: await first.inputValue('input[name=__page]'),
    __session: await first.inputValue('input[name=__session]'),
    __event: 'IWLink20',
  };
  assert.equal((await first.request.get(media)).status(), 200);
  assert.equal((await first.request.get(media, { headers: { Range: 'bytes=0-3' } })).status(), 206);

  const second = await newPage(t);
  assert.equal((await second.request.get(media)).status(), 404);
  await open(second, url);
  const posted = await second.request.post(url, { form });
  assert.match(await posted.text(), /timed out/);
  assert.equal((await second.request.get(media)).status(), 404);
  // The first session is untouched.
  assert.equal((await first.request.get(media)).status(), 200);
  await open(first, url);
  assert.equal(await first.textContent('#IWLabel1'), 'TIWMain');
});

test('no page or media is reachable before a login', async (t) => {
  const { url } = await startServer(t);
  const page = await newPage(t);
  await open(page, url);
  const token = await page.inputValue('input[name=__page]');
  for (const event of ['IWTimer1', 'IWRegion4', 'IWMPEG1', 'TIWFadeImage1', 'gCalls.image:0']) {
    const answer = await page.request.post(url, { form: { __page: token, __event: event, __start: '' } });
    assert.match(await answer.text(), /Brimcade Call Recording- Login/);
  }
  await page.reload();
  assert.ok(await page.isVisible('#IWButton2'));
});
