'use strict';
// The invoice screen in headless Chromium against the real backend on a seeded data folder: the
// sums by VAT rate (hidden buckets, the order of the rates, prices with and without VAT), typed
// prices and quantities, the e-mail address following the buyer, the page's own refusals,
// issuing once per double click, a buyer made from the editor, the list, and screenshots of the
// list and the editor in both themes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost, hostProgram } = require('./lib/host');
const { startSession } = require('./lib/session');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// VAT classes of a new database: 1 = 22 %, 2 = 9.5 %, 3 = 5 %, 4 = 0 %.
const SEED = `DELETE FROM products; DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, unit) VALUES
    (1, 'Widget', '3830011', 1000, 50, 5, 1, 'kos'),
    (2, 'Cent A', '3830012', 2, 50, 5, 1, 'kos'),
    (3, 'Cent B', '3830013', 2, 50, 5, 3, 'kos'),
    (4, 'Book', '3830014', 1500, 50, 5, 2, 'kos'),
    (5, 'Juice', NULL, 300, 50, 5, 3, 'l');
  INSERT INTO customers(id, name, company, vat_number, address, country, email, is_buyer, is_supplier) VALUES
    (1, 'Kupec d.o.o.', 'Kupec d.o.o.', 'SI12345678', 'Glavna 1', 'SI', 'kupec@example.si', 1, 0),
    (2, 'Drugi', 'Drugi d.o.o.', NULL, NULL, NULL, 'drugi@example.si', 1, 0),
    (3, 'Dobavitelj', 'Dobavitelj d.o.o.', NULL, NULL, NULL, 'dob@example.si', 0, 1);
  INSERT OR REPLACE INTO settings(key, value) VALUES ('allow_negative_stock', '1'), ('currency_symbol', '€');`;

const sql = (dataDir, text) =>
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), text], { encoding: 'utf8' }).trim();

// A data folder whose database a first run made, seeded while no host runs (settings and the
// customer list are read at start).
async function seededDataDir(t, { incl = false, extra = '' } = {}) {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-inv-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  await (await startHost({ dataDir })).stop();
  sql(dataDir, `${SEED} INSERT OR REPLACE INTO settings(key, value) VALUES ('prices_include_vat', '${incl ? 1 : 0}'); ${extra}`);
  return dataDir;
}

// Every command the page sends, as {cmd, args}, read off the wire.
function recordCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/invoke') calls.push(JSON.parse(r.postData()));
  });
  return calls;
}
const sent = (calls, cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function eventually(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(40);
  }
}

async function invSession(t, seed) {
  const dataDir = await seededDataDir(t, seed);
  const s = await startSession(t, { host: { dataDir } });
  s.calls = recordCalls(s.page);
  await s.page.waitForSelector('body[data-ready="1"]');
  await s.page.click('#side .nav[data-view="invoices"]');
  await s.page.waitForSelector('.inv-tbl');
  return s;
}

async function newInvoice(page) {
  await page.click('[data-act="inv-new"]');
  await page.waitForSelector('.inv-sheet #inv-search');
}

// Adds the first product the search finds, by Enter in the search field.
async function addByEnter(page, text) {
  const before = await page.$$eval('.inv-lines-tbl tbody tr', (trs) => trs.map((tr) => tr.textContent).join('|'));
  await page.fill('#inv-search', text);
  await page.press('#inv-search', 'Enter');
  await eventually(async () => (await page.$$eval('.inv-lines-tbl tbody tr',
    (trs) => trs.map((tr) => tr.textContent).join('|'))) !== before && (await page.inputValue('#inv-search')) === '',
  `a line for ${text}`);
}

// The sum area as [label, amount] pairs, then the total.
const sums = (page) => page.$$eval('#inv-sum .inv-pair', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()));
const lineAmounts = (page) => page.$$eval('.inv-amount', (els) => els.map((e) => e.textContent));
const invState = (page) => page.evaluate(() => JSON.parse(JSON.stringify(S.inv)));

