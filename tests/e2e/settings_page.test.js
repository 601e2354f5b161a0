'use strict';
// The settings screen in Chromium against the real backend: each section edits and saves, VAT
// rates in either way of writing, refused rates never reach the backend, the language switch,
// the logo as the PDF writers read it, the LAN server's failure, and the printer buttons on a
// private CUPS scheduler.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fsp = require('node:fs/promises');
const net = require('node:net');
const path = require('node:path');
const { startSession } = require('./lib/session');
const { routeCalls, answerAfter } = require('./lib/routes');
const { quiet } = require('./lib/quiet');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function openSettings(page) {
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#side [data-view="settings"]');
  await page.waitForSelector('#settings-page .settings h2');
  // The first drawing asks for the certs folder's files and draws the screen again with them:
  // a field typed into before that would be replaced under the typing.
  await page.waitForFunction(() => Array.isArray(S.certFiles));
}

// The commands the page sent, in order.
function watchCommands(page) {
  const sent = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke') && r.method() === 'POST') sent.push(JSON.parse(r.postData()).cmd);
  });
  return sent;
}

async function lastToast(page, text) {
  await page.waitForSelector(`#toasts .toast:text-is("${text}")`, { timeout: 30000 });
}

async function save(page) {
  await page.click('.page-head [data-act="settings-save"]');
}

test('each section edits and saves; rates in either writing; refused rates send nothing', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  const sent = watchCommands(page);
  await openSettings(page);

  // Shop, receipt printer, sales and VAT, system.
  await page.fill('[data-s="shop_name"]', 'Corner Shop');
  await page.click('[data-act="theme-pick"][data-v="dark"]');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
  await page.fill('[data-s="receipt_printer"]', '  TM-T20 ');
  await page.selectOption('[data-s="receipt_width"]', '58');
  await page.selectOption('[data-s="receipt_codepage"]', 'ascii');
  await page.uncheck('[data-s="receipt_cut"]');
  await page.uncheck('[data-s="prices_include_vat"]');
  await page.fill('[data-s="quick_discounts"]', '2; 4%, 2.125');
  await page.fill('[data-vi="0"][data-vf="rateText"]', '9,5');
  await page.click('[data-act="vat-add"]');
  await page.fill('[data-vi="4"][data-vf="name"]', 'Half');
  await page.fill('[data-vi="4"][data-vf="rateText"]', '9.5');
  await page.check('[data-vd="4"]');
  await page.click('[data-act="vat-del"][data-i="3"]');  // "Exempt 0%", above the default
  await page.fill('[data-s="web_port"]', '9100x');
  await save(page);
  await lastToast(page, 'Saved – restart the app to apply the new port');

  const info = await host.invoke('settings_get');
  const st = info.settings;
  assert.deepEqual([st.shop_name, st.theme, st.receipt_printer, st.receipt_width, st.receipt_codepage, st.receipt_cut,
    st.prices_include_vat, st.quick_discounts, st.web_port],
  ['Corner Shop', 'dark', 'TM-T20', 58, 'ascii', false, false, '2, 4, 2.125', 9100]);
  // Highest rate first, then by id.
  assert.deepEqual(info.vat_classes.map((v) => [v.name, v.rate]),
    [['Standard 22%', 9.5], ['Reduced 9.5%', 9.5], ['Half', 9.5], ['Special 5%', 5]]);
  assert.equal(st.default_vat_class, info.vat_classes.find((v) => v.name === 'Half').id);
  // The screen is drawn again from the stored values. The toast comes from the save itself, before
  // the page reloads the settings, so wait for the redraw.
  await page.waitForFunction(() => document.querySelector('[data-s="quick_discounts"]').value === '2, 4, 2.125');
  assert.equal(await page.isChecked(`[data-vd="${info.vat_classes.findIndex((v) => v.name === 'Half')}"]`), true);

  // Refused rates: the message, and no settings_save call.
  for (const bad of ['abc', '120']) {
    const before = sent.filter((c) => c === 'settings_save').length;
    await page.fill('[data-vi="0"][data-vf="rateText"]', bad);
    await page.click('.fab-save');
    await lastToast(page, 'VAT rates must be numbers between 0 and 100');
    await quiet(page);
    assert.equal(sent.filter((c) => c === 'settings_save').length, before, bad);
  }
  assert.deepEqual(s.errors, []);
});

