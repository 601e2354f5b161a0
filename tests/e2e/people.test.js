'use strict';
// The seller and customer dialogs and the customers screen in headless Chromium against the
// real backend: logging sellers in and out, the seller form's refusals, deleting behind the
// browser's confirmation, the customer dialog's checks and where a saved customer goes, the
// VAT-number lookup filling the form (its answers served in place of the online service), and
// screenshots of both dialogs and the screen in both themes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { startSession } = require('./lib/session');
const os = require('node:os');
const { spawn, execFileSync } = require('node:child_process');
const { hostProgram, startHost } = require('./lib/host');
const { routeCalls } = require('./lib/routes');

async function ready(page) {
  await page.waitForSelector('body[data-ready="1"]');
}

// The commands the page posts, in order: [cmd, args].
function recordCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    if (!r.url().endsWith('/invoke') || r.method() !== 'POST') return;
    try {
      const body = JSON.parse(r.postData() || '{}');
      calls.push([body.cmd, body.args]);
    } catch { /* not a command */ }
  });
  return calls;
}

const sent = (calls, cmd) => calls.filter(([c]) => c === cmd).map(([, a]) => a);
const modalText = (page) => page.textContent('#modal');

// Waits for the dialog to close; a dialog that stays says what it shows (an error line, or
// another dialog) in the failure.
async function modalClosed(page) {
  try {
    await page.waitForSelector('#modal', { state: 'hidden' });
  } catch (e) {
    const shown = await page.evaluate(() => document.getElementById('modal').innerText).catch(() => '?');
    throw new Error(`the dialog stayed open, showing: ${JSON.stringify(shown)}`);
  }
}

async function eventually(check, what, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('seller dialog: first seller, refusals, pick, log out and delete', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  const calls = recordCalls(page);
  await ready(page);

  await page.click('#side .avatar');
  await page.waitForSelector('#modal .seller-dlg');
  assert.match(await modalText(page), /No sellers yet – add the first one\./);
  assert.equal(await page.$('#modal [data-act="seller-pick"][data-id=""]'), null, 'no log-out button');

  // A new seller with an empty tax number sends null; it becomes current.
  await page.click('[data-act="seller-new"]');
  assert.match(await page.textContent('.seller-form b'), /New seller/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 's-first');
  await page.fill('#s-first', '  Ana ');
  await page.fill('#s-last', 'Zupan');
  await page.click('[data-act="seller-save"]');
  await page.waitForSelector('#modal .seller-pick.primary');
  assert.deepEqual(sent(calls, 'seller_save').at(-1),
    { seller: { id: 0, first_name: 'Ana', last_name: 'Zupan', tax_number: null } });
  const ana = (await host.invoke('sellers')).current;
  assert.ok(ana);
  await eventually(async () => (await page.getAttribute('#side .avatar', 'title')) === 'Seller: Ana Zupan', 'the avatar');

  // The backend's refusal is shown in the reopened form, which keeps what was typed.
  await page.click('[data-act="seller-new"]');
  await page.fill('#s-first', ' ');
  await page.fill('#s-last', 'Kos');
  await page.fill('#s-tax', ' 12345678 ');
  await page.click('[data-act="seller-save"]');
  await page.waitForSelector('.seller-form .err');
  assert.equal(await page.textContent('.seller-form .err'), 'First and last name are required');
  assert.equal(await page.inputValue('#s-last'), 'Kos');
  assert.equal(await page.inputValue('#s-tax'), '12345678');
  await page.fill('#s-first', 'Bor');
  await page.click('[data-act="seller-save"]');
  await page.waitForSelector('#modal .seller-list .seller-row:nth-child(2)');
  // Listed by last name; the new seller is current and shows its tax number.
  const rows = await page.$$eval('#modal .seller-pick', (els) => els.map((e) => [e.textContent, e.classList.contains('primary')]));
  assert.deepEqual(rows, [['Bor Kos · 12345678', true], ['Ana Zupan', false]]);

  // Edit shows the seller's values; cancel returns to the list.
  await page.click(`[data-act="seller-edit"][data-id="${ana}"]`);
  assert.match(await page.textContent('.seller-form b'), /Edit seller/);
  assert.equal(await page.inputValue('#s-first'), 'Ana');
  await page.click('[data-act="seller-cancel"]');
  await page.waitForSelector('#modal [data-act="seller-new"]');

  // Picking closes the dialog and the side bar follows.
  await page.click(`#modal .seller-pick[data-id="${ana}"]`);
  await modalClosed(page);
  assert.equal((await host.invoke('sellers')).current, ana);
  await eventually(async () => (await page.getAttribute('#side .avatar', 'title')) === 'Seller: Ana Zupan', 'the avatar');

  // Log out sends null.
  await page.click('#side .avatar');
  await page.click('#modal [data-act="seller-pick"][data-id=""]');
  await modalClosed(page);
  assert.equal(sent(calls, 'seller_select').at(-1).id, null);
  assert.equal((await host.invoke('sellers')).current, null);
  await eventually(async () => (await page.getAttribute('#side .avatar', 'title')) === 'Select seller', 'no seller');

  // A dismissed confirmation deletes nothing; an accepted one does.
  await page.click('#side .avatar');
  await page.waitForSelector('#modal .seller-dlg');
  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await page.click(`[data-act="seller-del"][data-id="${ana}"]`);
  await eventually(() => asked, 'the confirmation');
  assert.equal(asked, 'Delete seller Ana Zupan?');
  assert.equal(sent(calls, 'seller_delete').length, 0);
  page.once('dialog', (d) => d.accept());
  await page.click(`[data-act="seller-del"][data-id="${ana}"]`);
  await eventually(async () => (await page.$$('#modal .seller-pick')).length === 1, 'the shorter list');
  assert.deepEqual((await host.invoke('sellers')).sellers.map((x) => x.first_name), ['Bor']);
  assert.deepEqual(s.errors, []);
});

