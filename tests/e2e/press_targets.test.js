'use strict';
// A press lands where the cashier aimed it: a toast takes none, a line's buttons stay where they
// were drawn however many digits its figures gain, and an editable cell takes a press anywhere in
// it.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled } = require('./lib/shop');
const { seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { quiet } = require('./lib/quiet');

const cartOf = async (s) => (await s.host.invoke('pos_state')).lines.map((l) => `${l.name} ${l.qty}`);

test('a press on a toast reaches the tile beneath it', async (t) => {
  // Tiles enough to fill the shelf down to where the toasts stand.
  const s = await posSession(t, {
    sql: `WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 99)
      INSERT INTO products(id, name, barcode, price, stock, low_stock) SELECT i, 'Item ' || i, '39' || i, 100, 50, 1 FROM n;`,
  });
  const { page } = s;
  for (const [msg, ok] of [['Sale 1 completed · invoice saved', true], ['No unique product for \'x\'', false]]) {
    await page.evaluate(() => invoke('cart_clear').then(() => loadPos()));
    await settled(s);
    const at = await page.evaluate(([m, good]) => {
      toast(m, good);
      const r = $('#toasts .toast:last-child').getBoundingClientRect();
      const [x, y] = [r.left + r.width / 2, r.top + r.height / 2];
      const tile = document.elementsFromPoint(x, y).map((el) => el.closest('.tile')).find(Boolean);
      return { x, y, name: tile ? tile.querySelector('.nm').textContent : null };
    }, [msg, ok]);
    assert.ok(at.name, `${msg}: a tile lies under the toast`);
    await page.mouse.click(at.x, at.y);
    await settled(s);
    assert.deepEqual(await cartOf(s), [`${at.name} 1`], msg);
  }
  assert.deepEqual(s.errors, []);
});

// Every button of the cart's first line and the payment button, by action.
const lineButtons = (page) => page.evaluate(() => {
  const at = {};
  for (const b of [...$$('#cart-lines tbody tr:nth-child(1) button'), $('#pay-btn')]) {
    const r = b.getBoundingClientRect();
    at[b.dataset.act] = [r.x, r.y, r.width, r.height];
  }
  return at;
});

function sameBoxes(before, after, what) {
  assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort(), `${what}: the same buttons`);
  for (const [key, box] of Object.entries(after)) {
    box.forEach((v, i) => assert.ok(Math.abs(v - before[key][i]) <= 1,
      `${what}: ${key} at ${JSON.stringify(box)}, drawn at ${JSON.stringify(before[key])}`));
  }
}

test("a cart line's buttons stay where they were drawn as its price, quantity and subtotal gain digits", async (t) => {
  const s = await posSession(t, {
    settings: { allow_negative_stock: '1' },
    sql: "INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES (6, 'Bike', '3830006', 6500000, 100, 1);",
  });
  const { page, host } = s;
  await page.click('#grid .tile:has-text("Bike")');
  await page.click('#grid .tile:has-text("Tea")');
  for (let i = 1; i < 15; i++) await host.invoke('cart_inc', { idx: 0 });
  await page.evaluate(() => loadPos());
  await settled(s);
  const before = await lineButtons(page);

  // 15 → 16 × 65,000.00 by the cashier's own press: 975,000.00 becomes 1,040,000.00.
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="inc"]');
  await settled(s);
  assert.equal(await page.textContent('#cart-lines tbody tr:nth-child(1) td.num'), '₦1,040,000.00');
  sameBoxes(before, await lineButtons(page), '16 × 65,000.00');

  // Other lines drawn by the backend's answers, up to a subtotal of 9,999,999.99.
  const STATES = [
    ['999,999.99 × 10', async () => {
      await host.invoke('cart_set_price', { idx: 0, text: '999999.99' });
      for (let i = 16; i > 10; i--) await host.invoke('cart_dec', { idx: 0 });
    }, '₦9,999,999.90'],
    ['9,999,999.99 × 1', async () => {
      await host.invoke('cart_set_price', { idx: 0, text: '9999999.99' });
      for (let i = 10; i > 1; i--) await host.invoke('cart_dec', { idx: 0 });
    }, '₦9,999,999.99'],
    ['0.50 × 1', () => host.invoke('cart_set_price', { idx: 0, text: '0.5' }), '₦0.50'],
    ['0.50 × 1,000', async () => {
      for (let i = 1; i < 1000; i++) await host.invoke('cart_inc', { idx: 0 });
    }, '₦500.00'],
  ];
  for (const [what, change, subtotal] of STATES) {
    await change();
    await page.evaluate(() => loadPos());
    await settled(s);
    assert.equal(await page.textContent('#cart-lines tbody tr:nth-child(1) td.num'), subtotal, what);
    sameBoxes(before, await lineButtons(page), what);
  }
  assert.deepEqual(s.errors, []);
});