test('a language switch draws the screen and the side bar in Slovenian', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await openSettings(page);
  await page.selectOption('[data-s="language"]', 'sl');
  await save(page);
  await page.waitForSelector('.page-head h1:text-is("Nastavitve")');
  await lastToast(page, 'Nastavitve so shranjene');
  assert.equal(await page.getAttribute('#side [data-view="settings"]', 'title'), 'Nastavitve');
  assert.equal(await page.textContent('#set-nav .chip:first-child'), 'Trgovina');
  assert.equal(await page.inputValue('[data-vi="1"][data-vf="rateText"]'), '9,5');
  assert.deepEqual(s.errors, []);
});

// A PNG made by the browser's own canvas: w × h, drawn by `paint` (source text of a function).
async function makePng(page, w, h, paint) {
  const b64 = await page.evaluate(([w, h, paint]) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    // eslint-disable-next-line no-new-func
    new Function('ctx', 'w', 'h', paint)(c.getContext('2d'), w, h);
    const url = c.toDataURL('image/png');
    return url.slice(url.indexOf(',') + 1);
  }, [w, h, paint]);
  return Buffer.from(b64, 'base64');
}

async function readRgb(dir) {
  const b = await fsp.readFile(path.join(dir, 'logo.rgb'));
  return { magic: b.subarray(0, 6).toString('latin1'), w: b.readUInt32LE(6), h: b.readUInt32LE(10), px: b.subarray(14) };
}

test('logo: scaled to fit 320 × 320, never 0 wide, transparent parts white', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await openSettings(page);
  const upload = async (name, png) => {
    const before = await page.$$eval('.logo-box img', (l) => (l[0] ? l[0].src : ''));
    await page.setInputFiles('#logo-file', { name, mimeType: 'image/png', buffer: png });
    await page.waitForFunction((b) => { const i = document.querySelector('.logo-box img'); return i && i.src !== b; }, before);
    return readRgb(host.dataDir);
  };

  let rgb = await upload('wide.png', await makePng(page, 1000, 500, "ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, w, h);"));
  assert.deepEqual([rgb.magic, rgb.w, rgb.h, rgb.px.length], ['KLOGO1', 320, 160, 320 * 160 * 3]);
  assert.deepEqual([...rgb.px.subarray(0, 3)], [255, 0, 0]);

  rgb = await upload('tall.png', await makePng(page, 1, 5000, "ctx.fillStyle = '#0000ff'; ctx.fillRect(0, 0, w, h);"));
  assert.deepEqual([rgb.w, rgb.h, rgb.px.length], [1, 320, 960]);

  rgb = await upload('clear.png', await makePng(page, 200, 100,
    "ctx.fillStyle = 'rgba(0, 0, 0, 0)'; ctx.clearRect(0, 0, w, h); ctx.fillStyle = '#008000'; ctx.fillRect(0, 0, 10, 10);"));
  assert.deepEqual([rgb.w, rgb.h], [200, 100]);
  assert.deepEqual([...rgb.px.subarray(0, 3)], [0, 128, 0]);
  const last = rgb.px.length - 3;
  assert.deepEqual([...rgb.px.subarray(last)], [255, 255, 255]);
  // The preview PNG is white there too.
  const corner = await page.evaluate(async () => {
    const img = document.querySelector('.logo-box img');
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d');
    ctx.drawImage(img, 0, 0);
    return Array.from(ctx.getImageData(c.width - 1, c.height - 1, 1, 1).data);
  });
  assert.deepEqual(corner, [255, 255, 255, 255]);

  await page.click('[data-act="logo-remove"]');
  await page.waitForSelector('.logo-box .muted');
  await assert.rejects(fsp.access(path.join(host.dataDir, 'logo.rgb')));
  assert.deepEqual(s.errors, []);
});

test('an occupied port shows the server failure in the danger colour', async (t) => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '0.0.0.0', r));
  t.after(() => new Promise((r) => blocker.close(r)));
  const s = await startSession(t, { host: { webPort: blocker.address().port } });
  await openSettings(s.page);
  const status = s.page.locator('#server-status');
  assert.match(await status.textContent(), /^Web server: Cannot bind port \d+/);
  assert.equal(await status.getAttribute('class'), 'danger');
  const colour = await status.evaluate((el) => getComputedStyle(el).color);
  assert.equal(colour, 'rgb(220, 38, 38)');
});