test('the current seller survives a restart of the host', async (t) => {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-people-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  const run = async (body) => {
    const host = await startHost({ dataDir });
    try {
      return await body(host);
    } finally {
      await host.stop();
    }
  };
  const ana = await run(async (host) => {
    const id = await host.invoke('seller_save', { seller: { id: 0, first_name: 'Ana', last_name: 'Zupan', tax_number: '12345678' } });
    await host.invoke('seller_save', { seller: { id: 0, first_name: 'Bor', last_name: 'Kos', tax_number: null } });
    await host.invoke('seller_select', { id });
    return id;
  });
  await run(async (host) => {
    assert.equal((await host.invoke('sellers')).current, ana);
    assert.equal((await host.invoke('pos_state')).seller.name, 'Ana Zupan');
    await host.invoke('seller_delete', { id: ana });
  });
  await run(async (host) => {
    const after = await host.invoke('sellers');
    assert.equal(after.current, null);
    assert.deepEqual(after.sellers.map((x) => x.first_name), ['Bor']);
  });
});

const customer = (over) => ({
  id: 0, name: 'X', phone: null, email: null, company: null, vat_number: null, address: null,
  country: null, is_buyer: true, is_supplier: false, ...over,
});

test('customer dialog and customers screen: checks, saving and where the customer goes', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  const calls = recordCalls(page);
  await ready(page);
  const supplier = await host.invoke('customer_save', {
    customer: customer({ name: 'Dobavitelj d.o.o.', vat_number: 'SI11111111', is_buyer: false, is_supplier: true }),
    select_new: false,
  });

  await page.click('#side .nav[data-view="customers"]');
  await page.waitForSelector('.cust-tbl tbody tr');
  const heads = await page.$$eval('.cust-tbl th', (els) => els.map((e) => e.textContent));
  assert.deepEqual(heads, ['Company / name', 'VAT no.', 'Email', 'Phone', 'Country', 'Type', '']);
  const listed = await page.$$eval('.cust-tbl tbody tr', (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[5].textContent.trim()]));
  assert.deepEqual(listed.find(([n]) => n === 'Dobavitelj d.o.o.'), ['Dobavitelj d.o.o.', 'Supplier'], 'suppliers are listed too');

  // An empty name is refused in the page; the backend is not asked.
  await page.click('[data-act="customer-new-page"]');
  await page.waitForSelector('#c-company');
  assert.equal(await page.textContent('#modal h2'), 'New customer');
  assert.equal(await page.isChecked('#c-buyer'), true);
  assert.equal(await page.isChecked('#c-supplier'), false);
  await page.fill('#c-email', 'nobody');
  await page.click('[data-act="customer-save"]');
  await page.waitForSelector('.cust-err');
  assert.equal(await page.textContent('.cust-err'), 'Name is required');
  assert.equal(sent(calls, 'customer_save').length, 0);
  assert.equal(await page.inputValue('#c-email'), 'nobody');

  // The backend's refusal keeps the form; a good save closes it and the list reloads.
  await page.fill('#c-company', '  Kupec <b>d.o.o.</b> ');
  await page.click('[data-act="customer-save"]');
  await eventually(async () => (await page.textContent('.cust-err')) === 'Invalid e-mail address', 'the refusal');
  assert.equal(await page.inputValue('#c-company'), 'Kupec <b>d.o.o.</b>');
  await page.fill('#c-email', ' kupec@example.si ');
  await page.fill('#c-phone', '');
  await page.check('#c-supplier');
  // A double press saves once.
  const before = sent(calls, 'customer_save').length;
  await page.dblclick('[data-act="customer-save"]');
  await modalClosed(page);
  assert.equal(sent(calls, 'customer_save').length, before + 1);
  const saved = sent(calls, 'customer_save').at(-1);
  assert.deepEqual(saved, {
    customer: {
      id: 0, name: 'Kupec <b>d.o.o.</b>', company: 'Kupec <b>d.o.o.</b>', vat_number: null, address: null,
      country: null, phone: null, email: 'kupec@example.si', is_buyer: true, is_supplier: true,
    },
    select_new: false,
  });
  await eventually(async () => (await page.$$eval('.cust-tbl tbody tr', (r) => r.length)) === listed.length + 1, 'the new row');
  const row = await page.$$eval('.cust-tbl tbody tr', (rows) => rows.map((r) => r.cells[0].innerHTML).find((h) => h.includes('Kupec')));
  assert.equal(row, '<b>Kupec &lt;b&gt;d.o.o.&lt;/b&gt;</b>', 'names are text, not markup');

  // A customer with no company shows its name and is saved with it as the company.
  const plain = (await host.invoke('customers_all')).find((c) => c.company === null);
  assert.ok(plain, 'a sample customer without a company');
  await page.click(`[data-act="customer-edit"][data-id="${plain.id}"]`);
  assert.equal(await page.textContent('#modal h2'), 'Edit customer');
  assert.equal(await page.inputValue('#c-company'), plain.name);
  await page.click('[data-act="customer-save"]');
  await modalClosed(page);
  const again = (await host.invoke('customers_all')).find((c) => c.id === plain.id);
  assert.equal(again.company, plain.name);

  // From the till: an unchecked buyer is saved but not chosen; a buyer becomes the sale's customer.
  await page.click('#side .nav[data-view="pos"]');
  await page.evaluate(() => ACTIONS['customer-new']());
  await page.fill('#c-company', 'Only Supplier');
  await page.uncheck('#c-buyer');
  await page.check('#c-supplier');
  await page.click('[data-act="customer-save"]');
  await modalClosed(page);
  assert.equal(sent(calls, 'customer_save').at(-1).select_new, true);
  assert.equal((await host.invoke('pos_state')).customer_id ?? null, null);
  await page.evaluate(() => openCustomerDialog(null, { selectNew: true }));
  await page.fill('#c-company', 'Till Buyer');
  await page.click('[data-act="customer-save"]');
  await modalClosed(page);
  const tillBuyer = (await host.invoke('customers_all')).find((c) => c.name === 'Till Buyer');
  assert.equal((await host.invoke('pos_state')).customer_id, tillBuyer.id);

  // Another screen's callback receives the id; an error reopens with the same callback.
  await page.evaluate(() => {
    window.savedFor = [];
    openCustomerDialog({ id: 0, name: '', is_buyer: true, is_supplier: false },
      { onSaved: (id, c) => { window.savedFor.push([id, c.name]); } });
  });
  await page.click('[data-act="customer-save"]');
  await page.waitForSelector('.cust-err');
  await page.fill('#c-company', 'Invoice Buyer');
  await page.click('[data-act="customer-save"]');
  await modalClosed(page);
  const got = await page.evaluate(() => window.savedFor);
  assert.equal(got.length, 1);
  assert.equal(got[0][1], 'Invoice Buyer');
  assert.ok(Number.isInteger(got[0][0]) && got[0][0] > supplier);

  // Asked for by the invoice editor: the new buyer becomes the open invoice's buyer.
  await page.evaluate(() => {
    S.view = 'invoices';
    S.inv = { doc: { header: { id: 0, customer_id: null }, lines: [] }, email: '', emailTouched: true };
    S.invCustReturn = { inv: S.inv, customer: null, email: '', emailTouched: true };
    window.rendered = 0;
    window.renderInvoiceEditor = () => { window.rendered += 1; };
    openCustomerDialog(null, {});
  });
  await page.fill('#c-company', 'Invoice Buyer 2');
  await page.click('[data-act="customer-save"]');
  await modalClosed(page);
  const inv = await eventually(() => page.evaluate(() => (window.rendered ? {
    customer: S.inv.doc.header.customer_id, touched: S.inv.emailTouched, flag: S.invCustReturn,
    listed: S.customers.some((c) => c.name === 'Invoice Buyer 2'),
  } : null)), 'the invoice editor');
  const buyer2 = (await host.invoke('customers_all')).find((c) => c.name === 'Invoice Buyer 2');
  assert.deepEqual(inv, { customer: buyer2.id, touched: false, flag: false, listed: true });
  assert.equal((await host.invoke('pos_state')).customer_id, tillBuyer.id, 'the cart keeps its customer');
  assert.deepEqual(s.errors, []);
});