// A note with a line of a product and a free one (its code and name editable), a write-off and an
// invoice, each with one draft line.
const SEED = `DELETE FROM products; DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES
    (1, 'Milk', '3831001', 199, 20, 2, 'kos', 125);
  INSERT INTO customers(id, name, company, email, is_buyer, is_supplier) VALUES (1, 'Kupec', 'Kupec d.o.o.', 'kupec@example.si', 1, 0);
  INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status, update_prices) VALUES
    (1, '2026-0001', '2026-12-01', NULL, 'Dobava', 'Shop', 'draft', 0);
  INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES
    (1, 1, 1, '3831001', 'Milk', 'kos', 10, 1250, 30, 22, 163, 199),
    (1, 2, NULL, '', 'Free', 'kos', 4, 1000, 20, 8, 300, 324);
  INSERT INTO invoices(id, status, customer_id, issue_date) VALUES (1, 'draft', 1, '2026-12-01');
  INSERT INTO invoice_items(invoice_id, pos, product_id, code, name, qty, price, vat_rate) VALUES (1, 1, 1, '3831001', 'Milk', 1, 199, 22);
  INSERT INTO writeoff(id, number, date) VALUES (1, 'OD-0001', '2026-12-01');
  INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, qty, unit_cost) VALUES (1, 1, 1, '3831001', 'Milk', 1, 125);
  INSERT OR REPLACE INTO settings(key, value) VALUES ('currency_symbol', '€'), ('allow_negative_stock', '1');`;

// [screen, its list, the open button, the editor's line table, its editable fields]
const EDITORS = [
  ['goods', '.grn-list', '[data-act="grn-open"][data-id="1"]', '#grn-lines',
    ['tr[data-i="0"] [data-f="unit"]', 'tr[data-i="0"] [data-f="qty"]', 'tr[data-i="0"] [data-f="cost"]',
      'tr[data-i="0"] [data-f="pct"]', 'tr[data-i="0"] [data-f="meur"]', 'tr[data-i="0"] [data-f="net"]',
      'tr[data-i="0"] [data-f="gross"]', 'tr[data-i="1"] [data-f="code"]', 'tr[data-i="1"] [data-f="name"]']],
  ['writeoff', '.wo-list', '[data-act="wo-open"][data-id="1"]', '#wo-body', ['.wo-qty[data-i="0"]']],
  ['invoices', '.inv-tbl', '[data-act="inv-open"][data-id="1"]', '.inv-lines-tbl tbody',
    ['.inv-qty[data-i="0"]', '.inv-price[data-i="0"]']],
];

async function openEditor(page, [view, list, open, lines]) {
  await openScreen(page, view, list);
  await page.click(`${list} ${open}`);
  await page.waitForSelector(`${lines} input`);
  await quiet(page);
}

