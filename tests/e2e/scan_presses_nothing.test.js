'use strict';
// A scanner's code presses nothing and answers nothing, and a code that finds nothing never holds
// up the next: at the till and in the editors' add-item fields the next code is sent on its own;
// where the keys went to a button (a row's PDF pressed before, a question's or an offer's button
// given the caret) its Enter presses nothing and the code is named. Keys carry the times they were
// made (lib/input.js): a scanner's 2 ms apart, reaching the page at once or 40 ms a key. A person's
// keys, Enter on a button and answers to a question are as before.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled } = require('./lib/shop');
const { sql, openScreen } = require('./lib/backoffice');
const { inputAt, SCANNER_GAP, PERSON_DELAY: PERSON_GAP } = require('./lib/input');
const { startSession } = require('./lib/session');
const { startWebPeer } = require('./lib/web_peer');
const { eventually } = require('./lib/wait');
const { quiet } = require('./lib/quiet');

const PACES = [0, 40];
const UNKNOWN = '5555555555555';
const TEA = '3830005';
const COLA = '3830001';
const BREAD = '3830003';

const cartOf = async (s) => (await s.host.invoke('pos_state')).lines.map((l) => `${l.name} ${l.qty}`);
const badToasts = (page) => page.$$eval('#toasts .toast.bad', (els) => els.map((e) => e.textContent));
const scansSent = (s) => s.calls.filter((c) => c.cmd === 'cart_scan').map((c) => c.args.code);

// Keys made `gap` ms apart, reaching the page `pace` ms apart, then Enter.
async function keys(s, k, text, gap, pace = 0) {
  const end = await k.type(text, k.clock(), gap, pace);
  await k.key('Enter', end + (gap === SCANNER_GAP ? SCANNER_GAP : gap));
  await settled(s);
}
const scan = (s, k, code, pace) => keys(s, k, code, SCANNER_GAP, pace);

async function emptyTill(s) {
  await s.page.evaluate(() => invoke('cart_clear').then(() => ACTIONS['search-clear']()));
  await settled(s);
}

// A sale made with its PDF, then the sales history's PDF button pressed on it: the button keeps
// the caret.
async function pdfPressed(s) {
  const { page } = s;
  await page.evaluate(() => invoke('cart_add', { product_id: 5 }));
  const sale = await s.host.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf', email: null });
  assert.equal(sale.ok, true);
  await eventually(async () => (await s.host.opened()).length === 1, "the sale's PDF opened");
  await openScreen(page, 'sales', '.sales-tbl [data-act="sale-pdf"]');
  await page.click('.sales-tbl [data-act="sale-pdf"]');
  await eventually(async () => (await s.host.opened()).length === 2, 'the PDF opened again');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'sale-pdf');
}

// A new goods received note with Tea (sale price 3.00) scanned into it and its gross price set to
// 3.60: the price question opens, its "Update item price" holding the caret.
const PURCHASE_PRICES = 'UPDATE products SET purchase_price = 100 + id * 7;';
const teaPrice = (s) => sql(s.host.dataDir, 'SELECT price FROM products WHERE id = 5');
async function priceAsked(s, k) {
  const { page } = s;
  const cell = (f) => `#grn-lines input[data-i="0"][data-f="${f}"]`;
  await openScreen(page, 'goods', '.grn-list');
  await page.click('[data-act="grn-new"]');
  await page.waitForSelector('#grn-q');
  await page.focus('#grn-q');
  await scan(s, k, TEA, 0);
  await page.fill(cell('gross'), '3.60');
  await page.press(cell('gross'), 'Tab');
  await page.waitForSelector('#modal .grn-ask');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'grn-price-update');
}