// vies_lookup answers served by the test in place of the online service.
async function fakeVies(page, answer) {
  const asked = [];
  await routeCalls(page, async (route, body) => {
    if (body.cmd !== 'vies_lookup') return route.continue();
    asked.push(body.args);
    const a = typeof answer === 'function' ? await answer(body.args) : answer;
    return route.fulfill({ json: a });
  });
  return asked;
}

test('VAT-number lookup fills the open customer dialog', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  let reply = { ok: true, result: null };
  const asked = await fakeVies(page, () => reply);
  const result = async () => [await page.textContent('#vies-res'), await page.getAttribute('#vies-res', 'class')];

  await page.evaluate(() => openCustomerDialog(null, {}));
  // A blank number is refused in the page.
  await page.fill('#c-vat', '   ');
  await page.click('[data-act="vies-lookup"]');
  assert.deepEqual(await result(), ['Enter a tax number', 'vies-res danger']);
  assert.equal(asked.length, 0);

  // A Greek answer fills an empty Country with GR; markup in answers stays text.
  reply = {
    ok: true,
    result: {
      valid: true, country: 'EL', vat_number: 'EL123456789', name: 'Etaireia <img src=x onerror="window.hit=1">',
      address: 'Odos 1\n10558 Athina', status: '',
    },
  };
  await page.fill('#c-vat', ' el 123 456 789 ');
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await result())[0].includes('Valid'), 'the valid answer');
  assert.deepEqual(asked.at(-1), { vat: 'el 123 456 789', country: null });
  // The check mark is drawn as an icon before the text.
  assert.deepEqual(await result(), [' Valid VAT number – company data filled in', 'vies-res ok']);
  assert.ok(await page.$('#vies-res svg.ic'));
  assert.equal(await page.inputValue('#c-vat'), 'EL123456789');
  assert.equal(await page.inputValue('#c-company'), 'Etaireia <img src=x onerror="window.hit=1">');
  assert.equal(await page.inputValue('#c-address'), 'Odos 1\n10558 Athina');
  assert.equal(await page.inputValue('#c-country'), 'GR');
  assert.equal(await page.$('#modal img'), null);
  assert.equal(await page.evaluate(() => window.hit), undefined);

  // A filled Country is kept and sent trimmed; empty name and address leave the fields.
  reply = { ok: true, result: { valid: true, country: 'EL', vat_number: 'EL999', name: '', address: '', status: '' } };
  await page.fill('#c-country', ' Greece ');
  await page.fill('#c-company', 'Kept');
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await page.inputValue('#c-vat')) === 'EL999', 'the second answer');
  assert.deepEqual(asked.at(-1), { vat: 'EL123456789', country: 'Greece' });
  assert.equal(await page.inputValue('#c-country'), ' Greece ');
  assert.equal(await page.inputValue('#c-company'), 'Kept');

  // Not valid: the service's status, or INVALID when it has none; a failure shows its text.
  reply = { ok: true, result: { valid: false, country: 'SI', vat_number: 'SI1', name: '', address: '', status: 'MS_UNAVAILABLE' } };
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await result())[0].includes('MS_UNAVAILABLE'), 'the status');
  assert.deepEqual(await result(), ['Not a valid EU VAT number (MS_UNAVAILABLE)', 'vies-res danger']);
  reply = { ok: true, result: { valid: false, country: 'SI', vat_number: 'SI1', name: '', address: '', status: '' } };
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await result())[0].includes('INVALID'), 'INVALID');
  reply = { ok: false, error: 'VIES not reachable: Could not connect' };
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await result())[0].startsWith('VIES'), 'the failure');
  assert.deepEqual(await result(), ['VIES not reachable: Could not connect', 'vies-res danger']);
  assert.equal(await page.inputValue('#c-vat'), 'EL999', 'nothing changed by a failure');

  // An answer that arrives after the dialog was closed changes nothing.
  let release;
  reply = null;
  const held = new Promise((r) => { release = r; });
  await page.unroute('**/invoke');
  await fakeVies(page, async () => {
    await held;
    return { ok: true, result: { valid: true, country: 'SI', vat_number: 'SI12345678', name: 'Late', address: '', status: '' } };
  });
  await page.click('[data-act="vies-lookup"]');
  assert.equal(await page.textContent('#vies-res'), 'Checking…');
  await page.click('[data-act="modal-close"]');
  await page.evaluate(() => openCustomerDialog(null, {}));
  release();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.inputValue('#c-company'), '');
  assert.equal(await page.textContent('#vies-res'), '');
  assert.deepEqual(s.errors, []);
});