test('a press anywhere in an editable cell of a line puts the caret in its field', async (t) => {
  const dataDir = await seededDataFolder(t, 'kestrova-cells-', SEED);
  const { page, errors } = await backofficeSession(t, dataDir);
  for (const editor of EDITORS) {
    await openEditor(page, editor);
    for (const field of editor[4]) {
      const sel = `${editor[3]} ${field}`;
      const cell = await page.evaluate((q) => {
        const r = document.querySelector(q).closest('td').getBoundingClientRect();
        return { left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      }, sel);
      const mid = [(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2];
      const EDGES = [['left', cell.left + 1, mid[1]], ['right', cell.right - 2, mid[1]],
        ['top', mid[0], cell.top + 1], ['bottom', mid[0], cell.bottom - 2]];
      for (const [edge, x, y] of EDGES) {
        await page.evaluate(() => document.activeElement && document.activeElement.blur());
        await page.mouse.click(x, y);
        const at = await page.evaluate((q) => document.activeElement === document.querySelector(q), sel);
        assert.equal(at, true, `${editor[0]}: ${field}, ${edge} edge: the caret in the field`);
      }
    }
  }
  assert.deepEqual(errors, []);
});

// Each editor's fields and buttons of its lines, by selector.
const tableBoxes = (page, sel) => page.evaluate((q) => {
  const at = {};
  document.querySelectorAll(`${q} input, ${q} button, ${q} select`).forEach((el) => {
    const r = el.getBoundingClientRect();
    at[`${el.tagName}.${el.className} ${actionKey(el)}`] = [r.x, r.y, r.width, r.height];
  });
  return at;
}, sel);

test('the fields and buttons of a line stay as its amounts gain digits: notes, write-offs, invoices, sales', async (t) => {
  const dataDir = await seededDataFolder(t, 'kestrova-amounts-', SEED);
  const { page, errors, host } = await backofficeSession(t, dataDir);
  // [editor, the field typed into, what is typed: each makes an amount beside it longer]
  const TYPED = [
    [EDITORS[0], 'tr[data-i="0"] [data-f="qty"]', ['100', '10000', '1000000']],
    [EDITORS[1], '.wo-qty[data-i="0"]', ['100', '10000', '1000000']],
    [EDITORS[2], '.inv-qty[data-i="0"]', ['100', '10000', '1000000']],
  ];
  for (const [editor, field, texts] of TYPED) {
    await openEditor(page, editor);
    const table = editor[3].split(' ')[0];
    const before = await tableBoxes(page, table);
    for (const text of texts) {
      await page.fill(`${editor[3]} ${field}`, text);
      await quiet(page);
      sameBoxes(before, await tableBoxes(page, table), `${editor[0]}: ${text}`);
    }
  }

  // The sales history as a sale is confirmed and another's total is long: the outputs stay.
  for (let i = 0; i < 2; i++) {
    await host.invoke('cart_add', { product_id: 1 });
    assert.equal((await host.invoke('complete_sale', { method: 'Card / POS', tendered: '', output: 'pdf', email: null })).ok, true);
  }
  await openScreen(page, 'sales', '.sales-tbl [data-act="sale-pdf"]');
  await quiet(page);
  // The list as the backend answers it then, drawn again: a sale waiting for the tax authority
  // with its resend button, another sale's total long, then the first confirmed (its resend
  // button gone).
  const draw = (i, patch) => page.evaluate(([at, p]) => { Object.assign(S.sales[at], p); renderSales(); }, [i, patch]);
  await draw(0, { fiscal: { status: 'pending', error: '' } });
  const before = await tableBoxes(page, '.sales-tbl tbody');
  const DRAWN = [
    ['a long total', 1, { total: '€9,999,999.99' }],
    ['confirmed', 0, { fiscal: { status: 'ok', eor: 'e', zoi: 'z' } }],
  ];
  for (const [what, i, patch] of DRAWN) {
    await draw(i, patch);
    const now = await tableBoxes(page, '.sales-tbl tbody');
    const drawn = Object.fromEntries(Object.entries(before).filter(([key]) => key in now));
    sameBoxes(drawn, now, `sales history, ${what}`);
  }
  assert.deepEqual(errors, []);
});
