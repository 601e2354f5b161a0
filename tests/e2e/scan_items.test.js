'use strict';
// A scanner's code is an item wherever it is scanned: at the till where no text field has the
// caret or in a line's price editor, in the editors' figure cells, in the product form's figures;
// never a figure, never lost. Keys carry the times they were made (lib/input.js): a scanner's 2 ms
// apart, reaching the page at once or 40 ms a key; a person's 60 to 120 ms apart. Fields made for
// codes or text keep what is scanned into them, and a person's typing is as before.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled } = require('./lib/shop');
const { sql, openScreen } = require('./lib/backoffice');
const { inputAt, centreOf, SCANNER_GAP, PERSON_DELAY: PERSON_GAP } = require('./lib/input');

const PACES = [0, 40];  // ms between a scanner's keys as they reach the page: at once, or a key at a time
// Purchase prices, so that a goods received line's figures follow from one another; a buyer whose
// name the customer list's type-ahead finds by a code's first digit.
const SHOP = {
  sql: "UPDATE products SET purchase_price = 100 + id * 7; INSERT INTO customers(id, name, is_buyer) VALUES (7, '3 Bears', 1);",
};
const TEA = '3830005';
const COLA = '3830001';
const WATER = '3830002';
const BREAD = '3830003';

const cartOf = async (s) => (await s.host.invoke('pos_state')).lines.map((l) => `${l.name} ${l.qty} ${l.price_plain}`);
const focusedId = (page) => page.evaluate(() => document.activeElement.id || document.activeElement.className);

// A code made at a scanner's pace, its keys reaching the page `pace` ms apart, and its Enter.
async function scan(s, k, code, pace) {
  const end = await k.type(code, k.clock(), SCANNER_GAP, pace);
  await k.key('Enter', end);
  await settled(s);
}

async function emptyTill(s) {
  await s.page.evaluate(() => invoke('cart_clear').then(() => loadPos()));
  await settled(s);
}

test('at the till a code is an item when no text field has the caret: after any dialog is closed, after a press on the cart, in the customer list', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  // [how the caret left the search field]
  const CASES = [
    ['the payment dialog closed by Escape', () => page.keyboard.press('Escape')],
    ['the payment dialog closed by its backdrop', () => page.mouse.click(700, 20)],
    ['the payment dialog closed by Cancel', () => page.click('#pay [data-act="modal-close"]')],
    ['a press on the cart below its lines', () => page.mouse.click(...cartSpot)],
    ['the customer list focused', () => page.focus('#customer')],
  ];
  let cartSpot = null;
  for (const pace of PACES) {
    for (const [what, leave] of CASES) {
      await emptyTill(s);
      await page.click('#grid .tile:has-text("Tea")');
      await settled(s);
      if (what.startsWith('the payment')) {
        await page.keyboard.press('F12');
        await page.waitForSelector('#pay #tendered');
        await settled(s);
      }
      if (!cartSpot) {
        const box = await page.locator('#cart-lines').boundingBox();
        cartSpot = [box.x + box.width / 2, box.y + box.height - 20];
      }
      await leave();
      await page.waitForSelector('#modal.hidden', { state: 'attached' });
      await settled(s);
      if (what.startsWith('the payment')) assert.equal(await focusedId(page), 'search', `${what}: the caret in the search field`);
      await scan(s, k, BREAD, pace);
      assert.deepEqual(await cartOf(s), ['Tea 1 3.00', 'Bread 1 2.20'], `${what}, ${pace} ms a key`);
      assert.equal(await page.inputValue('#search'), '', `${what}: the code left the search field`);
      assert.equal((await s.host.invoke('pos_state')).customer_id, null, `${what}: the walk-in customer still`);
    }
  }
  // A code no product has: the search field's own answer, the code left there for correction.
  await emptyTill(s);
  await page.mouse.click(...cartSpot);
  await scan(s, k, '9999999', 0);
  assert.deepEqual(await cartOf(s), []);
  assert.equal(await page.inputValue('#search'), '9999999');
  assert.equal(await focusedId(page), 'search');
  assert.deepEqual(s.errors, []);
});