// The HTTPS stand-in for VIES (tests/peers/web_peer.py) with its own test CA, trusted by the host
// only through KESTROVA_EXTRA_CA_FILE.
async function startViesPeer(t) {
  const peers = path.resolve(__dirname, '../peers');
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-vies-'));
  execFileSync('/bin/sh', [path.join(peers, 'make_web_certs.sh'), dir]);
  const portFile = path.join(dir, 'port');
  const child = spawn('/usr/bin/python3', [path.join(peers, 'web_peer.py'), '--cert', path.join(dir, 'server.pem'),
    '--key', path.join(dir, 'server.key'), '--out', dir, '--port-file', portFile], { stdio: 'ignore' });
  t.after(async () => {
    child.kill('SIGTERM');
    await fsp.rm(dir, { recursive: true, force: true });
  });
  const port = await eventually(async () => {
    try { return Number(await fsp.readFile(portFile, 'utf8')); } catch { return 0; }
  }, 'the stand-in', 10000);
  const requests = async () => {
    try {
      return (await fsp.readFile(path.join(dir, 'requests.jsonl'), 'utf8')).split('\n').filter(Boolean).map(JSON.parse);
    } catch { return []; }
  };
  return { base: `https://localhost:${port}`, ca: path.join(dir, 'ca.pem'), requests };
}

