'use strict';
// The back-office editors when the backend answers late: a sequence of presses ends as it would
// have if every answer had come before the next press. Opening an editor from its list, a code
// looked up for a line of a goods received note, and the note's price question.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { typeOver } = require('./lib/input');

// Note 1 holds Milk, Juice and two lines that name no product yet; Bread's code is 3831002.
// Invoice 1 and write-off 1 are drafts to open.
const SEED = `DELETE FROM products; DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES
    (1, 'Milk', '3831001', 199, 20, 2, 'kos', 125),
    (2, 'Bread', '3831002', 220, 20, 2, 'kos', 150),
    (3, 'Juice', '3831003', 300, 20, 2, 'l', 180);
  INSERT INTO customers(id, name, company, email, is_buyer, is_supplier) VALUES
    (1, 'Kupec', 'Kupec d.o.o.', 'kupec@example.si', 1, 0);
  INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status, update_prices) VALUES
    (1, '2026-0001', '2026-12-01', NULL, 'Dobava', 'Shop', 'draft', 0);
  INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES
    (1, 1, 1, '3831001', 'Milk', 'kos', 10, 1250, 30, 22, 163, 199),
    (1, 2, 3, '3831003', 'Juice', 'l', 5, 900, 30, 22, 246, 300),
    (1, 3, NULL, '', 'Free A', 'kos', 4, 1000, 20, 8, 300, 324),
    (1, 4, NULL, '', 'Free B', 'kos', 6, 1200, 20, 8, 240, 259);
  INSERT INTO invoices(id, status, customer_id, issue_date) VALUES (1, 'draft', 1, '2026-12-01');
  INSERT INTO invoice_items(invoice_id, pos, product_id, code, name, qty, price, vat_rate) VALUES
    (1, 1, 1, '3831001', 'Milk', 1, 199, 22);
  INSERT INTO writeoff(id, number, date) VALUES (1, 'OD-0001', '2026-12-01');
  INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, qty, unit_cost) VALUES
    (1, 1, 1, '3831001', 'Milk', 1, 125);
  INSERT OR REPLACE INTO settings(key, value) VALUES ('currency_symbol', '€'), ('allow_negative_stock', '1');`;

async function session(t) {
  const dataDir = await seededDataFolder(t, 'kestrova-late-c-', SEED);
  return { dataDir, ...(await backofficeSession(t, dataDir)) };
}

const cell = (i, f) => `#grn-lines tr[data-i="${i}"] [data-f="${f}"]`;

async function openNote(page) {
  await openScreen(page, 'goods', '.grn-list');
  await page.click('.grn-list [data-act="grn-open"][data-id="1"]');
  await page.waitForSelector('#grn-lines');
}

test('an editor opened by New or Open, then its list chosen again before the answer: the list stays', async (t) => {
  const { page, errors } = await session(t);
  const h = await holdAnswers(page);
  // `ed` names the editor's actions and its model in S.
  const editors = [
    { view: 'invoices', list: '.inv-tbl', ed: 'inv' },
    { view: 'goods', list: '.grn-list', ed: 'grn' },
    { view: 'writeoff', list: '.wo-list', ed: 'wo' },
  ];
  // The list again from the side bar, straight or by way of another screen.
  const ways = [
    { press: 'new', via: [] },
    { press: 'open', via: ['sales'] },
  ];
  for (const e of editors) {
    for (const w of ways) {
      const what = `${e.view}, ${w.press}, via [${w.via}]`;
      await openScreen(page, e.view, e.list);
      await h.idle();
      h.hold();
      await page.click(`[data-act="${e.ed}-${w.press}"]${w.press === 'open' ? '[data-id="1"]' : ''}`);
      for (const view of [...w.via, e.view]) await page.click(`#side .nav[data-view="${view}"]`);
      await h.stillHeld();
      await h.idle();
      assert.ok(await page.evaluate((ed) => S[ed] === null, e.ed), `${what}: no editor open`);
      assert.ok(await page.$(`#main ${e.list}`), what);
    }
  }
  assert.deepEqual(errors, []);
});

test('a code looked up for a line, a line above or the line itself deleted before the answer', async (t) => {
  const { page, errors } = await session(t);
  const h = await holdAnswers(page);
  const lines = () => page.evaluate(() => S.grn.doc.lines.map((l) => [l.name, l.qty]));
  const cases = [
    // The line moved up takes Bread, with its quantity; the line now in its place keeps its own.
    { deleted: 0, lines: [['Juice', 5], ['Bread', 4], ['Free B', 6]], focus: '1' },
    // Gone, it takes nothing; the line moved into its place is not it.
    { deleted: 2, lines: [['Milk', 10], ['Juice', 5], ['Free B', 6]], focus: null },
  ];
  for (const c of cases) {
    await openNote(page);
    await h.idle();
    h.hold();
    await typeOver(page, cell(2, 'code'), '3831002');
    await page.keyboard.press('Tab');
    await page.click(`[data-act="grn-del-line"][data-i="${c.deleted}"]`);
    await h.stillHeld();
    await h.idle();
    assert.deepEqual(await lines(), c.lines, `row ${c.deleted} deleted`);
    if (c.focus !== null) {
      const at = await page.evaluate(() => ({ ...document.activeElement.dataset }));
      assert.deepEqual([at.i, at.f], [c.focus, 'qty']);
    }
    await page.click('[data-act="grn-back"]');
  }
  assert.deepEqual(errors, []);
});

test('the price question updated, closed by Escape, another asked before the answer: that one stays', async (t) => {
  const { page, dataDir, errors } = await session(t);
  await openNote(page);
  const h = await holdAnswers(page);
  await typeOver(page, cell(0, 'gross'), '2.10');
  await page.keyboard.press('Tab');
  await page.waitForSelector('.grn-ask');
  h.hold();
  await page.click('[data-act="grn-price-update"]');
  await page.keyboard.press('Escape');
  await typeOver(page, cell(1, 'gross'), '3.20');
  await page.keyboard.press('Tab');
  await page.waitForSelector('.grn-ask >> text=Juice');
  await h.stillHeld();
  await h.idle();
  assert.equal(sql(dataDir, 'SELECT price FROM products WHERE id = 1'), '210');
  assert.equal(await page.evaluate(() => S.grn.prices[1]), 210);
  assert.ok(await page.$('.grn-ask >> text=Juice'), 'the question about Juice stays open');
  assert.equal(await page.evaluate(() => S.grn.ask && S.grn.ask.name), 'Juice');
  await page.click('[data-act="grn-price-keep"]');
  assert.equal(sql(dataDir, 'SELECT price FROM products WHERE id = 3'), '300');
  assert.deepEqual(errors, []);
});