test("at the till a code scanned into a line's price is an item, the price as it was", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  for (const pace of PACES) {
    await emptyTill(s);
    await page.click('#grid .tile:has-text("Tea")');
    await settled(s);
    await page.click('#cart-lines [data-act="price-edit"]');
    await page.waitForSelector('#price-inp');
    await scan(s, k, COLA, pace);
    assert.deepEqual(await cartOf(s), ['Tea 1 3.00', 'Cola 0.5 l 1 1.50'], `${pace} ms a key`);
    assert.equal(await page.$('#price-inp'), null, 'the price editor closed');
    assert.equal(await focusedId(page), 'search');
  }
  assert.equal(s.count('cart_set_price'), 0);

  assert.deepEqual(s.errors, []);
});

// A new write-off with the add-item field focused.
async function newWriteoff(page) {
  await openScreen(page, 'writeoff', '.wo-list');
  await page.click('[data-act="wo-new"]');
  await page.waitForSelector('.wo-editor #wo-search');
  await page.focus('#wo-search');
}

const woLines = (page) => page.$$eval('.wo-lines tbody tr', (trs) => trs.map((tr) =>
  `${tr.cells[2].textContent} ${tr.querySelector('.wo-qty') ? tr.querySelector('.wo-qty').value : ''}`));

test('a write-off scanned item after item: a line of quantity 1 each, and saving sees no code as a figure', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  for (const pace of PACES) {
    await newWriteoff(page);
    // The first into the add-item field; each after it into the quantity the add focused.
    for (const code of [TEA, COLA, WATER]) {
      await scan(s, k, code, pace);
      assert.equal(await page.evaluate(() => document.activeElement.classList.contains('wo-qty')), true, code);
    }
    assert.deepEqual(await woLines(page), ['Tea 1', 'Cola 0.5 l 1', 'Water 1 l 1'], `${pace} ms a key`);
    // A product already on the write-off gains 1.
    await scan(s, k, COLA, pace);
    assert.deepEqual(await woLines(page), ['Tea 1', 'Cola 0.5 l 2', 'Water 1 l 1'], `${pace} ms a key`);
    assert.match(await page.textContent('#wo-totals'), /Quantity\s*4/);
    await page.click('[data-act="wo-save"]');
    await settled(s);
    assert.equal(sql(s.host.dataDir, `SELECT group_concat(name || ' ' || qty, ', ') FROM writeoff_items
      WHERE writeoff_id = (SELECT max(id) FROM writeoff)`), 'Tea 1, Cola 0.5 l 2, Water 1 l 1');
  }
  assert.deepEqual(s.errors, []);
});

test("a goods received note's figure cells and an invoice's quantity and price keep their figures; the code is the next item", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);

  await openScreen(page, 'goods', '.grn-list');
  await page.click('[data-act="grn-new"]');
  await page.waitForSelector('#grn-q');
  await page.focus('#grn-q');
  await scan(s, k, TEA, 0);  // into the add-item field: a code field
  const cell = (f) => `#grn-lines input[data-i="0"][data-f="${f}"]`;
  await page.fill(cell('qty'), '12');
  await page.fill(cell('cost'), '2.35');
  const line = () => page.evaluate(() => [JSON.stringify(S.grn.doc.lines[0]),
    $$('#grn-lines tr[data-i="0"] input, #grn-lines tr[data-i="0"] .gv').map((e) => e.value || e.textContent)]);
  const before = await line();
  let added = 1;
  for (const f of ['qty', 'cost', 'pct', 'gross']) {
    for (const pace of PACES) {
      await page.click(cell(f));
      await scan(s, k, BREAD, pace);
      added += 1;
      assert.deepEqual(await line(), before, `${f}, ${pace} ms a key: the line as before`);
      assert.equal(await page.$$eval('#grn-lines tr', (trs) => trs.length), added, `${f}, ${pace} ms a key: Bread added`);
      assert.equal(await focusedId(page), 'grn-q');
    }
  }
  assert.equal(await page.evaluate(() => modalOpen()), false, 'no price question');
  await page.click('[data-act="grn-save"]');
  await settled(s);
  assert.equal(sql(s.host.dataDir, `SELECT name || ' ' || qty || ' ' || value FROM grn_items WHERE pos = 0
    AND grn_id = (SELECT max(id) FROM grn)`), 'Tea 12 2820');
  assert.equal(sql(s.host.dataDir, `SELECT count(*) FROM grn_items WHERE name = 'Bread'`), String(added - 1));

  await openScreen(page, 'invoices', '.inv-tbl');
  await page.click('[data-act="inv-new"]');
  await page.waitForSelector('#inv-search');
  await page.focus('#inv-search');
  await scan(s, k, TEA, 40);
  await page.fill('.inv-qty[data-i="0"]', '5');
  const invLines = () => page.evaluate(() => S.inv.doc.lines.map((l) => `${l.name} ${l.qty} ${l.price}`));
  let bread = 0;
  for (const field of ['.inv-qty', '.inv-price']) {
    for (const pace of PACES) {
      await page.click(`${field}[data-i="0"]`);
      await scan(s, k, BREAD, pace);
      bread += 1;
      assert.deepEqual(await invLines(), ['Tea 5 300', `Bread ${bread} 220`], `${field}, ${pace} ms a key`);
      assert.deepEqual(await page.$$eval('.inv-qty', (els) => els.map((e) => e.value)), ['5', String(bread)]);
      assert.equal(await page.inputValue('.inv-price[data-i="0"]'), '3.00');
    }
  }
  assert.deepEqual(s.errors, []);
});