// What a person does is as it was before scans were kept apart: these hold with or without it.
test("a person's keys and presses are as before: typing extends text that found nothing, Enter presses the button and updates the price", async (t) => {
  const s = await posSession(t, { sql: PURCHASE_PRICES });
  const { page } = s;
  const k = await inputAt(page);
  await keys(s, k, 'xyz', PERSON_GAP);
  await keys(s, k, 'w', PERSON_GAP);
  assert.deepEqual(scansSent(s), ['xyz', 'xyzw']);
  assert.equal(await page.inputValue('#search'), 'xyzw');

  await pdfPressed(s);
  await page.keyboard.press('Enter');
  await settled(s);
  assert.equal(s.count('sale_pdf'), 2);

  await priceAsked(s, k);
  assert.deepEqual(await page.evaluate(() => S.grn.doc.lines.map((l) => l.name)), ['Tea'], 'the scan into the add-item field');
  await page.keyboard.press('Enter');
  await settled(s);
  assert.equal(teaPrice(s), '360');
  assert.equal(await page.evaluate(() => modalOpen()), false);
  assert.deepEqual(s.errors, []);
});

test('at the till a code that finds nothing holds up no later code', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const k = await inputAt(page);
  for (const pace of PACES) {
    await emptyTill(s);
    await scan(s, k, UNKNOWN, pace);
    assert.equal(await page.inputValue('#search'), UNKNOWN);
    for (const code of [TEA, COLA, TEA]) await scan(s, k, code, pace);
    assert.deepEqual(await cartOf(s), ['Tea 2', 'Cola 0.5 l 1'], `${pace} ms a key`);
    assert.deepEqual(scansSent(s).slice(-4), [UNKNOWN, TEA, COLA, TEA], `${pace} ms a key: each code on its own`);
    // The unknown code stays for the cashier to correct.
    assert.equal(await page.inputValue('#search'), UNKNOWN);
  }
  assert.deepEqual(s.errors, []);
});

test("at the till a person's text that found nothing holds up no code, and a person's keys after it extend it", async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const k = await inputAt(page);
  await keys(s, k, 'xyz', PERSON_GAP);
  assert.equal(await page.inputValue('#search'), 'xyz');
  await scan(s, k, BREAD, 0);
  assert.deepEqual(await cartOf(s), ['Bread 1']);
  assert.equal(await page.inputValue('#search'), 'xyz');

  // A person's letter after text that found nothing makes one text of them, sent whole; so does
  // one after a code that found nothing in front of a code found.
  await keys(s, k, 'w', PERSON_GAP);
  await scan(s, k, UNKNOWN, 0);
  await scan(s, k, TEA, 40);
  await keys(s, k, '7', PERSON_GAP);
  assert.deepEqual(scansSent(s).slice(-4), ['xyzw', UNKNOWN, TEA, `xyzw${UNKNOWN}7`]);
  assert.equal(await page.inputValue('#search'), `xyzw${UNKNOWN}7`);
  assert.deepEqual(await cartOf(s), ['Bread 1', 'Tea 1']);
  assert.deepEqual(s.errors, []);
});

test('in the editors a code that finds nothing holds up no later code', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const k = await inputAt(page);
  for (const [view, list, make, field, names] of [
    ['writeoff', '.wo-list', 'wo-new', '#wo-search', () => page.evaluate(() => S.wo.doc.lines.map((l) => l.name))],
    ['goods', '.grn-list', 'grn-new', '#grn-q', () => page.evaluate(() => S.grn.doc.lines.map((l) => l.name))],
    ['invoices', '.inv-tbl', 'inv-new', '#inv-search', () => page.evaluate(() => S.inv.doc.lines.map((l) => l.name))],
  ]) {
    await openScreen(page, view, list);
    await page.click(`[data-act="${make}"]`);
    await page.waitForSelector(field);
    await page.focus(field);
    await scan(s, k, UNKNOWN, 0);
    await scan(s, k, TEA, 40);
    assert.deepEqual(await names(), ['Tea'], view);
    // The add put the caret in the new line's quantity: back to the end of the add-item field.
    await page.focus(field);
    await page.keyboard.press('End');
    await scan(s, k, COLA, 0);
    assert.deepEqual(await names(), ['Tea', 'Cola 0.5 l'], view);
    assert.equal(await page.inputValue(field), UNKNOWN, `${view}: the code that found nothing stays`);
  }
  assert.deepEqual(s.errors, []);
});

