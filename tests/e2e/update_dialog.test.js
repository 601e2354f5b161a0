'use strict';
// The update dialog and the welcome banner in headless Chromium, against the real backend and
// the HTTPS stand-in of the maker's web service: the offer, its notes and skip, the download's
// progress and this system's installer error, and the sandboxed banner with its click layer.
const test = require('node:test');
const assert = require('node:assert/strict');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { hostProgram } = require('./lib/host');
const { startSession } = require('./lib/session');
const { startWebPeer } = require('./lib/web_peer');
const { eventually } = require('./lib/wait');

const ARTIFACTS = path.resolve(path.dirname(hostProgram()), '../../test-artifacts/update');

async function shot(page, name) {
  await fsp.mkdir(ARTIFACTS, { recursive: true });
  await page.screenshot({ path: path.join(ARTIFACTS, name + '.png') });
}

const OFFER = {
  update: true,
  version: '0.3.0',
  released_at: '2026-12-01',
  download_url: 'https://dl.localhost/Kestrova_0.3.0_setup.exe',
  releases: [
    { version: '0.3.0', released_at: '2026-12-01', notes: '- Faster search\n\n  * Dark theme fixes\n• Invoices by e-mail' },
    { version: '0.2.9', released_at: '2026-11-02' },
  ],
};

// A session whose host reaches the stand-in; the stand-in's answers are set before the page loads.
async function session(t, web, routes, options = {}) {
  await web.reset();
  await web.routes(routes);
  const { host, page, errors } = await startSession(t, { host: { env: web.env, dataDir: options.dataDir } });
  await page.waitForSelector('body[data-ready="1"]');
  return { host, page, errors };
}

let web;
test.before(async () => { web = await startWebPeer(); });
test.after(async () => { if (web) await web.stop(); });

test('an offer opens the dialog with its notes, and no banner is asked for', async (t) => {
  const offer = { ...OFFER, download_url: `${web.base.replace('localhost', 'dl.localhost')}/k.exe` };
  const { page, errors } = await session(t, web, {
    '/version.php': { body: JSON.stringify(offer) },
    '/banners/index.php': { body: '<p>banner</p>' },
  });
  await page.waitForSelector('#modal .rel-notes');
  assert.equal(await page.textContent('#modal h2'), 'New version 0.3.0 is available');
  assert.equal(await page.textContent('#modal .upd-current'), 'You have version 0.2.1.');
  const blocks = await page.$$eval('#modal .rel', (els) => els.map((e) => ({
    head: e.querySelector('.rel-head').textContent,
    items: Array.from(e.querySelectorAll('li')).map((li) => li.textContent),
  })));
  assert.deepEqual(blocks, [
    { head: '0.3.0 2026-12-01', items: ['Faster search', 'Dark theme fixes', 'Invoices by e-mail'] },
    { head: '0.2.9 2026-11-02', items: [] },
  ]);
  assert.deepEqual(await page.$$eval('#modal .foot button', (els) => els.map((b) => b.textContent)),
    ['Skip this version', 'Later', 'Upgrade']);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Upgrade');
  assert.ok(await page.$('#upd-progress.hidden'));
  await shot(page, 'update-dialog');
  await new Promise((r) => setTimeout(r, 300));
  const paths = (await web.requests()).map((r) => r.path);
  assert.deepEqual(paths, ['/version.php?v=0.2.1&lang=en']);
  assert.deepEqual(errors, []);
});

test('a skipped version is not offered again after a restart', async (t) => {
  const dataDir = path.join(await fsp.mkdtemp(path.join(require('node:os').tmpdir(), 'kestrova-skip-')), 'data');
  t.after(() => fsp.rm(path.dirname(dataDir), { recursive: true, force: true }));
  const routes = { '/version.php': { body: JSON.stringify(OFFER) }, '/banners/index.php': { body: '<p>Welcome</p>' } };
  {
    const { page, host } = await session(t, web, routes, { dataDir });
    await page.waitForSelector('#modal [data-act="update-skip"]');
    await page.click('#modal [data-act="update-skip"]');
    await page.waitForSelector('#modal', { state: 'hidden' });
    assert.equal(await page.textContent('#toasts .toast'), 'Version 0.3.0 skipped');
    await host.stop();
  }
  const { page } = await session(t, web, routes, { dataDir });
  await page.waitForSelector('#modal .banner-frame');
  assert.equal(await page.$('#modal .rel-notes'), null);
  const paths = (await web.requests()).map((r) => r.path);
  assert.deepEqual(paths, ['/version.php?v=0.2.1&lang=en', '/banners/index.php?lang=en&v=0.2.1']);
});

test('a held download shows its progress, then this system\'s error and the browser download', async (t) => {
  const url = `${web.base.replace('localhost', 'dl.localhost')}/k.exe`;
  const { page, host, errors } = await session(t, web, {
    '/version.php': { body: JSON.stringify({ ...OFFER, download_url: url }) },
    '/k.exe': { body_size: 10485760, hold_at: 5242880, hold_max: 60 },
  });
  await page.waitForSelector('#modal [data-act="update-get"]');
  await page.click('#modal [data-act="update-get"]');
  await page.waitForFunction(() => document.querySelector('#upd-text').textContent.includes('50%'));
  assert.equal(await page.textContent('#upd-text'), 'Downloading… 50% (5.0 MB / 10.0 MB)');
  assert.equal(await page.$eval('#upd-fill', (e) => e.style.width), '50%');
  assert.deepEqual(await page.$$eval('#modal .foot button', (els) => els.map((b) => b.disabled)), [true, true, true]);
  await shot(page, 'update-progress');
  await web.release();
  await page.waitForSelector('#upd-text.err');
  assert.equal(await page.textContent('#upd-text'),
    'Cannot start the installer: starting a Windows installer is not supported on this system');
  assert.deepEqual(await page.$$eval('#modal .foot button', (els) => els.map((b) => b.disabled)), [false, false, false]);
  await shot(page, 'update-error');
  await page.click('#modal .upd-browser');
  await page.waitForSelector('#modal', { state: 'hidden' });
  await page.waitForFunction(async () => true);
  const opened = await eventually(async () => { const o = await host.opened(); return o.length && o; }, 'the link opened');
  assert.deepEqual(opened, [url]);
  assert.deepEqual(errors, []);
});

