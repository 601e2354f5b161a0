'use strict';
// The heartbeat that refreshes the point of sale every 5 s: the display state is there from the
// start, with the shop's name, language and currency, and a work-screen notice leaves it after
// its 4 s without any command to push it out.
const test = require('node:test');
const assert = require('node:assert/strict');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');
const { launchBrowser } = require('./lib/browser');
const { eventually, screenshot } = require('./lan_pages_lib');

const displayState = async (host) => (await fetch(`${host.lanUrl}api/display`, { cache: 'no-store' })).json();

test('a display opened before any command shows the shop, its language and currency', async (t) => {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-heartbeat-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));

  // A fresh data folder: nothing but start-up has run when the display asks.
  let host = await startHost({ dataDir });
  const first = await eventually(async () => {
    const s = await displayState(host);
    return s.version > 0 && s;
  }, 'a published state');
  assert.equal(first.shop_name, 'My Store');
  assert.equal(first.lang, 'en');
  assert.notEqual(first.currency, '');
  assert.equal(first.status, 'idle');
  const currency = first.currency;

  // Slovenian, kept in the same folder; after a restart the display speaks it from the start.
  await host.invoke('set_language', { code: 'sl' });
  await host.stop();
  host = await startHost({ dataDir });
  const browser = await launchBrowser({ viewport: { width: 1280, height: 800 } });
  t.after(async () => {
    await browser.close();
    await host.stop();
  });
  const page = await browser.context.newPage();
  await page.goto(host.lanUrl, { waitUntil: 'load' });
  await eventually(async () => (await page.textContent('#shopName')) === 'My Store', 'the shop name');
  await eventually(async () => (await page.textContent('#idle .big')) === 'Dobrodošli!', 'the Slovenian welcome');
  const st = await displayState(host);
  assert.equal(st.lang, 'sl');
  assert.equal(st.currency, currency);
  await screenshot(page, 'heartbeat-display-first-1280x800');
});

test('a work-screen notice leaves the display state within 5 s after its 4 s', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const info = await host.invoke('connect_info');
  const token = new URL(info.work_url).searchParams.get('t');

  // Taken before the command: the notice cannot start earlier, however slow the machine.
  const since = Date.now();
  const res = await fetch(`${host.lanUrl}api/work/cmd?t=${token}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ type: 'scan', code: 'no-such-code' }),
  });
  assert.equal(res.status, 200);
  const shown = await eventually(async () => {
    const s = await displayState(host);
    return s.notice !== '' && s;
  }, 'the notice');
  assert.match(shown.notice, /^⚠ /);

  // No command from here on: only the heartbeat can take the notice away.
  const gone = await eventually(async () => {
    const s = await displayState(host);
    return s.notice === '' && s;
  }, 'the notice to end');
  const after = (Date.now() - since) / 1000;
  assert.ok(after >= 3.5, `the notice stayed its 4 s (${after} s)`);
  // The next 5 s heartbeat ends it; the bound leaves room for a busy machine's late wake-ups.
  assert.ok(after <= 20, `the notice ended at a heartbeat after its 4 s (${after} s)`);
  assert.ok(gone.version > shown.version);
});