test("the product form: a code scanned into a figure goes into an empty Code, else is refused; a press in the code's last millisecond", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  const CODE = '3830000000021';
  await openScreen(page, 'products', '[data-act="product-new"]');
  const form = () => page.evaluate(() => ['pd-name', 'pd-barcode', 'pd-price', 'pd-low'].map((id) => $('#' + id).value));
  const refusal = () => page.evaluate(() => ($('.pdlg .err') ? $('.pdlg .err').textContent : ''));
  for (const field of ['#pd-price', '#pd-low']) {
    for (const pace of PACES) {
      await page.click('[data-act="product-new"]');
      await page.waitForSelector('#pd-price');
      await page.fill('#pd-name', 'Bike bell');
      await page.fill('#pd-price', '2.50');
      await page.click(field);
      await scan(s, k, CODE, pace);
      assert.deepEqual(await form(), ['Bike bell', CODE, '2.50', '20'], `${field}, ${pace} ms a key: into the empty Code`);
      assert.equal(await refusal(), '');
      // Code now holds one: the next is refused, every field as it was.
      await scan(s, k, '3830000000038', pace);
      assert.deepEqual(await form(), ['Bike bell', CODE, '2.50', '20'], `${field}, ${pace} ms a key: Code kept`);
      assert.equal(await refusal(), 'Scanned code 3830000000038: not taken as a figure');
      await page.keyboard.press('Escape');
    }
  }

  // Code focused, Price pressed in the same millisecond as the code's last key, which reaches the
  // page after the press: the whole code stays in Code, and what is typed next goes into Price.
  for (const pace of PACES) {
    await page.click('[data-act="product-new"]');
    await page.waitForSelector('#pd-price');
    await page.fill('#pd-name', 'Door bell');
    await page.fill('#pd-price', '');
    await page.click('#pd-barcode');
    const [px, py] = await centreOf(page, '#pd-price');
    await k.move(px, py, k.clock());
    const at = k.clock();
    const last = await k.type(CODE.slice(0, -1), at, SCANNER_GAP, pace);
    await k.press(px, py, last);
    await k.key(CODE.slice(-1), last);
    await k.type('4', last + 200, PERSON_GAP);
    assert.deepEqual(await form(), ['Door bell', CODE, '4', '20'], `${pace} ms a key`);
    assert.equal(await focusedId(page), 'pd-price');
    await page.keyboard.press('Escape');
  }

  // In Slovenian.
  await s.host.invoke('set_language', { code: 'sl' });
  await page.evaluate(async () => { await bootI18n(); await go('products'); });
  await page.click('[data-act="product-new"]');
  await page.waitForSelector('#pd-price');
  await page.fill('#pd-barcode', '123');
  await page.click('#pd-price');
  await scan(s, k, CODE, 0);
  assert.equal(await refusal(), `Skenirana koda ${CODE}: ni sprejeta kot število`);
  assert.deepEqual(s.errors, []);
});

