'use strict';
// The products screen in headless Chromium against the real backend: sorting and filtering the
// list, the product dialog with a refused save, the category editor and the stock recalculation.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');
const { startSession } = require('./lib/session');

const sql = (dataDir, text) =>
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), text], { encoding: 'utf8' }).trim();

// A data folder whose database a first run made, then seeded with `seed` while no host runs.
async function seededDataDir(t, seed) {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-products-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  await (await startHost({ dataDir })).stop();
  sql(dataDir, seed);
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

async function openProducts(page) {
  await page.waitForSelector('body[data-ready="1"]');
  await page.click('#side .nav[data-view="products"]');
  await page.waitForSelector('#ptable table');
}

const names = (page) => page.$$eval('#ptable tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
const count = (page) => page.textContent('#ptable .pcount');
const heads = (page) => page.$$eval('#ptable th.psort', (ths) => ths.map((th) => th.textContent));

const SORT_SEED = `DELETE FROM products;
  INSERT INTO categories(id, name, color, sort) VALUES
    (1, 'Zelenjava', '#c8e6c9', 0), (2, 'čaj', '#ffd6a5', 1), (3, 'Adut', '#9bf6ff', 2);
  INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id, category_id, unit) VALUES
    (1, 'banana', '10', 150, 5, 20, NULL, 1, 'kg'),
    (2, 'Apple', '2', 150, 30, 20, 1, NULL, 'kos'),
    (3, 'Čebula', 'c-1', 99, 12, 20, 3, 2, 'kos'),
    (4, 'apple 10', 'B', 1000, 0, 0, NULL, 3, 'kos'),
    (5, 'apple 9', 'a', 150, 7, 3, 2, 1, 'kos'),
    (6, 'Dinja', '3', 5, 2, 20, NULL, NULL, 'kos');
  INSERT OR REPLACE INTO settings(key, value) VALUES ('default_vat_class', '2');`;

test('the list sorts by every column with one collator, ties by name, and filters by category', async (t) => {
  const dataDir = await seededDataDir(t, SORT_SEED);
  const s = await startSession(t, { host: { dataDir } });
  const { page } = s;
  await openProducts(page);

  // Name: case and accents ignored, digit runs as numbers.
  assert.deepEqual(await names(page), ['Apple', 'apple 9', 'apple 10', 'banana', 'Čebula', 'Dinja']);
  assert.deepEqual(await heads(page), ['Name ▲', 'Category', 'Code (barcode)', 'Price', 'VAT', 'Stock']);
  assert.equal(await count(page), '6 products · Stock: 56');

  // [heading, order after the first click (ascending), order after the second (descending)]
  const cases = [
    // "Adut" < "čaj" < "Zelenjava" by letters, not by code points; no category last, then first.
    ['Category', ['apple 10', 'Čebula', 'apple 9', 'banana', 'Apple', 'Dinja'],
      ['Dinja', 'Apple', 'banana', 'apple 9', 'Čebula', 'apple 10']],
    // "2" < "3" < "10" < "a" < "B" < "c-1".
    ['Code (barcode)', ['Apple', 'Dinja', 'banana', 'apple 9', 'apple 10', 'Čebula'],
      ['Čebula', 'apple 10', 'apple 9', 'banana', 'Dinja', 'Apple']],
    // Three at 1.50: by name, and the names turn round with the order.
    ['Price', ['Dinja', 'Čebula', 'Apple', 'apple 9', 'banana', 'apple 10'],
      ['apple 10', 'banana', 'apple 9', 'Apple', 'Čebula', 'Dinja']],
    // As numbers: 5 < 9.5 < 22 (as text "22" would come first).
    ['VAT', ['Čebula', 'apple 9', 'apple 10', 'banana', 'Dinja', 'Apple'],
      ['Apple', 'Dinja', 'banana', 'apple 10', 'apple 9', 'Čebula']],
    ['Stock', ['apple 10', 'Dinja', 'banana', 'apple 9', 'Čebula', 'Apple'],
      ['Apple', 'Čebula', 'apple 9', 'banana', 'Dinja', 'apple 10']],
  ];
  for (const [label, up, down] of cases) {
    await page.click(`#ptable th.psort:text-is("${label}")`);
    assert.deepEqual(await names(page), up, `${label} ascending`);
    assert.ok((await heads(page)).includes(`${label} ▲`), `${label} ▲`);
    await page.click(`#ptable th.psort:text-is("${label} ▲")`);
    assert.deepEqual(await names(page), down, `${label} descending`);
    assert.deepEqual((await heads(page)).filter((h) => /[▲▼]/.test(h)), [`${label} ▼`]);
  }

  // The row's cells: the category's swatch or a muted dash, the default rate muted, the stock
  // red below its level (amber included) and green at or above it.
  const cells = await page.$$eval('#ptable tbody tr', (trs) => Object.fromEntries(trs.map((tr) => {
    const sw = tr.cells[1].querySelector('.swatch');
    return [tr.cells[0].textContent, {
      cat: tr.cells[1].textContent, swatch: sw ? getComputedStyle(sw).backgroundColor : null,
      code: tr.cells[2].textContent, price: tr.cells[3].textContent,
      vat: tr.cells[4].textContent, vatMuted: tr.cells[4].classList.contains('muted'),
      stock: tr.cells[5].textContent, stockCls: tr.cells[5].querySelector('b').className,
    }];
  })));
  assert.deepEqual(cells['banana'], { cat: 'Zelenjava', swatch: 'rgb(200, 230, 201)', code: '10', price: '₦1.50',
    vat: '9.5%', vatMuted: true, stock: '5 kg', stockCls: 'danger' });
  assert.deepEqual(cells['Čebula'], { cat: 'čaj', swatch: 'rgb(255, 214, 165)', code: 'c-1', price: '₦0.99',
    vat: '5%', vatMuted: false, stock: '12 kos', stockCls: 'danger' });
  assert.deepEqual(cells['apple 9'], { cat: 'Zelenjava', swatch: 'rgb(200, 230, 201)', code: 'a', price: '₦1.50',
    vat: '9.5%', vatMuted: false, stock: '7 kos', stockCls: 'ok' });
  assert.deepEqual([cells['Apple'].cat, cells['Apple'].swatch, cells['Apple'].stockCls], ['–', null, 'ok']);
  assert.equal(await page.$$eval('#ptable [data-act="product-edit"] svg.ic', (e) => e.length), 6, 'Edit carries its icon');

  // The category choice: "No category", then one category; the count and the stock sum follow.
  const options = await page.$$eval('#pcat option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [['', 'All categories'], ['none', 'No category'],
    ['1', '■ Zelenjava'], ['2', '■ čaj'], ['3', '■ Adut']]);
  await page.click('#ptable th.psort:text-is("Name")');
  await page.selectOption('#pcat', 'none');
  assert.deepEqual(await names(page), ['Apple', 'Dinja']);
  assert.equal(await count(page), '2 products · Stock: 32');
  await page.selectOption('#pcat', '1');
  assert.deepEqual(await names(page), ['apple 9', 'banana']);
  assert.equal(await count(page), '2 products · Stock: 12');

  // Sort and category survive leaving the view; the text filter too, and it reloads the list.
  await page.click('#side .nav[data-view="customers"]');
  await openProducts(page);
  assert.equal(await page.inputValue('#pcat'), '1');
  assert.deepEqual(await names(page), ['apple 9', 'banana']);
  await page.selectOption('#pcat', '');
  await page.fill('#pfilter', 'APP');
  await page.waitForFunction(() => document.querySelectorAll('#ptable tbody tr').length === 3);
  assert.deepEqual(await names(page), ['Apple', 'apple 9', 'apple 10']);
  assert.deepEqual(s.errors, []);
});

test('product dialog: a new product, a refused save keeps the typed values, edit and delete', async (t) => {
  // The sample products are retired rather than deleted: an empty table is seeded again.
  const dataDir = await seededDataDir(t, `UPDATE products SET active = 0, barcode = NULL;
    INSERT INTO categories(id, name, color, sort) VALUES (4, 'Drinks', '#a0c4ff', 0);
    INSERT OR REPLACE INTO settings(key, value) VALUES ('default_vat_class', '2');`);
  const s = await startSession(t, { host: { dataDir } });
  const { page } = s;
  const calls = recordCalls(page);
  await openProducts(page);
  assert.equal(await count(page), '0 products · Stock: 0');

  await page.click('[data-act="product-new"]');
  await page.waitForSelector('.pdlg');
  assert.equal(await page.textContent('.pdlg h2'), 'New product');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'pd-name');
  assert.deepEqual(await page.$$eval('#pd-vat option', (os) => os.map((o) => [o.value, o.textContent])), [
    ['', 'Default (Reduced 9.5%)'], ['1', 'Standard 22%'], ['2', 'Reduced 9.5%'], ['3', 'Special 5%'], ['4', 'Exempt 0%']]);
  assert.deepEqual([await page.inputValue('#pd-unit'), await page.inputValue('#pd-low'), await page.inputValue('#pd-vat')],
    ['kos', '20', '']);
  assert.equal(await page.$('.pdlg [data-act="product-delete"]'), null);

  // Refused: the dialog comes back with what was typed and the backend's own text.
  await page.fill('#pd-name', 'Green tea');
  await page.fill('#pd-barcode', 'GT-1');
  await page.fill('#pd-price', '2,5x');
  await page.selectOption('#pd-vat', '3');
  await page.selectOption('#pd-cat', '4');
  await page.fill('#pd-unit', 'pak');
  await page.fill('#pd-low', '7');
  await page.click('[data-act="product-save"]');
  await page.waitForSelector('.pdlg .err');
  assert.equal(await page.textContent('.pdlg .err'), 'Price, stock and low-stock must be valid numbers');
  const typed = async () => Promise.all(['#pd-name', '#pd-barcode', '#pd-price', '#pd-vat', '#pd-cat', '#pd-unit', '#pd-low']
    .map((sel) => page.inputValue(sel)));
  assert.deepEqual(await typed(), ['Green tea', 'GT-1', '2,5x', '3', '4', 'pak', '7']);
  assert.deepEqual(calls.filter((c) => c.cmd === 'product_save').map((c) => c.args.product), [{
    id: 0, name: 'Green tea', barcode: 'GT-1', price: '2,5x', low_stock: '7', unit: 'pak', vat_class_id: 3, category_id: 4,
  }]);

  await page.fill('#pd-price', '2,50');
  await page.click('[data-act="product-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  await page.waitForFunction(() => document.querySelectorAll('#ptable tbody tr').length === 1);
  assert.deepEqual(await names(page), ['Green tea']);
  assert.equal(sql(dataDir, "SELECT price || '|' || low_stock || '|' || unit || '|' || vat_class_id || '|' || category_id FROM products WHERE active = 1"),
    '250|7|pak|3|4');

  // Edit shows the saved values; Delete asks nothing and takes the row off.
  await page.click('#ptable [data-act="product-edit"]');
  await page.waitForSelector('.pdlg');
  assert.equal(await page.textContent('.pdlg h2'), 'Edit product');
  assert.deepEqual(await typed(), ['Green tea', 'GT-1', '2.50', '3', '4', 'pak', '7']);
  await page.click('.pdlg [data-act="product-delete"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  await page.waitForFunction(() => document.querySelectorAll('#ptable tbody tr').length === 0);
  assert.equal(sql(dataDir, "SELECT active FROM products WHERE name = 'Green tea'"), '0');
  assert.deepEqual(s.errors, []);
});

test('category editor: palette wrap, order, unsaved rows, a blank name stays on the page', async (t) => {
  const nine = Array.from({ length: 9 }, (_, i) => `(${i + 1}, 'Cat ${i + 1}', '#0000${String(i + 1).padStart(2, '0')}', ${i})`);
  const dataDir = await seededDataDir(t, `INSERT INTO categories(id, name, color, sort) VALUES ${nine.join(', ')};
    UPDATE products SET category_id = 2 WHERE id = (SELECT MIN(id) FROM products);`);
  const s = await startSession(t, { host: { dataDir } });
  const { page } = s;
  const calls = recordCalls(page);
  await openProducts(page);
  await page.click('[data-act="categories"]');
  await page.waitForSelector('#cat-editor tbody tr');

  const rows = () => page.$$eval('#cat-editor tbody tr', (trs) => trs.map((tr) => [
    tr.querySelector('.cat-color').value, tr.querySelector('.cat-name').value, !!tr.querySelector('[data-act="cat-up"]'),
  ]));
  const before = await rows();
  assert.equal(before.length, 9);
  assert.deepEqual(before.map((r) => r[2]), [false, true, true, true, true, true, true, true, true]);

  // Nine rows: the new ones take the tenth, first and second colours.
  for (let i = 0; i < 3; i++) await page.click('[data-act="cat-add"]');
  assert.deepEqual((await rows()).slice(9).map((r) => r[0]), ['#ffe0b2', '#ffd6a5', '#caffbf']);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.i), '11');
  const name = (i, text) => page.fill(`#cat-editor .cat-name[data-i="${i}"]`, text);
  await name(9, 'Tenth');
  await name(10, 'Dropped');
  await name(11, 'Twelfth');

  // A blank name is refused on the page: nothing is sent.
  await name(0, '   ');
  await page.click('[data-act="cat-save"]');
  await page.waitForSelector('#cat-editor .err');
  assert.equal(await page.textContent('#cat-editor .err'), 'Category name is required');
  assert.equal(calls.filter((c) => c.cmd === 'categories_save').length, 0);
  assert.equal(await page.inputValue('#cat-editor .cat-name[data-i="9"]'), 'Tenth', 'the rows are kept');
  await name(0, 'Cat 1');

  // Drop an unsaved row and a saved one, move the last up, pick a colour.
  await page.click('#cat-editor [data-act="cat-del"][data-i="10"]');
  await page.click('#cat-editor [data-act="cat-del"][data-i="1"]');
  await page.click('#cat-editor [data-act="cat-up"][data-i="9"]');
  await page.$eval('#cat-editor .cat-color[data-i="0"]', (el) => {
    el.value = '#12abef';
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.click('[data-act="cat-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });

  const sent = calls.filter((c) => c.cmd === 'categories_save').map((c) => c.args);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].deleted, [2]);
  assert.deepEqual(sent[0].list.map((r) => [r.id, r.name]), [
    [1, 'Cat 1'], [3, 'Cat 3'], [4, 'Cat 4'], [5, 'Cat 5'], [6, 'Cat 6'], [7, 'Cat 7'], [8, 'Cat 8'], [9, 'Cat 9'],
    [0, 'Twelfth'], [0, 'Tenth']]);
  assert.deepEqual(sent[0].list[0].color, [0x12, 0xab, 0xef]);
  assert.deepEqual(sent[0].list.slice(8).map((r) => r.color), [[202, 255, 191], [255, 224, 178]]);
  assert.deepEqual(sql(dataDir, "SELECT name || '|' || color FROM categories ORDER BY sort").split('\n').slice(-3),
    ['Cat 9|#000009', 'Twelfth|#caffbf', 'Tenth|#ffe0b2']);
  assert.equal(sql(dataDir, 'SELECT color FROM categories WHERE id = 1'), '#12abef');
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM products WHERE category_id IS NOT NULL'), '0');
  // The reloaded list offers the new categories in their order.
  await page.waitForFunction(() => document.querySelectorAll('#pcat option').length === 12);
  assert.deepEqual((await page.$$eval('#pcat option', (os) => os.map((o) => o.textContent))).slice(-2),
    ['■ Twelfth', '■ Tenth']);

  // Cancel drops the edits: the next opening starts from the saved list.
  await page.click('[data-act="categories"]');
  await page.click('[data-act="cat-add"]');
  await page.click('#cat-editor [data-act="modal-close"]');
  await page.click('[data-act="categories"]');
  assert.equal((await rows()).length, 10);

  // A refusal from the backend shows in the editor, which keeps the rows as edited.
  sql(dataDir, `CREATE TRIGGER locked BEFORE UPDATE ON categories BEGIN SELECT RAISE(ABORT, 'categories are locked'); END;`);
  await name(0, 'Renamed');
  await page.click('[data-act="cat-save"]');
  await page.waitForSelector('#cat-editor .err');
  assert.equal(await page.textContent('#cat-editor .err'), 'categories are locked');
  assert.equal(await page.inputValue('#cat-editor .cat-name[data-i="0"]'), 'Renamed');
  assert.equal(sql(dataDir, 'SELECT name FROM categories WHERE id = 1'), 'Cat 1');
  assert.deepEqual(s.errors, []);
});

test('stock recalculation: declined sends nothing, confirmed writes the balance or shows the error', async (t) => {
  // One product whose stored stock (99) differs from its posted goods received note (5).
  const dataDir = await seededDataDir(t, `UPDATE products SET active = 0, barcode = NULL;
    INSERT INTO products(id, name, barcode, price, stock, active) VALUES (9001, 'Recalc Milk', 'RM-1', 100, 99, 1);
    INSERT INTO grn(id, number, date, status) VALUES (9001, '2026-0001', '2026-01-01', 'posted');
    INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, vat_rate, sale_net, sale_gross)
      VALUES (9001, 0, 9001, 'RM-1', 'Recalc Milk', 5, 0, 0, 0, 0, 0);`);
  const s = await startSession(t, { host: { dataDir } });
  const { page } = s;
  const calls = recordCalls(page);
  await openProducts(page);
  const asked = [];
  const answer = (yes) => page.once('dialog', (d) => {
    asked.push([d.type(), d.message()]);
    return yes ? d.accept() : d.dismiss();
  });
  const milkStock = () => page.$eval('#ptable tbody tr', (tr) => tr.querySelector('td.num b').textContent);

  answer(false);
  await page.click('[data-act="stock-recalc"]');
  await page.waitForTimeout(300);
  assert.deepEqual(asked, [['confirm', 'Recalculate the stock of all products from posted goods received notes minus sales? '
    + 'Current stock values will be replaced.']]);
  assert.deepEqual(calls.filter((c) => c.cmd === 'stock_recalculate'), []);
  assert.equal(await page.$('#toasts .toast'), null);
  assert.equal(await milkStock(), '99');

  answer(true);
  await page.click('[data-act="stock-recalc"]');
  await page.waitForSelector('#toasts .toast');
  assert.equal(await page.textContent('#toasts .toast'), 'Stock recalculated: 1 products changed');
  assert.deepEqual(calls.filter((c) => c.cmd === 'stock_recalculate').map((c) => c.args), [{}]);
  await page.waitForFunction(() => document.querySelector('#ptable tbody tr td.num b').textContent === '5');
  assert.equal(sql(dataDir, 'SELECT stock FROM products WHERE id = 9001'), '5');

  // A failing update changes nothing; its text is the error toast.
  sql(dataDir, `UPDATE products SET stock = 50 WHERE id = 9001;
    CREATE TRIGGER stock_locked BEFORE UPDATE OF stock ON products BEGIN SELECT RAISE(ABORT, 'stock is locked'); END;`);
  answer(true);
  await page.click('[data-act="stock-recalc"]');
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), 'stock is locked');
  assert.equal(sql(dataDir, 'SELECT stock FROM products WHERE id = 9001'), '50');
  assert.deepEqual(s.errors, []);
});
