'use strict';
// The catalogue commands as the page calls them, on the host's real database file: the product
// dialog's number and code rules, repricing, retiring, code changes reaching goods received note
// lines (read back with the sqlite3 tool), the list's computed members, categories and VAT
// classes, and the events the page reloads on.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./lib/host');
const { openEvents } = require('./lib/events');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const dbFile = (host) => path.join(host.dataDir, 'kestrova.sqlite3');
const sql = (host, text) => execFileSync('sqlite3', [dbFile(host), text], { encoding: 'utf8' }).trim();

async function refused(host, cmd, args) {
  try {
    await host.invoke(cmd, args);
  } catch (e) {
    return e.text;
  }
  assert.fail(`${cmd} succeeded`);
}

const product = (over) => ({ id: 0, name: 'Item', barcode: 'X-1', price: '1', low_stock: '5', unit: '', ...over });

test('product dialog: number texts, codes, repricing and retiring', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());

  // Price and low-stock texts: [price, low_stock, stored cents and level, or the refusal].
  const bad = 'Price, stock and low-stock must be valid numbers';
  const cases = [
    ['', '5', [0, 5]], ['12,5', '5', [1250, 5]], ['1.234', '5', [123400, 5]], ['-1', '5', bad],
    ['0', ' 20 ', [0, 20]], ['0', '+5', [0, 5]], ['0', '-3', [0, -3]],
    ['0', '2.5', bad], ['0', '20a', bad], ['0', '', bad],
  ];
  for (const [price, low, want] of cases) {
    const p = product({ barcode: 'P-CASE', price, low_stock: low, stock: '50' });
    if (typeof want === 'string') {
      assert.equal(await refused(host, 'product_save', { product: p }), want, `${price} / ${low}`);
      continue;
    }
    const id = await host.invoke('product_save', { product: p });
    assert.equal(sql(host, `SELECT price || '|' || low_stock || '|' || stock FROM products WHERE id = ${id}`),
      `${want[0]}|${want[1]}|0`, `${price} / ${low}`);
    await host.invoke('product_delete', { id });
  }

  // Codes: trimmed, exact case, unique among active products only.
  const a = await host.invoke('product_save', { product: product({ name: 'Alpha', barcode: '  AB-1 ' }) });
  assert.equal(sql(host, `SELECT barcode FROM products WHERE id = ${a}`), 'AB-1');
  assert.equal(await refused(host, 'product_save', { product: product({ name: 'Beta', barcode: 'AB-1' }) }),
    "Code AB-1 is already used by 'Alpha'");
  assert.equal(await host.invoke('product_save', { product: product({ id: a, name: 'Alpha', barcode: 'AB-1' }) }), a);
  const lower = await host.invoke('product_save', { product: product({ name: 'Beta', barcode: 'ab-1' }) });
  assert.ok(lower > a);
  assert.equal(await refused(host, 'product_save', { product: product({ name: '  ', barcode: 'NEW' }) }),
    'Product name is required');
  assert.equal(await refused(host, 'product_save', { product: product({ name: '', barcode: ' ' }) }), 'Code is required');

  // Retiring frees the code and takes the product off the list.
  await host.invoke('product_delete', { id: a });
  assert.equal(sql(host, `SELECT active || '|' || quote(barcode) FROM products WHERE id = ${a}`), '0|NULL');
  const again = await host.invoke('product_save', { product: product({ name: 'Alpha 2', barcode: 'AB-1' }) });
  assert.deepEqual((await host.invoke('products_admin', { filter: 'AB-1' })).map((r) => r.id), [again]);

  // The filter matches letters in any case for every language, and "%" and "_" as themselves.
  const choc = await host.invoke('product_save', { product: product({ name: 'Čokolada 100%', barcode: 'ČK' }) });
  assert.deepEqual((await host.invoke('products_admin', { filter: 'ČOKOLADA' })).map((r) => r.id), [choc]);
  assert.deepEqual((await host.invoke('products_admin', { filter: '%' })).map((r) => r.id), [choc]);
  assert.deepEqual(await host.invoke('products_admin', { filter: '_' }), []);

  // Repricing: 1 cent is the lowest price.
  assert.equal(await refused(host, 'product_set_price', { id: again, price: 0 }), 'Invalid price');
  assert.equal(await host.invoke('product_set_price', { id: again, price: 1 }), null);
  assert.equal(sql(host, `SELECT price FROM products WHERE id = ${again}`), '1');
});

