'use strict';
// The goods received screen in headless Chromium against the real backend: the pricing table's
// figures and typing rules, the price question, code entry, the list and editor, saving, posting
// and deleting, the PDF at the opener recorder and the e-mail at an SMTP server on loopback.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { hostProgram } = require('./lib/host');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');

const { eventually } = require('./lib/wait');
const { startSmtpPeer, receivedMail } = require('./lib/smtp');
const { holdFirstAnswer } = require('./lib/routes');
const { quiet } = require('./lib/quiet');
const { typeOver } = require('./lib/input');
const PEERS = path.resolve(__dirname, '../peers');


const q = (v) => (v === null ? 'NULL' : `'${String(v).replace(/'/g, "''")}'`);
const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES (${q(k)}, ${q(v)});`;

// Milk sells at 1.99 with VAT (22 %) and was last bought at 1.25; Bread at 2.20, bought at 1.50.
// Note 1 holds the line of the pricing examples; note 2 a line that names no product yet.
const SEED = `DELETE FROM products; DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES
    (1, 'Milk', '3831001', 199, 5, 2, 'kos', 125),
    (2, 'Bread', '3831002', 220, 0, 2, 'kos', 150);
  INSERT INTO customers(id, name, company, email, is_supplier) VALUES
    (7, 'Marko', 'Dobava d.o.o.', 'orders@dobava.si', 1),
    (8, 'Ana', '', 'ana@example.si', 0);
  INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status, update_prices) VALUES
    (1, '2026-0001', '2026-12-01', 7, 'Dobava d.o.o.', 'Shop', 'draft', 0),
    (2, '2026-0002', '2026-12-02', NULL, 'Old Supplier', 'Shop', 'draft', 0);
  INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES
    (1, 1, 1, '3831001', 'Milk', 'kos', 10, 1250, 30, 22, 163, 199),
    (2, 1, NULL, '', 'Unnamed <b>item</b>', 'kos', 4, 1000, 20, 8, 300, 324);
  ${setting('currency_symbol', '€')}`;

const dataFolder = (t, extra = '') => seededDataFolder(t, 'kestrova-goods-', SEED + extra);
const session = backofficeSession;
const gotoGoods = (page) => openScreen(page, 'goods', '.grn-list');

async function openNote(page, id) {
  await page.click(`.grn-list [data-act="grn-open"][data-id="${id}"]`);
  await page.waitForSelector('#grn-lines');
}

const row = (i) => `#grn-lines tr[data-i="${i}"]`;

// Columns 1 to 17 of line i as shown: an input's text, a choice's selected text, else the text.
const cells = (page, i) => page.$eval(row(i), (tr) => Array.from(tr.cells).slice(0, 17).map((td) => {
  const input = td.querySelector('input');
  if (input) return input.value;
  const sel = td.querySelector('select');
  if (sel) return sel.options[sel.selectedIndex].text;
  return td.textContent;
}));
const totals = (page) => page.$$eval('#grn-totals [data-sum]', (els) => els.map((e) => e.textContent));
const field = (i, f) => `${row(i)} [data-f="${f}"]`;

// Selects the cell's text and types over it key by key, as a user does.
const typeInto = (page, i, f, text) => typeOver(page, field(i, f), text);

const line0 = (page) => page.evaluate(() => S.grn.doc.lines[0]);