test('VAT-number lookup against the HTTPS stand-in fills the form', async (t) => {
  const peer = await startViesPeer(t);
  const s = await startSession(t, { host: { env: { KESTROVA_VIES_BASE: peer.base, KESTROVA_EXTRA_CA_FILE: peer.ca } } });
  const { page } = s;
  await ready(page);
  await page.evaluate(() => openCustomerDialog(null, {}));
  await page.fill('#c-vat', ' gr 123.456.789 ');
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await page.textContent('#vies-res')).includes('Valid'), 'the answer', 20000);
  const [req] = await peer.requests();
  assert.equal(req.path, '/taxation_customs/vies/rest-api/ms/EL/vat/123456789');
  assert.equal(req.accept, 'application/json');
  assert.equal(await page.inputValue('#c-vat'), 'EL123456789');
  assert.equal(await page.inputValue('#c-company'), 'Test Company EL123456789');
  assert.equal(await page.inputValue('#c-address'), 'Testna ulica 1\n1000 Ljubljana');
  assert.equal(await page.inputValue('#c-country'), 'GR');
  await fsp.mkdir(artifactsDir(), { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir(), 'customer-dialog-vies-light.png') });

  // A number the service does not confirm: its "---" name and address leave the form alone.
  await page.fill('#c-vat', '01234567');
  await page.fill('#c-country', 'si');
  await page.click('[data-act="vies-lookup"]');
  await eventually(async () => (await page.textContent('#vies-res')).includes('Not a valid'), 'the refusal', 20000);
  assert.equal(await page.textContent('#vies-res'), 'Not a valid EU VAT number (INVALID)');
  assert.equal((await peer.requests()).at(-1).path, '/taxation_customs/vies/rest-api/ms/SI/vat/01234567');
  assert.equal(await page.inputValue('#c-company'), 'Test Company EL123456789');
  assert.equal(await page.inputValue('#c-vat'), '01234567');
  assert.deepEqual(s.errors, []);
});