test('a new code reaches draft and posted goods received note lines, or nothing changes', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const id = await host.invoke('product_save', { product: product({ name: 'Flour', barcode: 'FL-1' }) });
  sql(host, `INSERT INTO grn(id, number, date, status) VALUES (1, '2026-0001', '2026-01-02', 'posted'),
      (2, '2026-0002', '2026-01-03', 'draft');
    INSERT INTO grn_items(grn_id, pos, product_id, code, name, qty, value, margin_pct, vat_rate, sale_net, sale_gross)
      VALUES (1, 1, ${id}, 'FL-1', 'Flour', 1, 100, 0, 22, 1, 1), (2, 1, ${id}, 'FL-1', 'Flour', 1, 100, 0, 22, 1, 1);`);
  await host.invoke('product_save', { product: product({ id, name: 'Flour', barcode: 'FL-2' }) });
  assert.equal(sql(host, `SELECT group_concat(g.status || ':' || i.code) FROM grn_items i JOIN grn g ON g.id = i.grn_id
    ORDER BY g.id`), 'posted:FL-2,draft:FL-2');

  sql(host, `CREATE TRIGGER no_code BEFORE UPDATE OF code ON grn_items
    BEGIN SELECT RAISE(ABORT, 'lines are locked'); END;`);
  assert.equal(await refused(host, 'product_save', { product: product({ id, name: 'Rye', barcode: 'FL-3' }) }),
    'lines are locked');
  assert.equal(sql(host, `SELECT name || '|' || barcode FROM products WHERE id = ${id}`), 'Flour|FL-2');
  assert.equal(sql(host, "SELECT COUNT(*) FROM grn_items WHERE code = 'FL-2'"), '2');
});

test('list members: badge, price_plain in both languages, VAT fallbacks', async (t) => {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-catalogue-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  // A first run makes the database; the products and the default class are set while it is down.
  await (await startHost({ dataDir })).stop();
  const file = path.join(dataDir, 'kestrova.sqlite3');
  execFileSync('sqlite3', [file, `DELETE FROM products;
    INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id) VALUES
      (1, 'a20-9', 'B1', 123456, 9, 20, 3), (2, 'a20-10', 'B2', -5, 10, 20, 999), (3, 'a20-19', 'B3', 0, 19, 20, NULL),
      (4, 'a20-20', 'B4', -1205, 20, 20, NULL), (5, 'b0-0', 'B5', 1, 0, 0, NULL), (6, 'b0-1', 'B6', 1, 1, 0, NULL),
      (7, 'c1-0', 'B7', 1, 0, 1, NULL), (8, 'c1-1', 'B8', 1, 1, 1, NULL), (9, 'd3-0', 'B9', 1, 0, 3, NULL),
      (10, 'd3-1', 'B10', 1, 1, 3, NULL), (11, 'd3-2', 'B11', 1, 2, 3, NULL), (12, 'd3-3', 'B12', 1, 3, 3, NULL);
    INSERT OR REPLACE INTO settings(key, value) VALUES ('default_vat_class', '2');`]);
  const host = await startHost({ dataDir });
  t.after(() => host.stop());

  const rows = await host.invoke('products_admin', { filter: '' });
  const badges = Object.fromEntries(rows.map((r) => [r.name, r.badge]));
  assert.deepEqual(badges, {
    'a20-9': 'red', 'a20-10': 'amber', 'a20-19': 'amber', 'a20-20': 'green', 'b0-0': 'red', 'b0-1': 'green',
    'c1-0': 'red', 'c1-1': 'green', 'd3-0': 'red', 'd3-1': 'amber', 'd3-2': 'amber', 'd3-3': 'green',
  });
  // By name ignoring case: a20-10, a20-19, a20-20, a20-9, ...
  const byId = (list) => [...list].sort((x, y) => x.id - y.id).slice(0, 4);
  const plain = (list) => byId(list).map((r) => r.price_plain);
  assert.deepEqual(rows.slice(0, 4).map((r) => r.id), [2, 3, 4, 1]);
  assert.deepEqual(plain(rows), ['1234.56', '-0.05', '0.00', '-12.05']);
  // Own class 5 %; a class that is not listed and no class: the default class (9.5 %).
  assert.deepEqual(byId(rows).map((r) => [r.vat_rate, r.vat_explicit]),
    [[5, true], [9.5, true], [9.5, false], [9.5, false]]);
  assert.equal(byId(rows)[0].price_fmt, '₦1,234.56');
  await host.invoke('set_language', { code: 'sl' });
  assert.deepEqual(plain(await host.invoke('products_admin', { filter: '' })), ['1234,56', '-0,05', '0,00', '-12,05']);
  await host.invoke('set_language', { code: 'en' });
  assert.deepEqual(await host.invoke('vat_classes'), {
    classes: [{ id: 1, name: 'Standard 22%', rate: 22 }, { id: 2, name: 'Reduced 9.5%', rate: 9.5 },
      { id: 3, name: 'Special 5%', rate: 5 }, { id: 4, name: 'Exempt 0%', rate: 0 }],
    default_id: 2,
  });
});