test('the pricing table: figures, typing in each cell, saved margins, in English and Slovenian', async (t) => {
  const dataDir = await dataFolder(t);
  const { page, host, errors } = await session(t, dataDir);
  await gotoGoods(page);
  await openNote(page, 1);
  const base = await line0(page);
  assert.deepEqual(base, {
    product_id: 1, code: '3831001', name: 'Milk', unit: 'kos', qty: 10, value: 1250, margin_pct: 30, vat_rate: 22,
  });
  assert.deepEqual(await page.$$eval('.grn-tbl thead th', (ths) => ths.map((th) => th.className)),
    [...Array(6).fill('g1'), ...Array(7).fill('g2'), ...Array(4).fill('g3'), '']);

  const head = ['1.', '3831001', 'Milk', 'kos'];
  const cases = [
    { name: 'as stored', steps: [], qty: '10',
      shown: ['1.25', '12.50', '30.00', '0.38', '1.63', '22%', '0.36', '1.99', '3.75', '16.30', '3.60', '19.90'],
      sums: ['€12.50', '€3.75', '€16.30', '€3.60', '€19.90'], line: { margin_pct: 30 } },
    { name: 'sale price incl. VAT 2.00', steps: [['gross', '2.00']], qty: '10',
      shown: ['1.25', '12.50', '31.15', '0.39', '1.64', '22%', '0.36', '2.00', '3.89', '16.40', '3.60', '20.00'],
      sums: ['€12.50', '€3.89', '€16.40', '€3.60', '€20.00'], line: { margin_pct: 31.147540983606568 } },
    { name: 'purchase price with VAT-inclusive prices', steps: [['cost', '1.25']], qty: '10',
      shown: ['1.25', '12.50', '30.49', '0.38', '1.63', '22%', '0.36', '1.99', '3.81', '16.30', '3.60', '19.90'],
      sums: ['€12.50', '€3.81', '€16.30', '€3.60', '€19.90'], line: { margin_pct: 30.491803278688543, _cost: 1.25 } },
    { name: 'quantity 12', steps: [['qty', '12']], qty: '12',
      shown: ['1.25', '15.00', '30.00', '0.38', '1.63', '22%', '0.36', '1.99', '4.50', '19.56', '4.32', '23.88'],
      sums: ['€15.00', '€4.50', '€19.56', '€4.32', '€23.88'], line: { qty: 12, value: 1500 } },
    { name: 'quantity cleared', steps: [['qty', '']], qty: '',
      shown: ['0.00', '0.00', '30.00', '0.00', '0.00', '22%', '0.00', '0.00', '0.00', '0.00', '0.00', '0.00'],
      sums: ['€0.00', '€0.00', '€0.00', '€0.00', '€0.00'], line: { qty: 0, value: 0, _cost: 1.25 } },
    { name: 'quantity cleared, then 12 again', steps: [['qty', ''], ['qty', '12']], qty: '12',
      shown: ['1.25', '15.00', '30.00', '0.38', '1.63', '22%', '0.36', '1.99', '4.50', '19.56', '4.32', '23.88'],
      sums: ['€15.00', '€4.50', '€19.56', '€4.32', '€23.88'], line: { qty: 12, value: 1500, _cost: 1.25 } },
    { name: 'quantity 2.5', steps: [['qty', '2.5']], qty: '2.5',
      shown: ['1.25', '3.75', '30.00', '0.38', '1.63', '22%', '0.36', '1.99', '1.13', '4.89', '1.08', '5.97'],
      sums: ['€3.75', '€1.13', '€4.89', '€1.08', '€5.97'], line: { qty: 3, value: 375 } },
    { name: 'margin % 40', steps: [['pct', '40']], qty: '10',
      shown: ['1.25', '12.50', '40', '0.50', '1.75', '22%', '0.39', '2.14', '5.00', '17.50', '3.90', '21.40'],
      sums: ['€12.50', '€5.00', '€17.50', '€3.90', '€21.40'], line: { margin_pct: 40 } },
    { name: 'margin EUR 0.5', steps: [['meur', '0.5']], qty: '10',
      shown: ['1.25', '12.50', '40.00', '0.5', '1.75', '22%', '0.39', '2.14', '5.00', '17.50', '3.90', '21.40'],
      sums: ['€12.50', '€5.00', '€17.50', '€3.90', '€21.40'], line: { margin_pct: 40 } },
    { name: 'sale price excl. VAT 1.75', steps: [['net', '1.75']], qty: '10',
      shown: ['1.25', '12.50', '40.00', '0.50', '1.75', '22%', '0.39', '2.14', '5.00', '17.50', '3.90', '21.40'],
      sums: ['€12.50', '€5.00', '€17.50', '€3.90', '€21.40'], line: { margin_pct: 39.99999999999999 } },
    { name: 'text that is no number', steps: [['gross', 'x']], qty: '10',
      shown: ['1.25', '12.50', '30.00', '0.38', '1.63', '22%', '0.36', 'x', '3.75', '16.30', '3.60', '19.90'],
      sums: ['€12.50', '€3.75', '€16.30', '€3.60', '€19.90'], line: { margin_pct: 30 } },
  ];
  for (const c of cases) {
    await page.evaluate((l) => { S.grn.doc.lines = [{ ...l }]; renderGrn(); closeModal(); }, base);
    // The row element is marked: a re-render would replace it and lose the mark.
    await page.$eval(row(0), (tr) => { tr.dataset.mark = 'kept'; });
    for (const [f, text] of c.steps) await typeInto(page, 0, f, text);
    const last = c.steps.length ? c.steps[c.steps.length - 1] : null;
    if (last) {
      const focus = await page.evaluate(() => {
        const el = document.activeElement;
        return [el.dataset.f, el.value, el.selectionStart, el.closest('tr').dataset.mark];
      });
      assert.deepEqual(focus, [last[0], last[1], last[1].length, 'kept'], `${c.name}: the typed cell keeps text and caret`);
    }
    assert.deepEqual(await cells(page, 0), [...head, c.qty, ...c.shown], c.name);
    assert.deepEqual(await totals(page), c.sums, c.name);
    assert.deepEqual(await line0(page), { ...base, ...c.line }, c.name);
  }

  // Committing a purchase price asks nothing; neither does the VAT choice, which keeps the net price.
  await page.evaluate((l) => { S.grn.doc.lines = [{ ...l }]; renderGrn(); closeModal(); }, base);
  await typeInto(page, 0, 'cost', '1.25');
  await page.keyboard.press('Tab');
  await page.selectOption(field(0, 'rate'), '9.5');
  assert.equal(await page.evaluate(() => modalOpen()), false);
  assert.deepEqual((await cells(page, 0)).slice(5),
    ['1.25', '12.50', '30.49', '0.38', '1.63', '9.5%', '0.15', '1.78', '3.81', '16.30', '1.50', '17.80']);
  assert.equal((await line0(page)).vat_rate, 9.5);

  // 2.00 into column 13, then Save: the backend stores the page's margin.
  await page.evaluate((l) => { S.grn.doc.lines = [{ ...l }]; renderGrn(); closeModal(); }, base);
  await typeInto(page, 0, 'gross', '2.00');
  await page.keyboard.press('Tab');
  await page.waitForSelector('[data-act="grn-price-keep"]');
  await page.click('[data-act="grn-price-keep"]');
  await page.click('[data-act="grn-save"]');
  await page.waitForSelector('.toast >> text=Saved');
  let stored = await host.invoke('grn_get', { id: 1 });
  assert.equal(stored.lines[0].margin_pct, 31.147540983606568);
  assert.equal(await page.evaluate(() => S.grn.doc.lines[0]._cost), undefined, 'the editor holds the saved note');
  assert.equal(sql(dataDir, 'SELECT sale_net, sale_gross FROM grn_items WHERE grn_id = 1'), '164|200');
  assert.equal(sql(dataDir, 'SELECT price FROM products WHERE id = 1'), '199');

  // In Slovenian the decimal mark is the comma.
  await host.invoke('set_language', { code: 'sl' });
  await page.evaluate(async () => { await bootI18n(); await go('goods'); });
  await page.waitForSelector('.grn-list');
  await openNote(page, 1);
  await page.evaluate((l) => { S.grn.doc.lines = [{ ...l }]; renderGrn(); closeModal(); }, base);
  await typeInto(page, 0, 'gross', '2,00');
  assert.deepEqual((await cells(page, 0)).slice(5),
    ['1,25', '12,50', '31,15', '0,39', '1,64', '22%', '0,36', '2,00', '3,89', '16,40', '3,60', '20,00']);
  assert.equal((await line0(page)).margin_pct, 31.147540983606568);
  await page.focus('#grn-number');
  await page.waitForSelector('[data-act="grn-price-keep"]');
  await page.click('[data-act="grn-price-keep"]');
  // The stored margin is already the English one: the save's own answer, taken by the editor, is
  // what says it is done (typing before it lands would be drawn over).
  await page.evaluate(() => { window.unsaved = S.grn.doc; });
  await page.click('[data-act="grn-save"]');
  await eventually(() => page.evaluate(() => S.grn.doc !== window.unsaved && !S.grn.saving), 'the Slovenian save');
  stored = await host.invoke('grn_get', { id: 1 });
  assert.equal(stored.lines[0].margin_pct, 31.147540983606568);

  // Figures that outgrow their boxes widen them, in the table and in the totals bar.
  await typeInto(page, 0, 'qty', '100000');
  assert.deepEqual((await cells(page, 0)).slice(13), ['38.934,43', '164.000,00', '36.000,00', '200.000,00']);
  assert.deepEqual(await page.$$eval('#grn-lines [data-c], #grn-totals [data-sum]', (els) =>
    els.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent)), []);
  assert.deepEqual(errors, []);
});