function artifactsDir() {
  return path.resolve(path.dirname(hostProgram()), '../../test-artifacts/people');
}

test('screenshots: seller dialog, customer dialog and customers screen, light and dark', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await ready(page);
  await host.invoke('seller_save', { seller: { id: 0, first_name: 'Ana', last_name: 'Zupan', tax_number: '12345678' } });
  await host.invoke('seller_save', { seller: { id: 0, first_name: 'Bor', last_name: 'Kos', tax_number: null } });
  await host.invoke('customer_save', {
    customer: customer({ name: 'Dobavitelj d.o.o.', vat_number: 'SI11111111', email: 'info@dobavitelj.si', country: 'SI', is_supplier: true }),
    select_new: false,
  });
  const dir = artifactsDir();
  await fsp.mkdir(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((th) => applyTheme(th), theme);
    await page.click('#side .nav[data-view="customers"]');
    await page.waitForSelector('.cust-tbl tbody tr');
    await page.screenshot({ path: path.join(dir, `customers-${theme}.png`) });
    await page.click('#side .avatar');
    await page.waitForSelector('#modal .seller-pick');
    await page.screenshot({ path: path.join(dir, `seller-dialog-${theme}.png`) });
    await page.click('[data-act="seller-new"]');
    await page.waitForSelector('#s-first');
    await page.click('[data-act="seller-save"]');
    await page.waitForSelector('.seller-form .err');
    await page.screenshot({ path: path.join(dir, `seller-form-${theme}.png`) });
    await page.click('[data-act="seller-cancel"]');
    await page.click('[data-act="modal-close"]');
    await page.click('[data-act="customer-edit"]');
    await page.waitForSelector('#c-company');
    await page.fill('#c-vat', ' ');
    await page.click('[data-act="vies-lookup"]');
    await page.screenshot({ path: path.join(dir, `customer-dialog-${theme}.png`) });
    await page.click('[data-act="modal-close"]');
  }
  assert.deepEqual(s.errors, []);
});
