'use strict';
// The connect dialog, the sales history and the e-mail dialogs in the page, against the real
// backend: QR codes decoded with zbarimg, the LAN server's answer to an old link, sales stored
// by complete_sale and changed with the sqlite3 tool, the fiscal stand-in, a private CUPS
// scheduler, the opener recorder and an SMTP server on loopback.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startHost, hostProgram } = require('./lib/host');
const { startFiscalStandIn } = require('./lib/fiscal_stand_in');
const { startSession } = require('./lib/session');
const { openEvents } = require('./lib/events');
const { startCups } = require('../peers/cups_sandbox');

const { sleep, eventually } = require('./lib/wait');
const { startSmtpPeer, receivedMail } = require('./lib/smtp');
const PEERS = path.resolve(__dirname, '../peers');


function sql(dataDir, text) {
  return execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', path.join(dataDir, 'kestrova.sqlite3'), text],
    { encoding: 'utf8' });
}
const q = (v) => (v === null ? 'NULL' : `'${String(v).replace(/'/g, "''")}'`);
const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES (${q(k)}, ${q(v)});`;

const artifacts = () => path.resolve(path.dirname(hostProgram()), '../../test-artifacts/sales-history');
async function shot(page, name) {
  await fsp.mkdir(artifacts(), { recursive: true });
  await page.screenshot({ path: path.join(artifacts(), name + '.png') });
}
async function theme(page, name) {
  await page.evaluate((n) => applyTheme(n), name);
}

// A data folder made by a first start of the host, then changed with the sqlite3 tool.
async function dataFolder(t, setupSql) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-sales-'));
  t.after(() => fsp.rm(dir, { recursive: true, force: true }));
  const dataDir = path.join(dir, 'data');
  const first = await startHost({ dataDir });
  await first.stop();
  if (setupSql) sql(dataDir, setupSql);
  return dataDir;
}

// A host on `dataDir` and a browser page on it; both end with the test.
async function session(t, dataDir, { env = {}, browser = {}, webPort } = {}) {
  const { host, page, errors, context } = await startSession(t, { host: { dataDir, env, webPort }, browser });
  await page.waitForSelector('#side .nav');
  return { host, page, errors, context };
}

const PRODUCTS = "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES " +
  "(900, 'Bread', '9001', 1000, 50, 5, 1), (901, 'Salt', '9002', 250, 50, 5, 1);";

async function sell(host, productIds) {
  for (const id of productIds) await host.invoke('cart_add', { product_id: id });
  const r = await host.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'receipt', email: null });
  assert.equal(r.ok, true, JSON.stringify(r));
}

async function gotoSales(page) {
  await page.click('#side [data-view="sales"]');
  await page.waitForSelector('.sales-tbl');
}

// The QR code at `sel` with a white margin around it, cut from a screenshot of the page.
function decodeQr(png) {
  const file = path.join(os.tmpdir(), `kestrova-qr-${process.pid}-${Date.now()}.png`);
  fs.writeFileSync(file, png);
  try {
    return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8' }).trim();
  } finally {
    fs.rmSync(file, { force: true });
  }
}
async function qrText(page, index) {
  const box = await page.locator('.conn-col .qr').nth(index).boundingBox();
  const m = 20;
  const png = await page.screenshot({ clip: { x: box.x - m, y: box.y - m, width: box.width + 2 * m, height: box.height + 2 * m } });
  return decodeQr(png);
}

test('connect dialog: QR codes give the links, copy link, a new link locks out the old one', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await page.waitForSelector('#side .nav');
  await page.click('#side [data-view="connect"]');
  await page.waitForSelector('.connect .qr svg');
  const info = await host.invoke('connect_info');
  assert.ok(info.running);
  assert.ok(await page.$('#side .dot.on'), 'the green dot follows the running server');
  assert.equal(await qrText(page, 0), info.work_url);
  assert.equal(await qrText(page, 1), info.display_url);
  assert.deepEqual(await page.$$eval('.conn-url', (els) => els.map((e) => e.textContent)), [info.work_url, info.display_url]);
  await shot(page, 'connect-light');
  await theme(page, 'dark');
  await shot(page, 'connect-dark');
  await theme(page, 'light');

  // Copy link: the check mark only once the text is on the clipboard.
  await s.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.base });
  await page.click('.conn-col:nth-child(2) [data-act="copy"]');
  await page.waitForSelector('#toasts .toast');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), info.display_url);
  const good = await page.$eval('#toasts .toast', (e) => [e.className, e.textContent.trim(), e.querySelectorAll('svg').length]);
  assert.deepEqual(good, ['toast', 'Copy link', 2], 'the copy icon, the text and the check mark');
  await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
  await page.evaluate(() => {
    navigator.clipboard.writeText = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
  });
  await page.click('.conn-col:nth-child(1) [data-act="copy"]');
  await page.waitForSelector('#toasts .toast');
  assert.deepEqual(await page.$$eval('#toasts .toast', (els) => els.map((e) => [e.className, e.textContent])),
    [['toast bad', 'Write permission denied.']]);

  // New link: the dialog shows the new one, and the old one gets 401 from the LAN server.
  const oldToken = new URL(info.work_url).searchParams.get('t');
  const state = (tok) => fetch(`${host.lanUrl}api/work/state?t=${tok}`).then((r) => r.status);
  assert.equal(await state(oldToken), 200);
  await page.click('[data-act="new-token"]');
  await eventually(async () => (await page.textContent('.conn-url')) !== info.work_url, 'the new link');
  const fresh = await host.invoke('connect_info');
  assert.notEqual(fresh.work_url, info.work_url);
  assert.equal(await page.textContent('.conn-url'), fresh.work_url);
  assert.equal(await qrText(page, 0), fresh.work_url);
  assert.equal(await state(oldToken), 401);
  assert.equal(await state(new URL(fresh.work_url).searchParams.get('t')), 200);
  await page.click('.connect [data-act="modal-close"]');
  assert.equal(await page.evaluate(() => modalOpen()), false);
  assert.deepEqual(s.errors, []);
});

test('connect dialog with the LAN port taken: the status and only "Close"', async (t) => {
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(0, '0.0.0.0', r));
  t.after(() => new Promise((r) => blocker.close(r)));
  const dataDir = await dataFolder(t);
  const { page, errors } = await session(t, dataDir, { webPort: blocker.address().port });
  await page.click('#side [data-view="connect"]');
  await page.waitForSelector('.connect .conn-down');
  assert.match(await page.textContent('.conn-down'), /^Web server is not running: \S/);
  assert.deepEqual(await page.$$eval('#modal button', (els) => els.map((e) => e.textContent)), ['Close']);
  assert.equal(await page.$('#modal .qr'), null);
  assert.equal(await page.$('#side .dot.on'), null);
  assert.deepEqual(errors, []);
});

test('sales history: newest first, outside text as text, fiscal cells, local today', async (t) => {
  const dataDir = await dataFolder(t, PRODUCTS);
  const { page, host, errors } = await session(t, dataDir, { browser: { timezoneId: 'Europe/Ljubljana' } });
  for (let i = 0; i < 4; i++) await sell(host, i % 2 ? [900] : [901, 901]);
  const fiscal = (status, eor, error) => `fiscal_status = ${q(status)}, fiscal_premise = 'PP1', fiscal_device = 'BLAG1', ` +
    `fiscal_number = id, zoi = 'zoi' || id, eor = ${q(eor)}, fiscal_error = ${q(error)}`;
  sql(dataDir,
    "UPDATE sales SET created_at = '2026-03-08 12:00:00', " + fiscal('ok', 'eor-<1>', null) + ' WHERE id = 1;' +
    "UPDATE sales SET created_at = '2026-03-09 23:50:00', " + fiscal('error', null, 'FURS S002: <b>schema</b>') + ' WHERE id = 2;' +
    "UPDATE sales SET created_at = '2026-03-10 00:10:00', " + fiscal('pending', null, 'not reachable') + ' WHERE id = 3;' +
    "UPDATE sales SET created_at = '2026-03-10 00:20:00', customer_name = '<img src=x onerror=\"window.__xss=1\">' WHERE id = 4;");
  // 00:30 in Ljubljana is 23:30 UTC the day before.
  await page.clock.setFixedTime(new Date('2026-03-10T00:30:00+01:00'));
  await gotoSales(page);

  const rows = await page.$$eval('.sales-tbl tbody tr', (trs) => trs.map((tr) =>
    Array.from(tr.cells).slice(0, 6).map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => [r[0], r[1]]), [
    ['PP1-BLAG1-4', '2026-03-10 00:20:00'], ['PP1-BLAG1-3', '2026-03-10 00:10:00'],
    ['PP1-BLAG1-2', '2026-03-09 23:50:00'], ['PP1-BLAG1-1', '2026-03-08 12:00:00']]);
  assert.equal(rows[0][2], '<img src=x onerror="window.__xss=1">');
  assert.equal(await page.$('.sales-tbl img'), null);
  await sleep(200);
  assert.equal(await page.evaluate(() => window.__xss), undefined);

  const list = await host.invoke('sales_list');
  const expected = await page.evaluate((sum) => t('Today: {0} sales · {1}', 2, money(sum)),
    list[0].total_raw + list[1].total_raw);
  assert.equal(await page.textContent('.sales-sum'), expected);

  const cells = await page.$$eval('.sales-tbl tbody tr', (trs) => trs.map((tr) => {
    const mark = tr.querySelector('.furs');
    const again = tr.querySelector('[data-act="furs-resend"]');
    return [mark ? mark.className : '', mark ? mark.title : '', again ? again.title : null];
  }));
  assert.deepEqual(cells, [
    ['', '', null],
    ['furs wait', 'Waiting for FURS confirmation\nnot reachable', 'Send to FURS again'],
    ['furs bad', 'FURS S002: <b>schema</b>', 'Send to FURS again'],
    ['furs ok', 'EOR: eor-<1>\nZOI: zoi1', null],
  ]);
  assert.equal(await page.$('.sales-tbl b b'), null, 'the fiscal error is text');
  assert.deepEqual(await page.$$eval('.sales-tbl tbody tr:first-child .outs button', (bs) => bs.map((b) => [b.textContent, b.title])),
    [['POS', 'Print receipt'], ['PDF', ''], ['E-mail', 'Send invoice by e-mail']]);
  await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
  await shot(page, 'sales-light');
  await theme(page, 'dark');
  await shot(page, 'sales-dark');
  await theme(page, 'light');

  // A day with no sale.
  await page.clock.setFixedTime(new Date('2026-03-11T23:59:00+01:00'));
  await page.click('[data-act="sales-refresh"]');
  await eventually(async () => (await page.textContent('.sales-sum')) ===
    await page.evaluate(() => t('Today: {0} sales · {1}', 0, money(0))), 'the empty summary');
  assert.equal(await page.textContent('.sales-sum'), 'Today: 0 sales · ' + await page.evaluate(() => money(0)));

  await page.click('[data-act="folder"][data-which="invoices"]');
  await eventually(async () => (await host.opened()).includes(path.join(dataDir, 'invoices')), 'the invoices folder');
  assert.deepEqual(errors, []);
});

const standIn = startFiscalStandIn;

test('fiscal resend: "↻" confirms a waiting sale in place; elsewhere "sales-changed" loads nothing', async (t) => {
  const furs = await standIn(t);
  const dataDir = await dataFolder(t, PRODUCTS +
    "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES (7, 'Maja', 'Novak', '87654321', 1);" +
    setting('current_seller', '7') + setting('fiscal_enabled', '1') +
    setting('fiscal_cert_path', path.join(furs.certs, 'shop.p12')) + setting('fiscal_cert_password', 'secret') +
    setting('fiscal_ca_path', path.join(furs.certs, 'test-ca.crt')));
  const { page, host, errors } = await session(t, dataDir,
    { env: { KESTROVA_FISCAL_BASE: `https://127.0.0.1:${furs.ports.eor}` } });
  const ev = await openEvents(host);
  t.after(() => ev.close());
  await sell(host, [900]);
  await eventually(() => ev.events.some((e) => e.name === 'sales-changed'), 'the first confirmation');
  // Back to waiting, as after a send that did not get through (the start-up sweep is long past).
  const waiting = "UPDATE sales SET fiscal_status = 'pending', eor = NULL, fiscal_error = 'not reachable' WHERE id = 1;";
  sql(dataDir, waiting);
  const zoi = (await host.invoke('sales_list'))[0].fiscal.zoi;
  const sends = () => furs.received().filter((r) => r.payload.InvoiceRequest.Invoice.ProtectedID === zoi);
  assert.equal(sends().length, 1);

  await gotoSales(page);
  assert.ok(await page.$('.sales-tbl .furs.wait'));
  await page.click('[data-act="furs-resend"]');
  await page.waitForSelector('.sales-tbl .furs.ok', { timeout: 30000 });
  assert.equal(await page.$('[data-act="furs-resend"]'), null);
  assert.deepEqual(sends().map((r) => r.payload.InvoiceRequest.Invoice.SubsequentSubmit), [false, true]);

  // On another view the event reaches the page but no list is loaded.
  sql(dataDir, waiting);
  await page.click('#side [data-view="pos"]');
  const calls = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke')) calls.push(JSON.parse(r.postData() || '{}').cmd);
  });
  const before = ev.events.filter((e) => e.name === 'sales-changed').length;
  assert.equal(await host.invoke('fiscal_resend', { id: 1 }), null);
  await eventually(() => ev.events.filter((e) => e.name === 'sales-changed').length > before, 'sales-changed');
  await sleep(700);
  assert.equal(calls.filter((c) => c === 'sales_list').length, 0, `calls: ${calls}`);
  assert.deepEqual(errors, []);
});