test('list members: a default class that is not listed gives the first listed class', async (t) => {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-catalogue-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  await (await startHost({ dataDir })).stop();
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), `DELETE FROM products;
    INSERT INTO products(id, name, barcode, price, stock, low_stock, vat_class_id) VALUES
      (1, 'own', 'V1', 1, 1, 1, 3), (2, 'missing', 'V2', 1, 1, 1, 999), (3, 'none', 'V3', 1, 1, 1, NULL);
    INSERT OR REPLACE INTO settings(key, value) VALUES ('default_vat_class', '77');`]);
  const host = await startHost({ dataDir });
  t.after(() => host.stop());
  const rows = await host.invoke('products_admin', { filter: '' });
  assert.deepEqual(rows.map((r) => [r.name, r.vat_rate, r.vat_explicit]),
    [['missing', 22, true], ['none', 22, false], ['own', 5, true]]);
  assert.equal((await host.invoke('vat_classes')).default_id, 1);
});

test('categories: order, colours, deletions and refusals', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  await host.invoke('categories_save', {
    list: [{ id: 0, name: 'Drinks', color: [1, 1, 1] }, { id: 0, name: 'Food', color: [2, 2, 2] }], deleted: [],
  });
  const before = await host.invoke('categories');
  assert.deepEqual(before.map((c) => [c.name, c.color]), [['Drinks', [1, 1, 1]], ['Food', [2, 2, 2]]]);
  const [first, second] = before;
  const pid = await host.invoke('product_save', { product: product({ name: 'Cat A', barcode: 'CA', category_id: second.id }) });
  const gone = await host.invoke('product_save', { product: product({ name: 'Cat B', barcode: 'CB', category_id: second.id }) });
  await host.invoke('product_delete', { id: gone });

  await host.invoke('categories_save', {
    list: [
      { id: 0, name: ' Fruit ', color: [255, 214, 165] },
      { id: first.id, name: first.name, color: [0xAB, 0xCD, 0xEF] },
      { id: second.id, name: 'Both lists', color: [1, 2, 3] },
    ],
    deleted: [second.id, 987654],
  });
  const stored = sql(host, 'SELECT name || \'|\' || color || \'|\' || sort FROM categories ORDER BY sort').split('\n');
  assert.deepEqual(stored, ['Fruit|#ffd6a5|0', `${first.name}|#abcdef|1`]);
  // The id in both lists ends deleted, even when the new category took that id over.
  assert.equal(stored.length, 2);
  assert.equal(sql(host, `SELECT COUNT(*) FROM products WHERE id IN (${pid}, ${gone}) AND category_id IS NULL`), '2');
  const after = await host.invoke('categories');
  assert.deepEqual(after.slice(0, 2).map((c) => c.color), [[255, 214, 165], [0xAB, 0xCD, 0xEF]]);

  // The till's tiles follow at once.
  sql(host, `UPDATE products SET category_id = ${first.id} WHERE id = ${pid}`);
  const tiles = await host.invoke('pos_products', { search: 'Cat A' });
  assert.equal(tiles[0].color, '#abcdef');

  // A blank name writes nothing; malformed colours and ids are argument errors.
  const snapshot = sql(host, 'SELECT group_concat(name || color || sort) FROM categories');
  assert.equal(await refused(host, 'categories_save', {
    list: [{ id: 0, name: 'New', color: [1, 1, 1] }, { id: first.id, name: '   ', color: [1, 1, 1] }],
    deleted: [after[0].id],
  }), 'Category name is required');
  for (const entry of [
    { id: 1, name: 'X', color: [256, 0, 0] }, { id: 1, name: 'X', color: '#aabbcc' }, { id: null, name: 'X', color: [1, 2, 3] },
  ]) {
    const text = await refused(host, 'categories_save', { list: [entry], deleted: [] });
    assert.match(text, /^invalid args `list` for command `categories_save`/);
  }
  assert.equal(sql(host, 'SELECT group_concat(name || color || sort) FROM categories'), snapshot);
});

test('saves queue their message, then pos-changed', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const stream = await openEvents(host);
  t.after(() => stream.close());
  await sleep(100);
  await host.invoke('pos_state');
  await sleep(200);

  const steps = [
    ['product_save', { product: product({ name: 'Ev', barcode: 'EV-1' }) }, 'Product saved'],
    ['product_set_price', { id: null, price: 250 }, 'Product saved'],
    ['product_delete', { id: null }, 'Product deleted'],
    ['categories_save', { list: [], deleted: [] }, 'Categories saved'],
  ];
  let id = null;
  for (const [cmd, args, msg] of steps) {
    if ('id' in args) args.id = id;
    const from = stream.events.length;
    const r = await host.invoke(cmd, args);
    if (cmd === 'product_save') id = r;
    const events = await stream.after(from, 2);
    assert.deepEqual(events.map((e) => e.name), ['toast', 'pos-changed'], cmd);
    assert.equal(events[0].data, JSON.stringify({ ok: true, msg }), cmd);
    assert.match(events[1].data, /^\{"seq":\d+\}$/, cmd);
  }
  // A refusal queues nothing; the list only reads.
  const from = stream.events.length;
  await refused(host, 'product_set_price', { id, price: 0 });
  await host.invoke('products_admin', { filter: '' });
  assert.deepEqual(await stream.after(from, 0), []);
});