// The CUPS fixture with one raw queue; stopped when the test ends.
async function startCups(t, queue) {
  const program = process.env.KESTROVA_CUPS_FIXTURE
    || path.resolve(__dirname, '../../build/tests/e2e/kestrova_cups_fixture');
  const child = spawn(program, [queue], { stdio: ['pipe', 'pipe', 'pipe'] });
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const line = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.split('\n')[0]);
    });
    child.on('exit', (code) => reject(new Error(`CUPS fixture ended with ${code}: ${err}`)));
  });
  t.after(() => new Promise((r) => { child.on('exit', r); child.stdin.end(); }));
  return JSON.parse(line);
}

test('"Find printers" lists the queue and "Test print" reaches it', async (t) => {
  const cups = await startCups(t, 'KestrovaReceipt');
  const s = await startSession(t, { host: { env: { CUPS_SERVER: cups.server, CUPS_SERVERROOT: cups.root } } });
  const { page } = s;
  await openSettings(page);
  // The search's answer is held back until the running state has been seen.
  let release;
  const held = new Promise((r) => { release = r; });
  await routeCalls(page, async (route, call) => {
    if (call.cmd === 'receipt_printers') return answerAfter(route, held);
    return route.continue();
  });
  await page.click('[data-act="printers-find"]');
  const find = page.locator('[data-act="printers-find"]');
  await page.waitForSelector('[data-act="printers-find"]:disabled');
  assert.equal((await find.textContent()).trim(), 'Searching for printers…');  // the emoji is drawn as an icon
  release();
  await page.waitForSelector('#printer-list option[value="KestrovaReceipt"]', { state: 'attached' });
  assert.equal(await find.isDisabled(), false);
  assert.equal((await find.textContent()).trim(), 'Find printers');
  assert.equal(await page.getAttribute('[data-s="receipt_printer"]', 'placeholder'), 'Default: KestrovaReceipt');
  // A click on a found printer fills the field and the edited settings.
  await page.click('#printer-found [data-name="KestrovaReceipt"]');
  assert.equal(await page.inputValue('[data-s="receipt_printer"]'), 'KestrovaReceipt');
  assert.equal(await page.evaluate(() => S.sf.receipt_printer), 'KestrovaReceipt');
  await page.click('[data-act="receipt-test"]');
  await lastToast(page, 'Test receipt sent to the printer');
  let jobs = [];
  for (let i = 0; i < 600 && !jobs.length; i++) {
    jobs = (await fsp.readdir(cups.out)).filter((f) => f.startsWith('KestrovaReceipt.') && !f.endsWith('.part'));
    if (!jobs.length) await sleep(50);
  }
  assert.equal(jobs.length, 1);
  const bytes = await fsp.readFile(path.join(cups.out, jobs[0]));
  assert.ok(bytes.length > 20);
  assert.equal(bytes[0], 0x1b);  // ESC @ starts every receipt
  assert.deepEqual(s.errors, []);
});

test('rates with three decimals keep their value', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  const info = await host.invoke('settings_get');
  await host.invoke('settings_save', { settings: info.settings,
    vat_rows: info.vat_classes.map((v, i) => (i === 1 ? { ...v, rate: 9.125 } : v)), deleted_vat: [], default_index: 0 });
  await openSettings(page);
  assert.equal(await page.inputValue('[data-vi="1"][data-vf="rateText"]'), '9.125');
  await page.click('[data-act="vat-add"]');
  await page.fill('[data-vi="4"][data-vf="name"]', 'Odd');
  await page.fill('[data-vi="4"][data-vf="rateText"]', '7,125');
  await save(page);
  await lastToast(page, 'Settings saved');
  const rates = (await host.invoke('settings_get')).vat_classes.map((v) => [v.name, v.rate]);
  assert.deepEqual(rates, [['Standard 22%', 22], ['Reduced 9.5%', 9.125], ['Odd', 7.125], ['Special 5%', 5], ['Exempt 0%', 0]]);
});