test('outputs: receipt to CUPS, PDF opened, e-mail through SMTP; refused addresses reopen the dialog', async (t) => {
  const cups = await startCups();
  t.after(() => cups.stop());
  cups.addQueue('till');
  const { port: smtpPort, mailDir } = await startSmtpPeer(t, 'kestrova-smtp-');

  const dataDir = await dataFolder(t, PRODUCTS +
    "INSERT INTO customers(id, name, email) VALUES (5, 'Ana', 'ana@example.si');" +
    setting('mail_mode', 'smtp') + setting('smtp_host', '127.0.0.1') + setting('smtp_port', smtpPort) +
    setting('smtp_scheme', 'none') + setting('smtp_from_address', 'shop@example.si'));
  const { page, host, errors } = await session(t, dataDir, { env: cups.env });
  await sell(host, [900]);
  await sell(host, [901]);
  sql(dataDir, "UPDATE sales SET customer_id = 5, customer_name = 'Ana' WHERE id = 2;" + setting('receipt_printer', 'till'));
  await host.stop();
  const again = await session(t, dataDir, { env: cups.env });
  const p = again.page;
  await gotoSales(p);
  const row = (id) => `.sales-tbl tr[data-id="${id}"]`;

  await p.click(`${row(1)} [data-act="sale-receipt"]`);
  const [job] = await cups.jobs('till', 1);
  assert.ok(job && job.includes(Buffer.from('PP1-BLAG1-1')), 'the receipt reached the queue');

  // Printed once already, so the PDF is the sale's copy.
  await p.click(`${row(1)} [data-act="sale-pdf"]`);
  const pdf = path.join(dataDir, 'invoices', 'PP1-BLAG1-1-copy.pdf');
  await eventually(async () => (await again.host.opened()).includes(pdf), 'the PDF opened');

  // E-mail: the customer's address first; refusals keep what was typed.
  await p.click(`${row(2)} [data-act="sale-email"]`);
  await p.waitForSelector('#mail-to');
  assert.equal(await p.inputValue('#mail-to'), 'ana@example.si');
  assert.equal(await p.evaluate(() => document.activeElement.id), 'mail-to');
  for (const typed of ['not an address', '']) {
    await p.fill('#mail-to', typed);
    await p.click('[data-act="mail-send"]');
    // Send stays disabled until the refusal reopens the dialog; until then the second try still
    // shows the first one's error.
    await p.waitForSelector('#modal .mail-send:enabled');
    await p.waitForSelector('.mail-err');
    assert.equal(await p.textContent('.mail-err'), 'Invalid e-mail address');
    assert.equal(await p.inputValue('#mail-to'), typed);
  }
  await p.fill('#mail-to', ' marko@example.si ');
  await p.click('[data-act="mail-send"]');
  await eventually(async () => !(await p.evaluate(() => modalOpen())), 'the dialog closed');
  const meta = await receivedMail(mailDir, 1);
  assert.deepEqual(meta.rcpt_tos, ['marko@example.si']);
  const mail = JSON.parse(execFileSync('/usr/bin/python3', [path.join(PEERS, 'check_mail.py'), path.join(mailDir, '1.eml')],
    { encoding: 'utf8' }));
  assert.deepEqual(mail.defects, []);
  assert.ok(mail.parts.some((part) => /^PP1-BLAG1-2(-copy)?\.pdf$/.test(part.filename || '')),
    JSON.stringify(mail.parts.map((part) => part.filename)));

  // The document dialog remembers the address per kind, and only once it was sent.
  await p.evaluate(() => openDocMailDialog('sale', 'Invoice PP1-BLAG1-1', '', '', 1));
  assert.equal(await p.textContent('.mail-title b'), 'Invoice PP1-BLAG1-1');
  await p.fill('#doc-mail-to', 'nobody');
  await p.press('#doc-mail-to', 'Enter');
  await p.waitForSelector('.mail-err');
  assert.equal(await p.inputValue('#doc-mail-to'), 'nobody');
  assert.equal(await p.textContent('.mail-title b'), 'Invoice PP1-BLAG1-1');
  assert.deepEqual(await p.evaluate(() => S.lastDocMail), {});
  await p.fill('#doc-mail-to', 'eva@example.si');
  await p.press('#doc-mail-to', 'Enter');
  await eventually(async () => !(await p.evaluate(() => modalOpen())), 'the dialog closed');
  assert.deepEqual(await p.evaluate(() => S.lastDocMail), { sale: 'eva@example.si' });
  const second = await eventually(() => JSON.parse(fs.readFileSync(path.join(mailDir, '2.json'), 'utf8')), 'the second mail');
  assert.deepEqual(second.rcpt_tos, ['eva@example.si']);
  assert.deepEqual(errors, []);
  assert.deepEqual(again.errors, []);
});
