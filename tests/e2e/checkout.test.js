'use strict';
// Checkout through kestrova-e2e-host on a real database: the stored sale read back with the
// sqlite3 tool, the PDF in invoices and the opened file, the fiscal stand-in service confirming,
// not reached and resent, and a host killed right after a sale.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { startHost } = require('./lib/host');
const { openEvents } = require('./lib/events');
const { startFiscalStandIn, fiscalSettingsSql } = require('./lib/fiscal_stand_in');

const { sleep, eventually } = require('./lib/wait');
const BUILD = path.resolve(__dirname, '../../build');
const CERTS = process.env.KESTROVA_FISCAL_CERTS || path.join(BUILD, 'tests/fiscal-certs');


function sql(dataDir, text) {
  return execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', path.join(dataDir, 'kestrova.sqlite3'), text], { encoding: 'utf8' });
}
function rows(dataDir, text) {
  const out = sql(dataDir, text).trim();
  return out ? JSON.parse(out) : [];
}

// A data folder made by a first start of the host, then changed with the sqlite3 tool.
async function dataFolder(t, setupSql) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-checkout-'));
  t.after(() => fsp.rm(dir, { recursive: true, force: true }));
  const dataDir = path.join(dir, 'data');
  const first = await startHost({ dataDir });
  await first.stop();
  if (setupSql) sql(dataDir, setupSql);
  return dataDir;
}

async function host(t, dataDir, env = {}) {
  const h = await startHost({ dataDir, env });
  t.after(() => h.stop());
  return h;
}

async function freePort() {
  const srv = net.createServer();
  await new Promise((r) => srv.listen(0, '127.0.0.1', r));
  const { port } = srv.address();
  await new Promise((r) => srv.close(r));
  return port;
}

const standIn = startFiscalStandIn;

const PRODUCTS = "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES " +
  "(900, 'Bread', '9001', 1000, 0, 5, 1), (901, 'Salt', '9002', 250, 3, 5, 1);";