test("a setting's rate and a report's date keep their figures, and the screen says a code was scanned", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  const badToasts = () => page.$$eval('#toasts .toast.bad', (els) => els.map((e) => e.textContent));
  await openScreen(page, 'settings', '#settings-page');
  const rate = '#settings-page input[data-vf="rateText"]';
  await page.click(rate);
  const before = await page.evaluate((sel) => [$(sel).value, JSON.stringify(S.vatRows)], rate);
  await scan(s, k, TEA, 0);
  assert.deepEqual(await page.evaluate((sel) => [$(sel).value, JSON.stringify(S.vatRows)], rate), before);
  assert.deepEqual(await badToasts(), [`Scanned code ${TEA}: not taken as a figure`]);

  // The report is read again as its date changes under the code's keys, and again for the date
  // given back.
  await openScreen(page, 'reports', '.rep-date');
  const day = await page.inputValue('.rep-date');
  await page.click('.rep-date');
  await scan(s, k, '3830000000021', 40);
  assert.equal(await page.inputValue('.rep-date'), day);
  assert.equal(await page.evaluate(() => S.rep.day), day);
  assert.equal((await badToasts()).pop(), 'Scanned code 3830000000021: not taken as a figure');
  assert.equal(s.calls.filter((c) => c.cmd === 'report_sales').pop().args.from, day);
  assert.deepEqual(s.errors, []);
});

test("guards: a person's figures, codes scanned into the fields made for them, fast text in a name", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  // The till's search, twice: both added.
  for (const pace of PACES) await scan(s, k, TEA, pace);
  assert.deepEqual(await cartOf(s), ['Tea 2 3.00']);
  // A person's "12.50" and Enter in a line's price, 60 and 120 ms a key.
  for (const gap of [PERSON_GAP, 120]) {
    await page.click('#cart-lines [data-act="price-edit"]');
    await page.waitForSelector('#price-inp');
    const end = await k.type(gap === PERSON_GAP ? '12.50' : '7.25', k.clock(), gap);
    await k.key('Enter', end + gap);
    await settled(s);
  }
  assert.deepEqual(await cartOf(s), ['Tea 2 7.25']);
  assert.equal(s.count('cart_set_price'), 2);

  // The add-item fields take codes; a person's 3 in a write-off's quantity is 3.
  await openScreen(page, 'writeoff', '.wo-list');
  await page.click('[data-act="wo-new"]');
  await page.waitForSelector('#wo-search');
  for (const [code, pace] of [[TEA, 0], [COLA, 40]]) {
    await page.focus('#wo-search');
    await scan(s, k, code, pace);
  }
  const end = await k.type('3', k.clock() + 120, 120);
  await k.key('Tab', end + 120);
  await page.click('[data-act="wo-save"]');
  await settled(s);
  assert.equal(sql(s.host.dataDir, `SELECT group_concat(name || ' ' || qty, ', ') FROM writeoff_items
    WHERE writeoff_id = (SELECT max(id) FROM writeoff)`), 'Tea 1, Cola 0.5 l 3');
  for (const [view, list, make, field, lines] of [
    ['goods', '.grn-list', 'grn-new', '#grn-q', '#grn-lines tr'],
    ['invoices', '.inv-tbl', 'inv-new', '#inv-search', '.inv-qty'],
  ]) {
    await openScreen(page, view, list);
    await page.click(`[data-act="${make}"]`);
    await page.waitForSelector(field);
    for (const pace of PACES) {
      await page.focus(field);
      await scan(s, k, pace ? BREAD : WATER, pace);
    }
    assert.equal(await page.$$eval(lines, (els) => els.length), 2, view);
  }

  // Text typed at a scanner's pace into a product's name stays whole.
  await openScreen(page, 'products', '[data-act="product-new"]');
  await page.click('[data-act="product-new"]');
  await page.waitForSelector('#pd-name');
  await k.type('Bike bell 20', k.clock(), SCANNER_GAP);
  await settled(s);
  assert.equal(await page.inputValue('#pd-name'), 'Bike bell 20');
  assert.deepEqual(s.errors, []);
});