function localDate(d = new Date()) {
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

test('sums: rounded buckets, hidden buckets counted, whole-number rates first, lines added once', async (t) => {
  const s = await invSession(t, { incl: false });
  const { page, calls } = s;
  assert.equal(await page.textContent('.inv-tbl tbody'), 'No invoices yet');
  assert.deepEqual(await page.$$eval('.inv-tbl th', (ths) => ths.map((th) => th.textContent)),
    ['Number', 'Date', 'Customer', 'Payment', 'Due date', 'Total', 'Status', '']);

  await newInvoice(page);
  // A new draft: no number, no Delete yet, today's dates from the backend, bank transfer fields.
  const today = localDate();
  const due = new Date();
  due.setDate(due.getDate() + 8);
  assert.equal(await page.textContent('.inv-title h1'), 'Invoice ');
  assert.equal(await page.textContent('.inv-title .tag'), 'Draft');
  assert.equal(await page.$('[data-act="inv-delete"]'), null);
  assert.equal(await page.textContent('.inv-issue-date'), today);
  assert.equal(await page.inputValue('#inv-service'), today);
  assert.equal(await page.inputValue('#inv-due'), localDate(due));
  assert.equal(await page.inputValue('#inv-method'), 'Bank Transfer');
  assert.equal(await page.$('.inv-fiscal'), null);
  assert.match(await page.textContent('.inv-lines-tbl tbody'), /Search for products above to add invoice lines\./);
  assert.equal((await page.$$('.inv-outs button.on')).length, 1);
  assert.equal(await page.textContent('.inv-outs button.on'), 'PDF');

  // Typing searches after a pause; a suggestion adds the line through invoice_line_for. The text
  // comes in one input event: keys typed one by one on a busy machine may be a pause apart.
  await page.fill('#inv-search', 'widg');
  await page.waitForSelector('.inv-sugg-item');
  assert.deepEqual(sent(calls, 'products_admin').map((a) => a.filter), ['widg']);
  assert.equal(await page.textContent('.inv-sugg-item'), 'Widget · 3830011 €10.00');
  await page.click('.inv-sugg-item');
  await eventually(async () => (await lineAmounts(page)).length === 1, 'the first line');
  assert.equal(sent(calls, 'invoice_line_for').length, 1);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'inv-search');
  assert.equal(await page.$('.inv-sugg-item'), null);
  // The same product again only raises the quantity: no further invoice_line_for.
  await addByEnter(page, '3830011');
  assert.equal(sent(calls, 'invoice_line_for').length, 1);
  assert.equal(await page.inputValue('.inv-qty'), '2');
  assert.deepEqual(await lineAmounts(page), ['€20.00']);
  // Prices without VAT: 2 × 10.00 at 22 % is 4.40 VAT and 24.40 in all.
  assert.deepEqual(await sums(page), ['VAT 22% €4.40', 'Total €24.40']);

  // 2 cents at 22 % and 2 cents at 5 %: both buckets round to 0 and are hidden, the total still
  // holds their 0.54 cents (4.54 rounds to 5).
  await page.click('[data-act="inv-del-line"]');
  await addByEnter(page, 'Cent A');
  await addByEnter(page, 'Cent B');
  assert.deepEqual(await sums(page), ['Total €0.05']);
  assert.equal(await page.textContent('.inv-sum-label'), 'TOTAL:');

  // 9.5 %, 22 %, 5 %: the whole-number rates come first, ascending, then 9.5 %.
  await page.click('[data-act="inv-del-line"][data-i="1"]');
  await page.click('[data-act="inv-del-line"][data-i="0"]');
  await addByEnter(page, 'Book');
  await addByEnter(page, 'Widget');
  await addByEnter(page, 'Juice');
  assert.deepEqual(await page.$$eval('.inv-lines-tbl tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent + tr.cells[2].textContent)),
    ['1.Book', '2.Widget', '3.Juice']);
  assert.deepEqual(await sums(page), ['VAT 5% €0.15', 'VAT 22% €2.20', 'VAT 9.5% €1.43', 'Total €31.78']);

  // Enter with no match adds nothing and says so.
  await page.fill('#inv-search', 'nothing like this');
  await page.press('#inv-search', 'Enter');
  await eventually(async () => (await page.textContent('#toasts')).includes('No item found'), 'the toast');
  assert.equal((await lineAmounts(page)).length, 3);
  assert.deepEqual(s.errors, []);
});

test('prices including VAT: the VAT is taken out of the amount, the total stays', async (t) => {
  const s = await invSession(t, { incl: true });
  const { page } = s;
  await newInvoice(page);
  await addByEnter(page, 'Widget');
  await addByEnter(page, 'Widget');
  // 2000 − 2000 / 1.22 = 360.66 → 3.61; the total is the amount itself.
  assert.deepEqual(await sums(page), ['VAT 22% €3.61', 'Total €20.00']);
  assert.deepEqual(s.errors, []);
});

test('typed prices and quantities, saving, the list total without VAT, delete with confirmation', async (t) => {
  const s = await invSession(t, { incl: false });
  const { page, host, calls } = s;
  await newInvoice(page);
  await addByEnter(page, 'Widget');
  assert.equal(await page.inputValue('.inv-price'), '10.00');

  const line = async () => (await invState(page)).doc.lines[0];
  // Three digits after the separator group thousands; the input keeps its focus.
  await page.fill('.inv-price', '1.234');
  assert.equal((await line()).price, 123400);
  assert.deepEqual(await lineAmounts(page), ['€1,234.00']);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'inp inv-price');
  await page.fill('.inv-price', '1,5');
  assert.equal((await line()).price, 150);
  assert.deepEqual(await sums(page), ['VAT 22% €0.33', 'Total €1.83']);
  // Letters change nothing; an emptied quantity is 0.
  await page.fill('.inv-price', '1x');
  assert.equal((await line()).price, 150);
  await page.fill('.inv-qty', '3');
  assert.deepEqual(await lineAmounts(page), ['€4.50']);
  await page.fill('.inv-qty', '');
  assert.equal((await line()).qty, 0);
  assert.deepEqual(await lineAmounts(page), ['€0.00']);
  await page.fill('.inv-qty', '2.5');
  assert.equal((await line()).qty, 3);  // halves round upward
  // A number too large to be sent as a whole count is ignored like letters.
  await page.fill('.inv-qty', '99999999999999999999');
  assert.equal((await line()).qty, 3);

  // Save: the stored draft comes back with its id; Delete appears; the backend toasts "Saved".
  await page.fill('#inv-ref', 'SI00 2024-1');
  await page.click('[data-act="inv-save"]');
  await page.waitForSelector('[data-act="inv-delete"]');
  const saved = sent(calls, 'invoice_save').at(-1).doc;
  assert.equal(saved.lines[0].price, 150);
  assert.equal(saved.lines[0].qty, 3);
  assert.equal(saved.header.reference, 'SI00 2024-1');
  const id = (await invState(page)).doc.header.id;
  assert.ok(id > 0);
  await eventually(async () => (await page.textContent('#toasts')).includes('Saved'), 'the Saved toast');
  assert.deepEqual((await host.invoke('invoice_get', { id })).lines.map((l) => [l.qty, l.price]), [[3, 150]]);

  // The list shows the draft with Σ price × qty, no VAT: 4.50 (its editor shows 5.49).
  assert.deepEqual(await sums(page), ['VAT 22% €0.99', 'Total €5.49']);
  await page.click('[data-act="inv-back"]');
  await page.waitForSelector('.inv-tbl [data-act="inv-open"]');
  const row = await page.$$eval('.inv-tbl tbody tr td', (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(row, ['–', localDate(), '', 'Bank Transfer', (await host.invoke('invoice_get', { id })).header.due_date,
    '€4.50', 'Draft', 'Open']);

  // A save refused by the backend shows its text in the editor's error box.
  await page.click('[data-act="inv-open"]');
  await page.waitForSelector('[data-act="inv-delete"]');
  await page.fill('#inv-service', '2024-02-30');
  await page.click('[data-act="inv-save"]');
  await page.waitForSelector('.inv-error');
  assert.equal(await page.textContent('.inv-error'), 'Date must be in the format YYYY-MM-DD');
  assert.equal(await page.inputValue('#inv-service'), '2024-02-30');
  // So does a refused issue: the editor keeps the draft as it was, and no error toast appears.
  await page.fill('#inv-service', '2030-05-05');
  await page.selectOption('#inv-cust', '1');
  await page.fill('.inv-qty', '0');
  await page.click('[data-act="inv-issue"]');
  await eventually(async () => (await page.textContent('.inv-error')) === 'Line 1: quantity must be greater than 0', 'the refusal');
  assert.equal(await page.textContent('.inv-title .tag'), 'Draft');
  assert.equal(await page.inputValue('.inv-qty'), '0');
  assert.equal(await page.isEnabled('[data-act="inv-issue"]'), true);
  assert.equal(await page.$('.toast.bad'), null);

  // Delete asks first; Cancel keeps the draft, Delete removes it and shows the list.
  await page.click('[data-act="inv-delete"]');
  assert.match(await page.textContent('.inv-confirm'), /Delete this draft\?/);
  await page.click('[data-act="inv-confirm-cancel"]');
  assert.equal(await page.$('.inv-confirm'), null);
  assert.equal(await page.inputValue('#inv-service'), '2030-05-05');
  await page.click('[data-act="inv-delete"]');
  await page.click('[data-act="inv-delete-yes"]');
  await page.waitForSelector('.inv-tbl .inv-empty');
  assert.deepEqual(sent(calls, 'invoice_delete'), [{ id }]);
  assert.deepEqual(s.errors, []);
});

test('the e-mail address follows the buyer until typed in; method switches keep due date and reference', async (t) => {
  const s = await invSession(t, { incl: false });
  const { page, calls } = s;
  await newInvoice(page);
  // Buyers only, company or name with the VAT number; the supplier is not offered.
  assert.deepEqual(await page.$$eval('#inv-cust option', (os) => os.map((o) => o.textContent)),
    ['– select a buyer –', 'Drugi d.o.o.', 'Kupec d.o.o. · SI12345678']);
  await page.selectOption('#inv-cust', '1');
  assert.equal(await page.textContent('.inv-buyer'), 'Glavna 1, SI · kupec@example.si');
  await page.click('[data-act="inv-out"][data-v="email"]');
  assert.equal(await page.inputValue('#inv-email'), 'kupec@example.si');
  await page.fill('#inv-email', 'me@example.si');

  // Re-renders that are no buyer change keep the typed address.
  await page.fill('#inv-due', ' 2030-01-31 ');
  await page.fill('#inv-ref', 'SI00 77');
  await addByEnter(page, 'Widget');
  assert.equal(await page.inputValue('#inv-email'), 'me@example.si');
  await page.selectOption('#inv-method', 'Cash');
  assert.equal(await page.$('#inv-due'), null);
  assert.equal(await page.$('#inv-ref'), null);
  assert.match(await page.textContent('.inv-fiscal'), /confirmed with FURS/);
  await page.click('[data-act="inv-out"][data-v="pdf"]');
  await page.click('[data-act="inv-out"][data-v="email"]');
  assert.equal(await page.inputValue('#inv-email'), 'me@example.si');
  await page.click('[data-act="inv-del-line"]');
  assert.equal(await page.inputValue('#inv-email'), 'me@example.si');

  // Hidden due date and reference stay in the document and come back with "Bank Transfer".
  await page.click('[data-act="inv-save"]');
  await page.waitForSelector('[data-act="inv-delete"]');
  const saved = sent(calls, 'invoice_save').at(-1).doc.header;
  assert.equal(saved.payment_method, 'Cash');
  assert.equal(saved.due_date, '2030-01-31');
  assert.equal(saved.reference, 'SI00 77');
  await page.selectOption('#inv-method', 'Bank Transfer');
  assert.equal(await page.inputValue('#inv-due'), '2030-01-31');
  assert.equal(await page.inputValue('#inv-ref'), 'SI00 77');
  assert.equal(await page.inputValue('#inv-email'), 'me@example.si');

  // Another buyer always brings that buyer's address.
  await page.selectOption('#inv-cust', '2');
  assert.equal(await page.inputValue('#inv-email'), 'drugi@example.si');
  assert.equal(await page.textContent('.inv-buyer'), 'drugi@example.si');

  // The page's own refusals send nothing.
  await addByEnter(page, 'Widget');
  await page.fill('#inv-email', '   ');
  await page.click('[data-act="inv-issue"]');
  await page.waitForSelector('.inv-error');
  assert.equal(await page.textContent('.inv-error'), 'Enter a valid e-mail address');
  await page.selectOption('#inv-cust', '');
  await page.click('[data-act="inv-issue"]');
  await eventually(async () => (await page.textContent('.inv-error')) === 'Select a customer (buyer) for the invoice', 'the refusal');
  assert.equal(sent(calls, 'invoice_issue').length, 0);

  // Entering the screen again drops the open invoice and shows the list.
  await page.click('#side .nav[data-view="invoices"]');
  await page.waitForSelector('.inv-tbl');
  assert.equal(await page.evaluate(() => S.inv), null);
  assert.equal((await s.host.invoke('invoice_list')).length, 1);

  // A new invoice refused twice by the backend is stored as one draft, not one per attempt.
  await newInvoice(page);
  await page.selectOption('#inv-cust', '1');
  for (let i = 0; i < 2; i++) {
    await page.click('[data-act="inv-issue"]');
    // The button is disabled from the click until the answer is drawn; the second try shows the
    // first try's text meanwhile.
    await eventually(async () => (await page.textContent('.inv-error')) === 'Add at least one item'
      && (await page.isEnabled('[data-act="inv-issue"]')), 'the refusal');
  }
  assert.equal(sent(calls, 'invoice_issue').length, 2);
  await page.waitForSelector('[data-act="inv-delete"]');
  assert.equal((await s.host.invoke('invoice_list')).length, 2);
  assert.deepEqual(s.errors, []);
});

test('issuing: one issue per double click, the issued invoice read-only with its outputs, the list', async (t) => {
  // A saved draft for a customer who is no longer a buyer, and one of yesterday for Drugi.
  const s = await invSession(t, {
    incl: false,
    extra: `INSERT INTO invoices(id, status, customer_id, issue_date, payment_method) VALUES
      (7, 'draft', 3, '2024-03-01', 'Bank Transfer'), (8, 'draft', 2, '2024-03-02', 'Cash');
      INSERT INTO invoice_items(invoice_id, pos, product_id, code, name, unit, qty, price, vat_rate) VALUES
      (7, 0, 1, '3830011', 'Widget', 'kos', 1, 1000, 22), (8, 0, 4, '3830014', 'Book', 'kos', 2, 1500, 9.5);`,
  });
  const { page, host, calls } = s;
  // Drafts newest first, totals without VAT.
  assert.deepEqual(await page.$$eval('.inv-tbl tbody tr', (trs) => trs.map((tr) => tr.dataset.id)), ['8', '7']);
  assert.deepEqual(await page.$$eval('.inv-tbl tbody tr', (trs) => trs.map((tr) => tr.cells[5].textContent)), ['€30.00', '€10.00']);
  // A cash invoice shows no due date.
  assert.equal(await page.textContent('.inv-tbl tbody tr[data-id="8"] td:nth-child(5)'), '');

  // The buyer who lost the mark is not offered: the empty option shows, and issuing stops.
  await page.click('.inv-tbl tr[data-id="7"] [data-act="inv-open"]');
  await page.waitForSelector('[data-act="inv-delete"]');
  assert.equal(await page.inputValue('#inv-cust'), '');
  await page.click('[data-act="inv-issue"]');
  await page.waitForSelector('.inv-error');
  assert.equal(await page.textContent('.inv-error'), 'Select a customer (buyer) for the invoice');
  assert.equal(sent(calls, 'invoice_issue').length, 0);

  // Issued to Kupec with a PDF: a double click sends one issue.
  await page.selectOption('#inv-cust', '1');
  await page.fill('.inv-qty', '2');
  await page.dblclick('[data-act="inv-issue"]');
  await page.waitForSelector('.inv-title .tag.green');
  assert.equal(sent(calls, 'invoice_issue').length, 1);
  const args = sent(calls, 'invoice_issue')[0];
  assert.equal(args.output, 'pdf');
  assert.equal(args.email, null);
  assert.equal(args.doc.header.customer_id, 1);
  const year = new Date().getFullYear();
  const number = `${year}-0001`;
  assert.equal(await page.textContent('.inv-title h1'), `Invoice ${number}`);
  assert.equal(await page.textContent('.inv-title .tag'), 'Issued');
  await eventually(async () => (await page.textContent('#toasts')).includes(`Invoice ${number} issued`), 'the issue toast');
  // Read-only: no search, no line buttons, every field disabled, the sale's outputs instead.
  assert.equal(await page.$('#inv-search'), null);
  assert.equal(await page.$('[data-act="inv-del-line"]'), null);
  assert.equal(await page.$('[data-act="inv-save"]'), null);
  assert.deepEqual(await page.$$eval('.inv-sheet select, .inv-sheet input, .inv-sheet textarea', (els) => els.every((e) => e.disabled)), true);
  assert.deepEqual(await page.$$eval('.inv-issue .seg button', (bs) => bs.map((b) => b.textContent)), ['POS', 'PDF', 'E-mail']);
  assert.deepEqual(await sums(page), ['VAT 22% €4.40', 'Total €24.40']);
  const sale = (await invState(page)).doc.header.sale_id;
  assert.equal(await page.evaluate(() => S.invLastOut), 'pdf');
  assert.ok(sale > 0);
  await eventually(async () => (await host.opened()).some((p) => p.includes(`${path.sep}invoices${path.sep}`)), 'the opened PDF');

  // The editor's e-mail is pre-filled with the buyer's address.
  await page.click('.inv-issue [data-act="inv-mail"]');
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.inputValue('#doc-mail-to'), 'kupec@example.si');
  assert.match(await page.textContent('.mail-title'), new RegExp(`Invoice ${number}`));
  await page.click('[data-act="modal-close"]');

  // The list: drafts first, the issued invoice with its sale's total and outputs; its e-mail
  // dialog opens empty. A sale waiting for FURS is tagged.
  await host.invoke('db_sql', { sql: `UPDATE sales SET fiscal_status = 'pending' WHERE id = ${sale}` });
  await page.click('[data-act="inv-back"]');
  await page.waitForSelector('.inv-tbl .seg.outs');
  const rows = await page.$$eval('.inv-tbl tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[0]), ['–', number]);
  assert.deepEqual(rows[1].slice(2), ['Kupec d.o.o.', 'Bank Transfer', (await host.invoke('invoice_get', { id: 7 })).header.due_date,
    '€24.40', 'Issued FURS pending', 'POSPDFE-mail']);
  await page.click(`.inv-tbl [data-act="inv-mail"][data-sale="${sale}"]`);
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.inputValue('#doc-mail-to'), '');
  await page.click('[data-act="modal-close"]');

  assert.deepEqual(s.errors, []);
});

test('a buyer made from the editor becomes the invoice buyer', async (t) => {
  const s = await invSession(t, { incl: false });
  const { page, calls } = s;
  await newInvoice(page);
  await page.fill('#inv-service', '2030-02-01');
  await page.click('[data-act="inv-out"][data-v="email"]');
  await page.click('[data-act="inv-cust-new"]');
  await page.waitForSelector('#c-company');
  assert.equal(await page.isChecked('#c-buyer'), true);
  const listed = sent(calls, 'customers_all').length;
  await page.fill('#c-company', 'Nova <b>stranka</b>');
  await page.fill('#c-email', 'nova@example.si');
  await page.click('[data-act="customer-save"]');
  await page.waitForSelector('#modal', { state: 'hidden' });
  await eventually(async () => (await page.inputValue('#inv-email')) === 'nova@example.si', 'the new buyer');
  assert.equal(sent(calls, 'customers_all').length, listed + 1);
  assert.equal(sent(calls, 'customer_save').at(-1).select_new, false);
  const id = (await invState(page)).doc.header.customer_id;
  assert.ok(id > 3);
  assert.equal(await page.inputValue('#inv-cust'), String(id));
  assert.equal(await page.$eval('#inv-cust', (sel) => sel.selectedOptions[0].textContent), 'Nova <b>stranka</b>');
  assert.equal(await page.inputValue('#inv-service'), '2030-02-01');
  assert.equal(await page.evaluate(() => S.invCustReturn), false);
  // The till's customer is untouched.
  assert.equal((await s.host.invoke('pos_state')).customer_id ?? null, null);
  assert.deepEqual(s.errors, []);
});

function artifactsDir() {
  return path.resolve(path.dirname(hostProgram()), '../../test-artifacts/invoices');
}

test('screenshots: list, draft editor and issued invoice, light and dark', async (t) => {
  const s = await invSession(t, {
    incl: false,
    extra: `INSERT INTO invoices(id, status, customer_id, issue_date, payment_method) VALUES
      (7, 'draft', 2, '2024-03-01', 'Cash');
      INSERT INTO invoice_items(invoice_id, pos, product_id, code, name, unit, qty, price, vat_rate) VALUES
      (7, 0, 4, '3830014', 'Book', 'kos', 2, 1500, 9.5);`,
  });
  const { page } = s;
  const dir = artifactsDir();
  await fsp.mkdir(dir, { recursive: true });
  const issueOne = async () => {
    await newInvoice(page);
    await page.selectOption('#inv-cust', '1');
    for (const name of ['Widget', 'Book', 'Juice']) await addByEnter(page, name);
    await page.fill('#inv-note', 'Thank you for your order.');
    await page.click('[data-act="inv-issue"]');
    await page.waitForSelector('.inv-title .tag.green');
  };
  await issueOne();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((th) => applyTheme(th), theme);
    await page.click('#side .nav[data-view="invoices"]');
    await page.waitForSelector('.inv-tbl .seg.outs');
    await page.screenshot({ path: path.join(dir, `invoice-list-${theme}.png`) });
    await page.click('[data-act="inv-open"]');
    await page.waitForSelector('[data-act="inv-delete"]');
    await page.selectOption('#inv-method', 'Bank Transfer');
    await page.click('[data-act="inv-out"][data-v="email"]');
    await page.click('[data-act="inv-delete"]');
    await page.fill('#inv-search', 'o');
    await page.waitForSelector('.inv-sugg-item');
    await page.screenshot({ path: path.join(dir, `invoice-draft-${theme}.png`) });
    await page.click('[data-act="inv-back"]');
    await page.waitForSelector('.inv-tbl .seg.outs');
    await issueOne();
    await page.screenshot({ path: path.join(dir, `invoice-issued-${theme}.png`) });
  }
  assert.deepEqual(s.errors, []);
});