test('a cash sale is stored whole, numbered and written as PDF; refusals keep the cart', async (t) => {
  const dataDir = await dataFolder(t, PRODUCTS);
  const h = await host(t, dataDir);
  const ev = await openEvents(h);
  t.after(() => ev.close());

  assert.deepEqual(await h.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf', email: null }),
    { ok: false, error: 'Cart is empty', open_seller: false });
  await h.invoke('cart_add', { product_id: 900 });
  await h.invoke('cart_add', { product_id: 901 });
  const refusals = [
    [{ method: 'Cash', tendered: '12,49', output: 'pdf' }, 'Amount tendered is less than total (₦12.50)'],
    [{ method: 'Cash', tendered: 'abc', output: 'pdf' }, 'Invalid amount tendered'],
    [{ method: 'Card / POS', tendered: '', output: 'email', email: 'nobody' }, 'Enter a valid e-mail address'],
  ];
  for (const [args, error] of refusals) {
    assert.deepEqual(await h.invoke('complete_sale', args), { ok: false, error, open_seller: false });
    assert.equal((await h.invoke('pos_state')).lines.length, 2);
  }
  assert.equal(rows(dataDir, 'SELECT COUNT(*) AS n FROM sales')[0].n, 0);

  assert.deepEqual(await h.invoke('complete_sale', { method: 'Cash', tendered: '12,5', output: 'pdf', email: null }),
    { ok: true, error: null, open_seller: false });
  const [sale] = rows(dataDir, 'SELECT * FROM sales');
  assert.deepEqual({ ...sale, created_at: undefined }, {
    id: 1, invoice_no: 'PP1-BLAG1-1', customer_id: null, customer_name: 'Walk-in Customer', subtotal: 1250,
    discount: 0, vat: sale.vat, total: 1250, paid: 1250, change_due: 0, payment_method: 'Cash',
    created_at: undefined, prices_incl: 1, seller_id: null, seller_name: null, seller_tax: null,
    discount_pct: null, fiscal_status: null, fiscal_premise: null, fiscal_device: null, fiscal_number: null,
    zoi: null, eor: null, fiscal_error: null, print_count: 1,
  });
  assert.match(sale.created_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
  assert.ok(sale.vat > 0);
  assert.deepEqual(rows(dataDir, 'SELECT product_id, name, price, qty, subtotal FROM sale_items ORDER BY id'), [
    { product_id: 900, name: 'Bread', price: 1000, qty: 1, subtotal: 1000 },
    { product_id: 901, name: 'Salt', price: 250, qty: 1, subtotal: 250 },
  ]);
  assert.deepEqual(rows(dataDir, 'SELECT id, stock FROM products WHERE id >= 900 ORDER BY id'),
    [{ id: 900, stock: -1 }, { id: 901, stock: 2 }]);
  assert.equal((await h.invoke('pos_state')).lines.length, 0);

  const pdf = path.join(dataDir, 'invoices', 'PP1-BLAG1-1.pdf');
  assert.ok(fs.statSync(pdf).size > 1000);
  await eventually(async () => (await h.opened()).includes(pdf), 'the opened PDF');
  await eventually(() => ev.events.some((e) => e.name === 'toast' &&
    JSON.parse(e.data).msg === 'Sale PP1-BLAG1-1 completed · invoice saved'), 'the completion toast');

  // Card ignores the tendered text; the history lists both.
  await h.invoke('cart_add', { product_id: 901 });
  assert.equal((await h.invoke('complete_sale', { method: 'Card / POS', tendered: 'abc', output: 'receipt' })).ok, true);
  const list = await h.invoke('sales_list');
  assert.deepEqual(list.map((s) => [s.invoice_no, s.method, s.total]),
    [['PP1-BLAG1-2', 'Card / POS', '₦2.50'], ['PP1-BLAG1-1', 'Cash', '₦12.50']]);
  assert.ok(fs.existsSync(path.join(dataDir, 'invoices', 'PP1-BLAG1-2.pdf')), 'every sale has its PDF');
});

// Fiscal verification on, the stand-in's certificates, a seller with a tax number.
function fiscalSetup(extraSql = '') {
  const set = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES ('${k}', '${v}');`;
  return PRODUCTS +
    "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES (7, 'Maja', 'Novak', '87654321', 1);" +
    set('current_seller', '7') + fiscalSettingsSql(CERTS) + extraSql;
}

const fiscalRow = (dataDir, id) =>
  rows(dataDir, `SELECT fiscal_status, eor, fiscal_error, zoi, print_count FROM sales WHERE id = ${id}`)[0];

test('fiscal: confirmed with its EOR, the parked output once, sales-changed', async (t) => {
  const furs = await standIn(t);
  const dataDir = await dataFolder(t, fiscalSetup());
  const h = await host(t, dataDir, { KESTROVA_FISCAL_BASE: `https://127.0.0.1:${furs.ports.eor}` });
  const ev = await openEvents(h);
  t.after(() => ev.close());
  await h.invoke('cart_add', { product_id: 900 });
  assert.deepEqual(await h.invoke('complete_sale', { method: 'Cash', tendered: '10', output: 'pdf' }),
    { ok: true, error: null, open_seller: false });
  await eventually(() => ev.events.some((e) => e.name === 'sales-changed'), 'sales-changed');
  const row = fiscalRow(dataDir, 1);
  assert.equal(row.fiscal_status, 'ok');
  assert.equal(row.eor, 'eor-0001-aaaa');
  assert.equal(row.fiscal_error, null);
  assert.equal(row.print_count, 1);
  const sent = furs.received().filter((r) => r.payload.InvoiceRequest?.Invoice?.ProtectedID === row.zoi);
  assert.deepEqual(sent.map((r) => r.payload.InvoiceRequest.Invoice.SubsequentSubmit), [false]);
  const pdf = path.join(dataDir, 'invoices', 'PP1-BLAG1-1.pdf');
  await eventually(async () => (await h.opened()).length === 1, 'the parked PDF opened');
  assert.deepEqual(await h.opened(), [pdf]);
  // The answer's toast goes out after "sales-changed", and the parked PDF may open before it.
  const toasts = await eventually(() => {
    const texts = ev.events.filter((e) => e.name === 'toast').map((e) => JSON.parse(e.data).msg);
    return texts.length >= 2 && texts;
  }, 'the answer\'s toast');
  assert.deepEqual(toasts.slice(0, 2), ['Sale PP1-BLAG1-1 completed · confirming with FURS…',
    'FURS confirmed PP1-BLAG1-1 · EOR eor-0001-aaaa']);
  const [entry] = await h.invoke('sales_list');
  assert.deepEqual(entry.fiscal, { status: 'ok', premise_id: 'PP1', device_id: 'BLAG1', number: 1,
    zoi: row.zoi, eor: 'eor-0001-aaaa', error: null });

  // A rejection: 'error', never swept, sent again on request.
  await h.stop();
  const h2 = await host(t, dataDir, { KESTROVA_FISCAL_BASE: `https://127.0.0.1:${furs.ports.s002}`,
    KESTROVA_FISCAL_SWEEP_SECONDS: '1' });
  await h2.invoke('cart_add', { product_id: 901 });
  assert.equal((await h2.invoke('complete_sale', { method: 'Card / POS', tendered: '', output: 'receipt' })).ok, true);
  await eventually(() => fiscalRow(dataDir, 2).fiscal_status === 'error', "status 'error'");
  assert.equal(fiscalRow(dataDir, 2).fiscal_error, 'FURS S002: Sporočilo ni v skladu s shemo');
  await sleep(7000);  // a heartbeat or two with 1 s sweeps: nothing is resent
  const zoi2 = fiscalRow(dataDir, 2).zoi;
  assert.equal(furs.received().filter((r) => r.payload.InvoiceRequest?.Invoice?.ProtectedID === zoi2).length, 1);
  assert.equal(await h2.invoke('fiscal_resend', { id: 2 }), null);
  await eventually(() => furs.received().filter((r) => r.payload.InvoiceRequest?.Invoice?.ProtectedID === zoi2).length === 2,
    'the requested resend');
});