test('progress text in Slovenian uses the decimal comma', async (t) => {
  const { page, host } = await session(t, web, { '/version.php': { body: JSON.stringify(OFFER) } });
  await page.waitForSelector('#modal #upd-text', { state: 'attached' });
  await host.invoke('set_language', { code: 'sl' });
  const text = await page.evaluate(async () => {
    await bootI18n();
    showUpdateProgress({ done: 5242880, total: 10485760 });
    return document.querySelector('#upd-text').textContent;
  });
  assert.equal(text, `${await page.evaluate(() => t('Downloading…'))} 50% (5,0 MB / 10,0 MB)`);
  const unknown = await page.evaluate(() => {
    showUpdateProgress({ done: 3 * 1048576, total: 0 });
    return [document.querySelector('#upd-text').textContent, document.querySelector('#upd-fill').style.width];
  });
  assert.equal(unknown[1], '50%');
  assert.ok(unknown[0].endsWith(' 3,0 MB'), unknown[0]);
});

test('the banner is sandboxed; a relative link opens the resolved address', async (t) => {
  const banner = '<a href="promo.html?x=1"><div style="width:480px;height:240px;background:#29abe2;color:#fff;'
    + 'font:bold 28px sans-serif;display:flex;align-items:center;justify-content:center">Welcome to Kestrova</div></a>'
    + '<script>console.log("banner-script-ran"); parent.kestrova && parent.kestrova.invoke("cart_clear");</script>';
  const s = await session(t, web, {
    '/version.php': { body: '{"update":false}' },
    '/banners/index.php': { body: '  ' + banner + '\n' },
  });
  const { page, host } = s;
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  await page.waitForSelector('#modal .banner-frame');
  const frame = await page.$eval('#modal .banner-frame', (f) => ({
    sandbox: f.getAttribute('sandbox'), referrer: f.getAttribute('referrerpolicy'), title: f.title,
    w: f.getBoundingClientRect().width, h: f.getBoundingClientRect().height,
    doc: f.srcdoc,
  }));
  assert.equal(frame.sandbox, '');
  assert.equal(frame.referrer, 'no-referrer');
  assert.equal(frame.title, 'Kestrova');
  assert.deepEqual([frame.w, frame.h], [480, 240]);
  assert.ok(frame.doc.startsWith('<!DOCTYPE html><html><head><meta charset="utf-8"><base href="https://kestrova.example/banners/">'));
  assert.ok(frame.doc.endsWith('<body>' + banner + '</body></html>'));
  const layer = await page.$eval('#modal .banner-link', (b) => ({
    url: b.dataset.url, title: b.title, label: b.getAttribute('aria-label'),
    covers: JSON.stringify(b.getBoundingClientRect()) === JSON.stringify(b.parentElement.getBoundingClientRect()),
  }));
  assert.deepEqual(layer, {
    url: 'https://kestrova.example/banners/promo.html?x=1',
    title: 'https://kestrova.example/banners/promo.html?x=1',
    label: 'https://kestrova.example/banners/promo.html?x=1',
    covers: true,
  });
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Close');
  const inner = await (await page.$('#modal .banner-frame')).contentFrame();
  await inner.waitForSelector('text=Welcome to Kestrova');
  await shot(page, 'banner');
  await new Promise((r) => setTimeout(r, 300));
  assert.ok(!logs.includes('banner-script-ran'), 'the banner script must not run');
  assert.equal((await host.invoke('pos_state')).lines.length, 0);
  await page.click('#modal .banner-link');
  await page.waitForSelector('#modal', { state: 'hidden' });
  const opened = await eventually(async () => { const o = await host.opened(); return o.length && o; }, 'the link opened');
  assert.deepEqual(opened, ['https://kestrova.example/banners/promo.html?x=1']);
  assert.deepEqual(s.errors, []);
});

test('a javascript: link gets no click layer', async (t) => {
  const { page } = await session(t, web, {
    '/version.php': { status: 500, body: 'down' },
    '/banners/index.php': { body: '<a href="javascript:alert(1)">Hi</a><a href="https://x.example/">second</a>' },
  });
  await page.waitForSelector('#modal .banner-frame');
  assert.equal(await page.$('#modal .banner-link'), null);
});

test('no banner once the user has moved to another screen', async (t) => {
  const { page } = await session(t, web, {
    '/version.php': { body: '{"update":false}' },
    // The banner's body is held until the user has moved, however slow the machine.
    '/banners/index.php': { hold_at: 0, hold_max: 120, body: '<p>late</p>' },
  });
  await page.click('#side [data-view="products"]');
  await page.waitForSelector('#ptable');
  await web.release();
  // Start-up settles once the banner's late answer is in.
  await page.evaluate(() => startup);
  assert.equal((await web.requests()).length, 2);
  assert.ok(await page.$('#modal.hidden'));
});