test('the price question, code entry and the VAT choice of a line without a class', async (t) => {
  const dataDir = await dataFolder(t);
  const { page, errors } = await session(t, dataDir);
  await gotoGoods(page);
  await openNote(page, 1);
  // Every dialog the page opens, counted.
  await page.evaluate(() => {
    window.asked = 0;
    const open = openModal;
    openModal = (...a) => { window.asked += 1; return open(...a); };
  });
  const price = () => sql(dataDir, 'SELECT price FROM products WHERE id = 1');
  const askText = 'Sale price of "Milk" changed: €1.99 → €2.10. Update the item price?';

  // Each price column in turn, left, or committed with Enter and then left: asked once; "Leave as is".
  for (const [f, text, keys] of [['pct', '37.7', ['Tab']], ['meur', '0.4712', ['Enter', 'Tab']],
    ['net', '1.7201', ['Enter', 'Tab']], ['gross', '2.1', ['Enter', 'Tab']]]) {
    await page.evaluate(() => { window.asked = 0; });
    await typeInto(page, 0, f, text);
    for (const key of keys) await page.keyboard.press(key);
    await page.waitForSelector('.grn-ask');
    assert.equal(await page.textContent('.grn-ask p'), askText, f);
    if (keys.length === 1) assert.equal(await page.evaluate(() => document.activeElement.dataset.act), 'grn-price-update');
    assert.deepEqual(await page.evaluate(() => S.grn.ask), { i: 0, id: 1, name: 'Milk', old: 199, price: 210 });
    await page.click('[data-act="grn-price-keep"]');
    assert.equal(await page.evaluate(() => [window.asked, modalOpen(), S.grn.ask]).then(JSON.stringify), '[1,false,null]', f);
    assert.equal(price(), '199');
  }

  // Not while another dialog is open.
  await page.evaluate(() => openModal('<p id="other">other</p>'));
  await page.evaluate(() => {
    const el = document.querySelector('#grn-lines tr[data-i="0"] [data-f="gross"]');
    el.value = '2.30';
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
  });
  assert.ok(await page.$('#other'));
  assert.equal(await page.evaluate(() => S.grn.ask), null);
  await page.evaluate(() => closeModal());

  // "Update item price" writes the price and remembers it: the same price asks no more.
  await typeInto(page, 0, 'gross', '2.10');
  await page.keyboard.press('Tab');
  await page.waitForSelector('.grn-ask');
  await page.click('[data-act="grn-price-update"]');
  await eventually(async () => !(await page.evaluate(() => modalOpen())), 'the dialog closed');
  assert.equal(price(), '210');
  await page.waitForSelector('text=Sale price of "Milk" updated to €2.10');
  assert.equal(await page.evaluate(() => S.grn.prices[1]), 210);
  assert.deepEqual(await line0(page).then((l) => [l.qty, l.value]), [10, 1250], 'the line itself is unchanged');
  await page.evaluate(() => { window.asked = 0; });
  await typeInto(page, 0, 'pct', '37.7');
  await page.keyboard.press('Tab');
  await quiet(page);
  assert.equal(await page.evaluate(() => window.asked), 0);

  // Note 2: a line without a product asks nothing; its rate (8 %) matches no class.
  await page.click('[data-act="grn-back"]');
  await openNote(page, 2);
  assert.deepEqual(await page.$$eval(`${field(0, 'rate')} option`, (os) => os.map((o) => [o.text, o.selected])),
    [['22%', false], ['9.5%', false], ['5%', false], ['0%', false], ['8%', true]]);
  assert.equal(await page.inputValue(field(0, 'name')), 'Unnamed <b>item</b>');
  await page.evaluate(() => { window.asked = 0; });
  await typeInto(page, 0, 'gross', '9.99');
  await page.keyboard.press('Tab');
  await quiet(page);
  assert.equal(await page.evaluate(() => window.asked), 0);

  // A code that no product has: the toast, the line as it was.
  const before = await line0(page);
  await typeInto(page, 0, 'code', ' 999 ');
  await page.keyboard.press('Tab');
  await page.waitForSelector('.toast.bad >> text=Unknown code 999 – only existing items can be received');
  assert.deepEqual(await line0(page), { ...before, code: ' 999 ' });

  // A known code: the product's line, with this line's quantity and the value scaled to it.
  await typeInto(page, 0, 'code', '3831002');
  await page.keyboard.press('Tab');
  await page.waitForFunction(() => S.grn.doc.lines[0].product_id === 2);
  const l = await line0(page);
  assert.deepEqual([l.code, l.name, l.qty, l.value, l.vat_rate], ['3831002', 'Bread', 4, 600, 22]);
  assert.equal(await page.evaluate(() => [document.activeElement.dataset.f, document.activeElement.dataset.i].join()), 'qty,0');
  assert.equal(await page.$(field(0, 'code')), null, 'the code is the product\'s now');
  assert.equal(await page.$(field(0, 'name')), null);
  assert.equal(await page.$eval(`${row(0)} td:nth-child(3)`, (td) => td.textContent), 'Bread');
  assert.deepEqual(errors, []);
});