test("a scan after a sale's PDF was pressed makes no second PDF and names the code; a person's Enter presses", async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const k = await inputAt(page);
  await pdfPressed(s);
  for (const pace of PACES) await scan(s, k, BREAD, pace);
  assert.equal(s.count('sale_pdf'), 1);
  assert.equal((await s.host.opened()).length, 2);
  assert.deepEqual(await badToasts(page), [`Scanned code ${BREAD}: not taken here`, `Scanned code ${BREAD}: not taken here`]);
  // A person's Enter on the button presses it.
  await page.keyboard.press('Enter');
  await settled(s);
  assert.equal(s.count('sale_pdf'), 2);

  // In Slovenian.
  await s.host.invoke('set_language', { code: 'sl' });
  await page.evaluate(async () => { await bootI18n(); await go('sales'); });
  await page.click('.sales-tbl [data-act="sale-pdf"]');
  await settled(s);
  await scan(s, k, TEA, 0);
  assert.equal((await badToasts(page)).pop(), `Skenirana koda ${TEA}: tukaj ni sprejeta`);
  assert.equal(s.count('sale_pdf'), 3);
  assert.deepEqual(s.errors, []);
});

test("a scan with the goods received note's price question open answers nothing; a person's Enter updates", async (t) => {
  const s = await posSession(t, { sql: PURCHASE_PRICES });
  const { page } = s;
  const k = await inputAt(page);
  await priceAsked(s, k);
  for (const pace of PACES) await scan(s, k, BREAD, pace);
  assert.equal(teaPrice(s), '300');
  assert.equal(await page.evaluate(() => !!$('#modal .grn-ask') && modalOpen()), true, 'the question still open');
  assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'grn-price-update');
  assert.deepEqual(await page.evaluate(() => S.grn.doc.lines.map((l) => l.name)), ['Tea'], 'the question first');
  assert.equal((await badToasts(page)).pop(), `Scanned code ${BREAD}: not taken here`);
  assert.equal(s.count('product_set_price'), 0);

  await page.keyboard.press('Enter');
  await settled(s);
  assert.equal(teaPrice(s), '360');
  assert.equal(await page.evaluate(() => modalOpen()), false);
  assert.deepEqual(s.errors, []);
});

const OFFER = (web) => ({
  update: true,
  version: '0.3.0',
  released_at: '2026-12-01',
  download_url: `${web.base.replace('localhost', 'dl.localhost')}/k.exe`,
  releases: [{ version: '0.3.0', released_at: '2026-12-01', notes: '- Faster search' }],
});

test('a scan with the update offer open starts no download', async (t) => {
  const web = await startWebPeer();
  t.after(() => web.stop());
  await web.routes({ '/version.php': { body: JSON.stringify(OFFER(web)) }, '/k.exe': { body: 'MZ' } });
  const { page, errors } = await startSession(t, { host: { env: web.env } });
  await page.waitForSelector('#modal [data-act="update-get"]');
  await page.evaluate(() => startup);
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Upgrade');
  const k = await inputAt(page);
  const end = await k.type(TEA, k.clock(), SCANNER_GAP);
  await k.key('Enter', end + SCANNER_GAP);
  await quiet(page);
  assert.equal(await page.evaluate(() => $('#upd-progress').classList.contains('hidden')), true, 'no download shown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Upgrade');
  assert.deepEqual(await badToasts(page), [`Scanned code ${TEA}: not taken here`]);
  assert.deepEqual((await web.requests()).map((r) => r.path).filter((p) => p.endsWith('.exe')), []);
  assert.deepEqual(errors, []);
});
