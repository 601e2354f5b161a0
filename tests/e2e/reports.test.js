'use strict';
// The reports screen against the real backend: sales stored by complete_sale and moved to days
// in March with the sqlite3 tool, the page's clock on 15 March in Ljubljana, the PDFs read back
// with pdftotext, the opener recorder and an SMTP server on loopback.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost, hostProgram } = require('./lib/host');
const { startSession } = require('./lib/session');

const { eventually } = require('./lib/wait');
const { startSmtpPeer, receivedMail } = require('./lib/smtp');
const { holdFirstAnswer } = require('./lib/routes');
const { quiet } = require('./lib/quiet');
const PEERS = path.resolve(__dirname, '../peers');


function sql(dataDir, text) {
  return execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', path.join(dataDir, 'kestrova.sqlite3'), text],
    { encoding: 'utf8' });
}
const q = (v) => (v === null ? 'NULL' : `'${String(v).replace(/'/g, "''")}'`);
const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES (${q(k)}, ${q(v)});`;

const artifacts = () => path.resolve(path.dirname(hostProgram()), '../../test-artifacts/reports');
async function shot(page, name) {
  await fsp.mkdir(artifacts(), { recursive: true });
  await page.screenshot({ path: path.join(artifacts(), name + '.png'), fullPage: true });
}
async function themed(page, name) {
  for (const theme of ['light', 'dark']) {
    await page.evaluate((n) => applyTheme(n), theme);
    await shot(page, `${name}-${theme}`);
  }
  await page.evaluate(() => applyTheme('light'));
}

const PRODUCTS = 'INSERT INTO products(id, name, barcode, price, stock, low_stock, active, vat_class_id, purchase_price) VALUES ' +
  "(900, 'Bread', '9001', 1000, 50, 5, 1, 1, 600), (901, 'Salt', '9002', 250, 50, 5, 1, 2, 120), " +
  "(902, '<b>Jam</b>', '9003', 450, 50, 5, 1, 1, 300);";

// Four sales made at the till, then moved into March: two on the 10th (one confirmed by FURS and
// sold by a seller, one by card and still waiting), one on the 12th whose stored VAT no longer
// matches its lines, and one on the 15th just after midnight.
const SALES = [
  { items: [900, 900], method: 'Cash', at: '2026-03-10 09:00:00', extra: "seller_name = 'Ana Novak', fiscal_status = 'ok'" },
  { items: [901, 902], method: 'Card / POS', at: '2026-03-10 17:00:00', extra: "fiscal_status = 'pending'" },
  { items: [901], method: 'Cash', at: '2026-03-12 12:00:00', extra: 'vat = vat + 1' },
  { items: [900], method: 'Cash', at: '2026-03-15 00:10:00', extra: "seller_name = 'Ana Novak'" },
];

async function sell(host, items, method) {
  for (const id of items) await host.invoke('cart_add', { product_id: id });
  const r = await host.invoke('complete_sale', { method, tendered: '', output: 'receipt', email: null });
  assert.equal(r.ok, true, JSON.stringify(r));
}

// A data folder with the shop, its sales in March and one goods received note posted on 1 March.
async function shopFolder(t, extraSql = '') {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-reports-'));
  t.after(() => fsp.rm(dir, { recursive: true, force: true }));
  const dataDir = path.join(dir, 'data');
  await (await startHost({ dataDir })).stop();
  sql(dataDir, PRODUCTS + setting('receipt_printer', ''));
  const host = await startHost({ dataDir });
  try {
    for (const s of SALES) await sell(host, s.items, s.method);
  } finally {
    await host.stop();
  }
  sql(dataDir, SALES.map((s, i) => `UPDATE sales SET created_at = ${q(s.at)}, ${s.extra} WHERE id = ${i + 1};`).join('') +
    "INSERT INTO grn(id, number, date, status, posted_at) VALUES (1, 'GRN-1', '2026-03-01', 'posted', '2026-03-01 08:00:00');" +
    'INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES ' +
    "(1, 1, 900, '9001', 'Bread', 20, 12000, 30, 22, 820, 1000), (1, 2, 901, '9002', 'Salt', 10, 1200, 50, 9.5, 228, 250);" +
    extraSql);
  return dataDir;
}

// The host, a browser in Ljubljana whose clock stands at 00:30 on 15 March (23:30 on the 14th in
// UTC), and every bridge call the page makes.
async function session(t, dataDir, { env = {} } = {}) {
  const { host, page, errors } = await startSession(t, {
    host: { dataDir, env }, browser: { timezoneId: 'Europe/Ljubljana', viewport: { width: 1360, height: 1300 } },
  });
  await page.clock.setFixedTime(new Date('2026-03-15T00:30:00+01:00'));
  await page.waitForSelector('body[data-ready="1"]');
  // The update check and the banner follow start-up: counted calls begin after them.
  await page.evaluate(() => startup);
  const calls = [];
  page.on('request', (r) => {
    if (r.url().endsWith('/invoke') && r.method() === 'POST') calls.push(JSON.parse(r.postData()));
  });
  const since = (cmd, from = 0) => calls.slice(from).filter((c) => c.cmd === cmd).map((c) => c.args);
  return { host, page, errors, calls, since };
}

async function gotoReports(page) {
  await page.click('#side [data-view="reports"]');
  await page.waitForSelector('.reports .rep-body > div, .reports .rep-err');
}

// Waits for the report drawn after `action`: the body is replaced by each render.
async function redrawn(page, action) {
  await page.evaluate(() => { const b = document.querySelector('.rep-body'); if (b) b.dataset.old = '1'; });
  await action();
  await page.waitForSelector('.rep-body:not([data-old])');
}

async function setDate(page, key, value) {
  await redrawn(page, () => page.fill(`.rep-date[data-key="${key}"]`, value));
}

const headings = (page) => page.$$eval('.rep-body h2', (hs) => hs.map((h) => h.textContent));
const tableRows = (page, sel) => page.$$eval(`${sel} tr`, (trs) => trs.map((tr) =>
  Array.from(tr.cells).map((c) => c.textContent)));
// The table after the heading `title`.
const groupRows = (page, title) => page.evaluate((ti) => {
  const h = Array.from(document.querySelectorAll('.rep-body h2')).find((x) => x.textContent === ti);
  const tbl = h && h.nextElementSibling;
  return tbl ? Array.from(tbl.querySelectorAll('tr')).map((tr) => Array.from(tr.cells).map((c) => c.textContent)) : null;
}, title);

// The rows the page should draw for a report, made from the backend's own reply.
async function expectedSales(page, r, daily) {
  return page.evaluate(([d, isDaily]) => {
    const kv = [['Number of invoices', String(d.count)]];
    if (d.count) kv.push(['Invoices', `${d.first_invoice} – ${d.last_invoice}`]);
    kv.push(['Subtotal', money(d.subtotal)], ['Discount', (d.discount ? '-' : '') + money(d.discount)], ['Amount excl. VAT', money(d.net)],
      ['VAT', money(d.vat)], ['Total incl. VAT', money(d.total)]);
    const group = (list, label) => list.map((g) => [label(g.label), String(g.count), money(g.total)]);
    return {
      kv,
      vat: [['VAT rate', 'Amount excl. VAT', 'VAT', 'Total']].concat(d.vat_lines.map((v) =>
        [v.rate < 0 ? 'other' : fmtRate(v.rate) + '%', money(v.base), money(v.vat), money(v.base + v.vat)])),
      payments: group(d.payments, (l) => l),
      sellers: group(d.sellers, (l) => l),
      days: isDaily ? null : group(d.days, (l) => l),
      products: [['Item name', 'Qty', 'Total']].concat(d.products.map((p) => [p.name, String(p.qty), money(p.total)])),
    };
  }, [r, daily]);
}

async function checkSalesScreen(page, host, from, to, daily, products) {
  const r = await host.invoke('report_sales', { from, to });
  const e = await expectedSales(page, r, daily);
  assert.deepEqual(await groupRows(page, 'Totals'), e.kv);
  assert.ok(await page.$('.rep-kv tr:last-child td:last-child b'), 'the total in bold');
  assert.deepEqual(await groupRows(page, 'VAT recap'), e.vat);
  assert.deepEqual(await groupRows(page, 'Payment methods'), e.payments.length ? e.payments : null);
  assert.deepEqual(await groupRows(page, 'Sellers'), e.sellers.length ? e.sellers : null);
  assert.deepEqual(await groupRows(page, 'By day'), e.days && e.days.length ? e.days : null);
  assert.deepEqual(await groupRows(page, 'Products'), products && r.products.length ? e.products : null);
  return r;
}

test('first visit on 15 March: local dates, the daily and the period report, empty and failed loads', async (t) => {
  const dataDir = await shopFolder(t);
  const { page, host, errors, since, calls } = await session(t, dataDir);
  await gotoReports(page);

  // Daily report of the local day, never "By day".
  assert.deepEqual(await page.$$eval('.rep-tabs button', (bs) => bs.map((b) => [b.textContent, b.className])),
    [['Daily sales report', 'on'], ['Sales report', ''], ['Stock report', '']]);
  assert.equal(await page.inputValue('.rep-date[data-key="day"]'), '2026-03-15');
  assert.deepEqual(since('report_sales'), [{ from: '2026-03-15', to: '2026-03-15' }]);
  const day = await checkSalesScreen(page, host, '2026-03-15', '2026-03-15', true, false);
  assert.equal(day.count, 1);
  assert.deepEqual(await headings(page), ['Totals', 'VAT recap', 'Payment methods', 'Sellers']);
  await themed(page, 'daily');

  // The sales report tab: 1 to 15 March, "By day", the VAT that no longer matches as "other",
  // the sale without a seller under "–", and the fiscal counts.
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="period"]'));
  assert.equal(await page.inputValue('.rep-date[data-key="from"]'), '2026-03-01');
  assert.equal(await page.inputValue('.rep-date[data-key="to"]'), '2026-03-15');
  const month = await checkSalesScreen(page, host, '2026-03-01', '2026-03-15', false, false);
  assert.equal(month.count, 4);
  assert.deepEqual(await headings(page), ['Totals', 'VAT recap', 'Payment methods', 'Sellers', 'Fiscal verification', 'By day']);
  const vat = await groupRows(page, 'VAT recap');
  assert.equal(vat[vat.length - 1][0], 'other');
  assert.ok((await groupRows(page, 'Sellers')).some((row) => row[0] === '–'));
  assert.deepEqual(await groupRows(page, 'Fiscal verification'),
    [['Confirmed (EOR)', '1'], ['Waiting for FURS confirmation', '1'], ['Rejected', '0']]);
  assert.deepEqual((await groupRows(page, 'By day')).map((row) => row.slice(0, 2)),
    [['2026-03-10', '2'], ['2026-03-12', '1'], ['2026-03-15', '1']]);
  await themed(page, 'period');

  // One day on the period tab still has "By day".
  await setDate(page, 'from', '2026-03-10');
  await setDate(page, 'to', '2026-03-10');
  await checkSalesScreen(page, host, '2026-03-10', '2026-03-10', false, false);
  assert.deepEqual((await groupRows(page, 'By day')).map((row) => row.slice(0, 2)), [['2026-03-10', '2']]);

  // A period without sales: no "Invoices" row, the discount a plain zero (no minus sign), the
  // VAT recap's headings only, none of the group tables.
  await setDate(page, 'from', '2026-02-01');
  await setDate(page, 'to', '2026-02-10');
  assert.deepEqual(await headings(page), ['Totals', 'VAT recap']);
  const zero = await page.evaluate(() => money(0));
  assert.deepEqual(await groupRows(page, 'Totals'), [['Number of invoices', '0'], ['Subtotal', zero],
    ['Discount', zero], ['Amount excl. VAT', zero], ['VAT', zero], ['Total incl. VAT', zero]]);
  assert.deepEqual(await groupRows(page, 'VAT recap'), [['VAT rate', 'Amount excl. VAT', 'VAT', 'Total']]);

  // Dates typed the wrong way round stay as typed; the report covers the period.
  await setDate(page, 'from', '2026-03-15');
  await setDate(page, 'to', '2026-03-01');
  assert.equal(await page.inputValue('.rep-date[data-key="from"]'), '2026-03-15');
  assert.equal((await groupRows(page, 'Totals'))[0][1], '4');

  // A cleared date: the backend's message, no report; a date again reloads.
  await setDate(page, 'to', '');
  assert.equal(await page.textContent('.rep-err'), 'Date must be in the format YYYY-MM-DD');
  assert.equal(await page.$('.rep-sales'), null);
  assert.deepEqual(since('report_sales').pop(), { from: '2026-03-15', to: '' });
  await setDate(page, 'to', '2026-03-31');
  assert.equal(await page.$('.rep-err'), null);
  assert.equal((await groupRows(page, 'Totals'))[0][1], '1');

  // Leaving and coming back keeps the tab and the dates and loads again.
  await page.click('#side [data-view="products"]');
  await page.waitForSelector('.products');
  const before = calls.length;
  await gotoReports(page);
  assert.equal(await page.$eval('.rep-tabs .on', (b) => b.dataset.tab), 'period');
  assert.deepEqual(since('report_sales', before), [{ from: '2026-03-15', to: '2026-03-31' }]);
  assert.deepEqual(errors, []);
});

test('"Show products": drawn without a reload, in the PDF only when ticked; the folder button', async (t) => {
  const dataDir = await shopFolder(t);
  const { page, host, errors, since, calls } = await session(t, dataDir);
  await gotoReports(page);
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="period"]'));
  assert.deepEqual(await groupRows(page, 'Products'), null);

  const pdf = path.join(dataDir, 'reports', 'sales-2026-03-01_2026-03-15.pdf');
  const pdfText = () => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  const opened = async (n) => eventually(async () => (await host.opened()).length === n && host.opened(), `${n} opened`);

  await page.click('[data-act="rep-pdf"]');
  assert.deepEqual(await opened(1), [pdf]);
  assert.deepEqual(since('report_pdf'),
    [{ kind: 'sales', from: '2026-03-01', to: '2026-03-15', date: null, products: false }]);
  assert.doesNotMatch(pdfText(), /Salt|<b>Jam<\/b>/);

  // Ticked: the table from the report already loaded, the names as text.
  const before = calls.length;
  await page.click('#rep-products');
  await checkSalesScreen(page, host, '2026-03-01', '2026-03-15', false, true);
  assert.equal(calls.length, before, 'no reload');
  assert.ok((await groupRows(page, 'Products')).some((row) => row[0] === '<b>Jam</b>'));
  assert.equal(await page.$('.rep-body b b'), null);
  await themed(page, 'period-products');

  await page.click('[data-act="rep-pdf"]');
  await opened(2);
  assert.equal(since('report_pdf').pop().products, true);
  const text = pdfText();
  assert.match(text, /Salt/);
  assert.match(text, /<b>Jam<\/b>/);

  // The daily tab keeps the choice; the stock report never asks for products.
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="daily"]'));
  assert.equal(await page.isChecked('#rep-products'), true);
  assert.deepEqual((await groupRows(page, 'Products')).slice(1).map((row) => row[0]), ['Bread']);
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="stock"]'));
  assert.equal(await page.$('#rep-products'), null);
  await page.click('[data-act="rep-pdf"]');
  const third = await opened(3);
  assert.match(third[2], new RegExp(`^${path.join(dataDir, 'reports')}/stock-\\d{4}-\\d{2}-\\d{2}\\.pdf$`));
  assert.deepEqual(since('report_pdf').pop(), { kind: 'stock', from: '', to: '', date: null, products: false });

  await page.click('.reports [data-act="folder"][data-which="reports"]');
  assert.equal((await opened(4))[3], path.join(dataDir, 'reports'));
  assert.deepEqual(errors, []);
});

test('stock report: today with the stored stock, a past date without it, "Today" and a cleared date', async (t) => {
  const dataDir = await shopFolder(t);
  const { page, host, errors, since } = await session(t, dataDir);
  await gotoReports(page);
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="stock"]'));
  assert.deepEqual(since('report_stock'), [{ date: null }]);
  assert.equal(await page.inputValue('.rep-date[data-key="stockDate"]'), '');

  const heads = () => page.$$eval('.rep-stock-tbl th', (ths) => ths.map((h) => h.textContent));
  const check = async (date) => {
    const r = await host.invoke('report_stock', { date });
    const rows = await tableRows(page, '.rep-stock-tbl tbody');
    const expected = await page.evaluate((d) => d.rows.map((x) => [x.code, x.name, x.unit, String(x.received),
      String(x.sold), String(x.written_off ?? 0), String(x.balance)].concat(d.is_today ? [String(x.current)] : [],
      [fmtMoney(x.purchase_price), fmtMoney(x.value)])), r);
    assert.deepEqual(rows.slice(0, -1), expected);
    const wo = r.total_written_off ?? 0;
    assert.deepEqual(rows[rows.length - 1], ['', 'TOTAL:', '', String(r.total_received), String(r.total_sold), String(wo),
      String(r.total_received - r.total_sold - wo)].concat(r.is_today ? [''] : [], ['', await page.evaluate((v) => money(v), r.total_value)]));
    return r;
  };

  const today = await check(null);
  assert.equal(today.is_today, true);
  assert.equal(await page.textContent('.rep-state'), `State on ${today.date} (today)`);
  assert.deepEqual(await heads(), ['Code', 'Item name', 'Unit', 'Received', 'Sold', 'Written off', 'Balance', 'Stock',
    'Purchase price', 'Value']);
  assert.equal(await page.textContent('.rep-note'),
    'Value = balance × last purchase price. "Stock" is the current stock stored on the product (includes manual corrections).');
  await themed(page, 'stock-today');

  await setDate(page, 'stockDate', '2026-03-12');
  assert.deepEqual(since('report_stock').pop(), { date: '2026-03-12' });
  const past = await check('2026-03-12');
  assert.equal(past.is_today, false);
  assert.equal(await page.textContent('.rep-state'), 'State on 2026-03-12');
  assert.deepEqual(await heads(), ['Code', 'Item name', 'Unit', 'Received', 'Sold', 'Written off', 'Balance',
    'Purchase price', 'Value']);
  await themed(page, 'stock-past');

  await redrawn(page, () => page.click('[data-act="rep-today"]'));
  assert.deepEqual(since('report_stock').pop(), { date: null });
  assert.equal(await page.inputValue('.rep-date[data-key="stockDate"]'), '');
  assert.match(await page.textContent('.rep-state'), / \(today\)$/);

  await setDate(page, 'stockDate', '2026-03-12');
  await setDate(page, 'stockDate', '');
  assert.deepEqual(since('report_stock').pop(), { date: null });
  assert.match(await page.textContent('.rep-state'), / \(today\)$/);
  assert.deepEqual(errors, []);
});

test('a slow report never lands under a tab chosen after it', async (t) => {
  const dataDir = await shopFolder(t);
  const { page, errors } = await session(t, dataDir);
  // The stock report's answer is held until the daily tab has been chosen and drawn.
  const held = await holdFirstAnswer(page, (call) => call.cmd === 'report_stock');
  await gotoReports(page);
  await page.click('[data-act="rep-tab"][data-tab="stock"]');
  await eventually(() => held.asked(), 'the stock report asked for');
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="daily"]'));
  await held.release();
  await quiet(page);
  assert.equal(await page.$eval('.rep-tabs .on', (b) => b.dataset.tab), 'daily');
  assert.ok(await page.$('.rep-sales'));
  assert.equal(await page.$('.rep-stock'), null);
  assert.deepEqual(await page.evaluate(() => S.rep.dataTab), 'daily');
  assert.deepEqual(errors, []);
});

test('e-mail: a refused address stays in the dialog and writes nothing; the report reaches the SMTP server', async (t) => {
  const { port: smtpPort, mailDir } = await startSmtpPeer(t, 'kestrova-smtp-');

  const dataDir = await shopFolder(t, setting('shop_name', 'Corner Shop') + setting('mail_mode', 'smtp') +
    setting('smtp_host', '127.0.0.1') + setting('smtp_port', smtpPort) + setting('smtp_scheme', 'none') +
    setting('smtp_from_address', 'shop@example.si'));
  const { page, errors, since } = await session(t, dataDir);
  await gotoReports(page);
  await page.click('#rep-products');

  await page.click('[data-act="rep-email"]');
  await page.waitForSelector('#rep-mail-to');
  assert.equal(await page.textContent('#modal h2'), 'Send report by e-mail');
  assert.equal(await page.textContent('.mail-title'), 'Daily sales report 2026-03-15');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'rep-mail-to');
  await themed(page, 'email');
  await page.fill('#rep-mail-to', 'not an address');
  await page.click('[data-act="rep-email-send"]');
  await page.waitForSelector('.mail-err');
  assert.equal(await page.textContent('.mail-err'), 'Invalid e-mail address');
  assert.equal(await page.inputValue('#rep-mail-to'), 'not an address');
  const reports = path.join(dataDir, 'reports');
  assert.deepEqual(fs.existsSync(reports) ? fs.readdirSync(reports) : [], [], 'nothing written');

  // Closed and opened again: the address last typed.
  await page.click('#modal [data-act="modal-close"]');
  await page.click('[data-act="rep-email"]');
  assert.equal(await page.inputValue('#rep-mail-to'), 'not an address');
  await page.fill('#rep-mail-to', ' marko@example.si ');
  await page.press('#rep-mail-to', 'Enter');
  await eventually(async () => !(await page.evaluate(() => modalOpen())), 'the dialog closed');
  assert.deepEqual(since('report_email').pop(),
    { kind: 'sales', from: '2026-03-15', to: '2026-03-15', date: null, products: true, email: 'marko@example.si' });
  assert.equal(await page.evaluate(() => S.rep.email), 'marko@example.si');

  const meta = await receivedMail(mailDir, 1);
  assert.deepEqual(meta.rcpt_tos, ['marko@example.si']);
  const mail = JSON.parse(execFileSync('/usr/bin/python3', [path.join(PEERS, 'check_mail.py'), path.join(mailDir, '1.eml')],
    { encoding: 'utf8' }));
  assert.deepEqual(mail.defects, []);
  assert.equal(mail.subject, 'Daily sales report 2026-03-15 – Corner Shop');
  const attached = mail.parts.find((part) => part.filename === 'daily-2026-03-15.pdf');
  assert.ok(attached, JSON.stringify(mail.parts.map((part) => part.filename)));
  const written = path.join(dataDir, 'reports', 'daily-2026-03-15.pdf');
  assert.equal(attached.hex, fs.readFileSync(written).toString('hex'));
  assert.match(execFileSync('pdftotext', ['-layout', written, '-'], { encoding: 'utf8' }), /Bread/);
  assert.deepEqual(errors, []);
});

test('in Slovenian: the labels, "other" and the date message from the table, the rates with a comma', async (t) => {
  const dataDir = await shopFolder(t);
  const { page, host, errors } = await session(t, dataDir);
  await host.invoke('set_language', { code: 'sl' });
  await page.reload();
  await page.clock.setFixedTime(new Date('2026-03-15T00:30:00+01:00'));
  await page.waitForSelector('body[data-ready="1"]');
  await gotoReports(page);
  assert.equal(await page.inputValue('.rep-date[data-key="day"]'), '2026-03-15');
  assert.deepEqual(await page.$$eval('.rep-tabs button', (bs) => bs.map((b) => b.textContent)),
    ['Dnevno poročilo o prodaji', 'Poročilo o prodaji', 'Poročilo o zalogi']);
  await redrawn(page, () => page.click('[data-act="rep-tab"][data-tab="period"]'));
  assert.deepEqual((await groupRows(page, 'Rekapitulacija DDV')).map((row) => row[0]), ['Stopnja DDV', '22%', '9,5%', 'drugo']);
  await setDate(page, 'from', '');
  assert.equal(await page.textContent('.rep-err'), 'Datum mora biti v obliki LLLL-MM-DD');
  assert.deepEqual(errors, []);
});