test('list and editor: new note, search, save, refused save, delete, post, read-only, stock', async (t) => {
  const dataDir = await dataFolder(t);
  const { page, host, errors } = await session(t, dataDir);
  await gotoGoods(page);
  assert.deepEqual(await page.$$eval('.grn-list tbody tr', (trs) => trs.map((tr) =>
    Array.from(tr.cells).slice(0, 7).map((td) => td.textContent))), [
    ['2026-0002', '2026-12-02', 'Old Supplier', '', '€10.00', '€12.96', 'Draft'],
    ['2026-0001', '2026-12-01', 'Dobava d.o.o.', '', '€12.50', '€19.90', 'Draft'],
  ]);

  // A stored supplier name without an id shows as its own, selected entry.
  await openNote(page, 2);
  assert.deepEqual(await page.$$eval('#grn-supplier option', (os) => os.map((o) => [o.value, o.text, o.selected])),
    [['', '–', false], ['7', 'Dobava d.o.o.', false], ['', 'Old Supplier', true]]);
  await page.click('[data-act="grn-back"]');

  // A new note: no Delete until saved.
  await page.click('[data-act="grn-new"]');
  await page.waitForSelector('#grn-q');
  assert.equal(await page.$('[data-act="grn-delete"]'), null);
  const number = await page.inputValue('#grn-number');
  assert.match(number, /^\d{4}-\d{4}$/);
  await page.selectOption('#grn-supplier', '7');
  await page.fill('#grn-dn', 'DN-55');

  // Suggestions after the pause; Enter with no match; a held-down Enter adds one line.
  await page.fill('#grn-q', 'bre');
  await page.waitForSelector('#grn-sugg [data-act="grn-add"]');
  assert.deepEqual(await page.$$eval('#grn-sugg button', (bs) => bs.map((b) => b.textContent)), ['Bread · 3831002']);
  // An answer that comes late, for a text typed over since, does not replace the suggestions.
  const late = await holdFirstAnswer(page, (call) => call.cmd === 'products_admin' && call.args.filter === 'mil');
  await page.fill('#grn-q', 'mil');
  await eventually(() => late.asked(), 'the suggestions for "mil" asked for');
  await page.fill('#grn-q', 'nothing like it');
  await page.waitForFunction(() => document.querySelectorAll('#grn-sugg button').length === 0);
  await late.release();
  await quiet(page);
  assert.equal(await page.$$eval('#grn-sugg button', (bs) => bs.length), 0);
  await page.unroute('**/invoke');
  await page.press('#grn-q', 'Enter');
  await page.waitForSelector('.toast.bad >> text=No item found – only existing items can be received');
  await page.fill('#grn-q', 'milk');
  await page.focus('#grn-q');
  for (let k = 0; k < 4; k++) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.waitForSelector(row(0));
  await quiet(page);
  assert.equal(await page.evaluate(() => S.grn.doc.lines.length), 1);
  assert.equal(await page.inputValue('#grn-q'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'grn-q');
  // The same product again is a second line; a suggestion click adds too.
  await page.fill('#grn-q', 'milk');
  await page.press('#grn-q', 'Enter');
  await page.waitForSelector(row(1));
  await page.fill('#grn-q', 'bre');
  await page.click('#grn-sugg [data-act="grn-add"]');
  await page.waitForSelector(row(2));
  assert.deepEqual(await page.evaluate(() => S.grn.doc.lines.map((l) => [l.product_id, l.qty, l.value])),
    [[1, 1, 125], [1, 1, 125], [2, 1, 150]]);
  await page.click(`${row(2)} [data-act="grn-del-line"]`);
  assert.equal(await page.evaluate(() => S.grn.doc.lines.length), 2);
  await typeInto(page, 0, 'qty', '6');

  // A refused save: the backend's text, the note as it was.
  await page.fill('#grn-date', '2026-02-30');
  await page.click('[data-act="grn-save"]');
  await page.waitForSelector('.grn-err');
  assert.equal(await page.textContent('.grn-err'), 'Date must be in the format YYYY-MM-DD');
  assert.equal(await page.inputValue('#grn-date'), '2026-02-30');
  assert.equal(await page.inputValue('#grn-dn'), 'DN-55');
  assert.equal(await page.inputValue(field(0, 'qty')), '6');
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM grn'), '2');

  await page.fill('#grn-date', '2026-12-10');
  await page.click('[data-act="grn-save"]');
  await page.waitForSelector('[data-act="grn-delete"]');
  assert.equal(await page.$('.grn-err'), null);
  const id = await page.evaluate(() => S.grn.doc.header.id);
  assert.ok(id > 2);
  assert.equal(sql(dataDir, `SELECT supplier_name || '|' || delivery_note || '|' || date FROM grn WHERE id = ${id}`),
    'Dobava d.o.o.|DN-55|2026-12-10');

  // Delete asks first; Cancel keeps it.
  await page.click('[data-act="grn-delete"]');
  assert.equal(await page.textContent('.grn-confirm .danger'), 'Delete this draft?');
  await page.click('[data-act="grn-confirm-cancel"]');
  assert.equal(await page.$('.grn-confirm'), null);

  // Post: the confirmation row, then read-only; the stock shows on the products screen.
  await page.click('[data-act="grn-post-ask"]');
  assert.equal(await page.textContent('.grn-confirm .danger'),
    'Post this note? Stock will be increased and it can no longer be edited.');
  await page.click('[data-act="grn-post"]');
  await page.waitForSelector('.grn-tbl.posted');
  assert.equal(await page.$('#grn-q'), null);
  for (const act of ['grn-save', 'grn-post-ask', 'grn-delete', 'grn-del-line']) {
    assert.equal(await page.$(`[data-act="${act}"]`), null, act);
  }
  assert.ok(await page.$('[data-act="grn-pdf"]'));
  assert.ok(await page.$('[data-act="grn-mail"]'));
  assert.deepEqual(await page.$$eval('.grn-editor input, .grn-editor select', (els) =>
    els.filter((e) => !e.disabled).map((e) => e.id || e.dataset.f)), []);
  assert.equal(await page.$$eval('#grn-lines select', (s) => s.length), 0);
  assert.equal(sql(dataDir, 'SELECT stock FROM products WHERE id = 1'), '12');
  await page.click('#side [data-view="products"]');
  await page.waitForSelector('#ptable tr[data-id="1"]');
  assert.match(await page.textContent('#ptable tr[data-id="1"] td:nth-child(6)'), /^12\b/);
  await gotoGoods(page);
  assert.equal(await page.textContent(`.grn-list tr[data-id="${id}"] td:nth-child(7)`), 'Posted');

  // A delete the backend refuses keeps the confirmation row, the error under it.
  await openNote(page, 2);
  await page.click('[data-act="grn-delete"]');
  const doc2 = await host.invoke('grn_get', { id: 2 });
  doc2.lines[0].product_id = 2;
  await host.invoke('grn_post', { doc: doc2 });
  await page.click('[data-act="grn-delete-yes"]');
  await page.waitForSelector('.grn-err');
  assert.equal(await page.textContent('.grn-err'), 'Only drafts can be deleted');
  assert.ok(await page.$('.grn-confirm [data-act="grn-delete-yes"]'));

  // A successful delete returns to the list.
  await page.click('[data-act="grn-back"]');
  await openNote(page, 1);
  await page.click('[data-act="grn-delete"]');
  await page.click('[data-act="grn-delete-yes"]');
  await page.waitForSelector('.grn-list');
  assert.equal(await page.$('.grn-list tr[data-id="1"]'), null);
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM grn WHERE id = 1'), '0');
  assert.deepEqual(errors, []);
});

test('PDF at the opener, e-mail through SMTP, the folder button', async (t) => {
  const { port: smtpPort, mailDir } = await startSmtpPeer(t, 'kestrova-grn-smtp-');
  const dataDir = await dataFolder(t, setting('mail_mode', 'smtp') + setting('smtp_host', '127.0.0.1') +
    setting('smtp_port', smtpPort) + setting('smtp_scheme', 'none') + setting('smtp_from_address', 'shop@example.si'));
  const { page, host, errors } = await session(t, dataDir);
  await gotoGoods(page);

  await page.click('[data-act="folder"][data-which="grn"]');
  await eventually(async () => (await host.opened()).includes(path.join(dataDir, 'grn')), 'the grn folder');

  await openNote(page, 1);
  // The PDF is of the note as it stands, unsaved edits included.
  await page.fill('#grn-dn', 'DN-77');
  await page.click('[data-act="grn-pdf"]');
  const pdf = await eventually(async () => (await host.opened()).find((p) => p.endsWith('.pdf')), 'the PDF opened');
  assert.equal(path.dirname(pdf), path.join(dataDir, 'grn'));
  assert.match(execFileSync('pdftotext', [pdf, '-'], { encoding: 'utf8' }), /DN-77/);

  // E-mail: the supplier's address first; a refused address stays in the dialog.
  await page.click('[data-act="grn-mail"]');
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.inputValue('#doc-mail-to'), 'orders@dobava.si');
  assert.equal(await page.textContent('.mail-title b'), 'GOODS RECEIVED NOTE No. 2026-0001');
  await page.fill('#doc-mail-to', 'nobody');
  await page.click('.mail-send');
  await page.waitForSelector('.mail-err');
  assert.equal(await page.inputValue('#doc-mail-to'), 'nobody');
  await page.fill('#doc-mail-to', ' buyer@example.si ');
  await page.click('.mail-send');
  await eventually(async () => !(await page.evaluate(() => modalOpen())), 'the dialog closed');
  const meta = await receivedMail(mailDir, 1);
  assert.deepEqual(meta.rcpt_tos, ['buyer@example.si']);
  const mail = JSON.parse(execFileSync('/usr/bin/python3', [path.join(PEERS, 'check_mail.py'), path.join(mailDir, '1.eml')],
    { encoding: 'utf8' }));
  assert.deepEqual(mail.defects, []);
  assert.ok(mail.parts.some((p) => /\.pdf$/.test(p.filename || '')), JSON.stringify(mail.parts.map((p) => p.filename)));
  // The next note's dialog offers the address last sent to.
  await page.click('[data-act="grn-back"]');
  await openNote(page, 2);
  await page.click('[data-act="grn-mail"]');
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.inputValue('#doc-mail-to'), 'buyer@example.si');
  assert.deepEqual(errors, []);
});