test('fiscal: not reached, then resent by the worker; a host killed after a sale resumes it', async (t) => {
  const furs = await standIn(t);
  const dataDir = await dataFolder(t, fiscalSetup());
  const down = `https://127.0.0.1:${await freePort()}`;
  const h = await host(t, dataDir, { KESTROVA_FISCAL_BASE: down });
  const ev = await openEvents(h);
  t.after(() => ev.close());
  await h.invoke('cart_add', { product_id: 900 });
  assert.equal((await h.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf' })).ok, true);
  await eventually(() => ev.events.some((e) => e.name === 'sales-changed'), 'sales-changed');
  let row = fiscalRow(dataDir, 1);
  assert.equal(row.fiscal_status, 'pending');
  assert.ok(row.fiscal_error);
  // The outcome's toast goes out after "sales-changed".
  const toast = await eventually(() => ev.events.filter((e) => e.name === 'toast').map((e) => JSON.parse(e.data).msg)
    .find((m) => m.startsWith('FURS not reachable')), 'the not-reached toast');
  assert.match(toast, /^FURS not reachable – PP1-BLAG1-1 issued with ZOI, it will be resent automatically \(/);
  await eventually(async () => (await h.opened()).length === 1, 'the output made with the ZOI');

  // A second sale, then the host is killed the moment complete_sale answers.
  await h.invoke('cart_add', { product_id: 901 });
  await h.invoke('cart_add', { product_id: 901 });
  assert.equal((await h.invoke('complete_sale', { method: 'Cash', tendered: '5', output: 'pdf' })).ok, true);
  await h.kill('SIGKILL');
  const killed = rows(dataDir, 'SELECT id, invoice_no, total, fiscal_status FROM sales WHERE id = 2')[0];
  assert.deepEqual(killed, { id: 2, invoice_no: 'PP1-BLAG1-2', total: 500, fiscal_status: 'pending' });
  assert.equal(rows(dataDir, 'SELECT COUNT(*) AS n FROM sale_items WHERE sale_id = 2')[0].n, 1);
  assert.equal(rows(dataDir, 'SELECT stock FROM products WHERE id = 901')[0].stock, 1);

  // Back up: the worker resends both with SubsequentSubmit true and produces no second output.
  const h2 = await host(t, dataDir, { KESTROVA_FISCAL_BASE: `https://127.0.0.1:${furs.ports.eor}` });
  await eventually(() => fiscalRow(dataDir, 1).fiscal_status === 'ok' && fiscalRow(dataDir, 2).fiscal_status === 'ok',
    'both sales confirmed', 20000);
  for (const id of [1, 2]) {
    row = fiscalRow(dataDir, id);
    assert.equal(row.eor, 'eor-0001-aaaa');
    assert.equal(row.fiscal_error, null);
    const sent = furs.received().filter((r) => r.payload.InvoiceRequest?.Invoice?.ProtectedID === row.zoi);
    assert.deepEqual(sent.map((r) => r.payload.InvoiceRequest.Invoice.SubsequentSubmit), [true]);
  }
  assert.deepEqual(await h2.opened(), [], 'no second output');
  assert.equal(fiscalRow(dataDir, 1).print_count, 1);
});