test('a 40-line note: the heading row stays in view, light and dark', async (t) => {
  const lines = Array.from({ length: 40 }, (_, k) =>
    `(3, ${k + 1}, ${k % 2 ? 1 : 2}, '${k % 2 ? '3831001' : '3831002'}', '${k % 2 ? 'Milk' : 'Bread'}', 'kos', ${k + 1}, ${(k + 1) * 137}, ${20 + k}, 22, 0, 0)`);
  const dataDir = await dataFolder(t,
    `INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status) VALUES (3, '2026-0003', '2026-12-03', 7, 'Dobava d.o.o.', 'Shop', 'draft');
     INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES ${lines.join(', ')};`);
  const { page, errors } = await session(t, dataDir);
  await page.setViewportSize({ width: 1600, height: 900 });
  await gotoGoods(page);
  await openNote(page, 3);
  assert.equal(await page.$$eval('#grn-lines tr', (trs) => trs.length), 40);
  await page.$eval('.grn-scroll', (el) => { el.scrollTop = 400; });
  // The heading row sits at the top of the scrolled box, over the lines.
  const [boxTop, headTop] = await page.evaluate(() => [
    document.querySelector('.grn-scroll').getBoundingClientRect().top,
    document.querySelector('.grn-tbl thead th').getBoundingClientRect().top,
  ]);
  assert.ok(Math.abs(headTop - boxTop) <= 2, `${headTop} vs ${boxTop}`);
  const dir = path.resolve(path.dirname(hostProgram()), '../../test-artifacts/goods');
  await fsp.mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, 'grn-40-light.png') });
  await page.evaluate(() => applyTheme('dark'));
  await page.screenshot({ path: path.join(dir, 'grn-40-dark.png') });
  assert.deepEqual(errors, []);
});
