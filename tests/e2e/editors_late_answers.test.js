'use strict';
// The back-office editors when the backend answers late (a slow disk, a long report holding it):
// every answer of the bridge is held back 500 ms, and what is typed meanwhile into the editor's
// cells, its add-item field or a dialog must stay where it was typed, reach the editor's model
// once, as typed, and go out with the next save.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { typeOver } = require('./lib/input');

// Milk sells at 1.99 with VAT and was bought at 1.25, Bread at 2.20 and 1.50; note 1 holds a line
// of Milk, note 2 a line that names no product yet. Customer 1 buys.
const SEED = `DELETE FROM products; DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES
    (1, 'Milk', '3831001', 199, 20, 2, 'kos', 125),
    (2, 'Bread', '3831002', 220, 20, 2, 'kos', 150),
    (3, 'Juice', '3831003', 300, 20, 2, 'l', 180);
  INSERT INTO customers(id, name, company, email, is_buyer, is_supplier) VALUES
    (1, 'Kupec', 'Kupec d.o.o.', 'kupec@example.si', 1, 0);
  INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status, update_prices) VALUES
    (1, '2026-0001', '2026-12-01', NULL, 'Dobava', 'Shop', 'draft', 0),
    (2, '2026-0002', '2026-12-02', NULL, 'Dobava', 'Shop', 'draft', 0);
  INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES
    (1, 1, 1, '3831001', 'Milk', 'kos', 10, 1250, 30, 22, 163, 199),
    (2, 1, NULL, '', 'Unnamed', 'kos', 4, 1000, 20, 8, 300, 324);
  INSERT OR REPLACE INTO settings(key, value) VALUES ('currency_symbol', '€'), ('allow_negative_stock', '1');`;

async function session(t) {
  const dataDir = await seededDataFolder(t, 'kestrova-late-', SEED);
  return { dataDir, ...(await backofficeSession(t, dataDir)) };
}

// The focused field (its id, else its data attributes), its text and its caret.
const focus = (page) => page.evaluate(() => {
  const a = document.activeElement;
  const name = a.id ? '#' + a.id : Object.entries(a.dataset).map(([k, v]) => `${k}=${v}`).join('&');
  return [name, a.value, a.selectionStart];
});
const lastArgs = (calls, cmd) => calls.filter((c) => c.cmd === cmd).at(-1).args;

// Selects the field's text and types over it key by key, as a user does.
test('goods received note: the add-item text, the cells typed while a save or a code is answered', async (t) => {
  const { page, calls, errors } = await session(t);
  await openScreen(page, 'goods', '.grn-list');
  await page.click('.grn-list [data-act="grn-open"][data-id="1"]');
  await page.waitForSelector('#grn-lines');
  const h = await holdAnswers(page);
  const cell = (i, f) => `#grn-lines tr[data-i="${i}"] [data-f="${f}"]`;

  // Enter adds the first match; the next name typed meanwhile stays in the field, caret after it.
  await page.fill('#grn-q', 'bread');
  h.hold();
  await page.press('#grn-q', 'Enter');
  await page.keyboard.type('jui');
  await h.stillHeld();
  await h.idle();
  assert.deepEqual(await page.evaluate(() => S.grn.doc.lines.map((l) => l.name)), ['Milk', 'Bread']);
  assert.deepEqual(await focus(page), ['#grn-q', 'jui', 3]);
  assert.equal(await page.evaluate(() => S.grn.query), 'jui');
  await page.waitForSelector('#grn-sugg button:has-text("Juice")');

  // Saved while a quantity and a purchase price are typed: both cells keep their text, the note
  // keeps the figures they gave (the margin moved to keep Bread's price), and the next save
  // sends them.
  h.hold();
  await page.click('[data-act="grn-save"]');
  await typeOver(page, cell(0, 'qty'), '12');
  await typeOver(page, cell(1, 'cost'), '1.6');
  await h.stillHeld();
  const typed = await page.evaluate(() => JSON.parse(JSON.stringify(S.grn.doc.lines)));
  assert.equal(typed[1].value, 160);
  await h.idle();
  assert.deepEqual([await page.inputValue(cell(0, 'qty')), await page.inputValue(cell(1, 'cost'))], ['12', '1.6']);
  assert.deepEqual(await focus(page), ['i=1&f=cost', '1.6', 3]);
  assert.deepEqual(await page.evaluate(() => S.grn.doc.lines), typed);
  await page.click('[data-act="grn-save"]');
  await h.idle();
  const saved = lastArgs(calls, 'grn_save').doc.lines;
  assert.deepEqual(saved.map((l) => [l.name, l.qty, l.value, l.margin_pct]),
    typed.map((l) => [l.name, l.qty, l.value, l.margin_pct]));
  assert.equal(saved[0].qty, 12);

  // A code entered into a line without a product: the purchase price typed while it is looked up
  // stays and is the only figure taken back; the margin follows Bread's sale price, not the
  // figures the line showed before it became Bread.
  await page.click('[data-act="grn-back"]');
  await page.click('.grn-list [data-act="grn-open"][data-id="2"]');
  await page.waitForSelector(cell(0, 'code'));
  h.hold();
  await typeOver(page, cell(0, 'code'), '3831002');
  await page.keyboard.press('Tab');
  await typeOver(page, cell(0, 'cost'), '2');
  await h.stillHeld();
  await h.idle();
  const line = await page.evaluate(() => S.grn.doc.lines[0]);
  assert.deepEqual([line.product_id, line.qty, line.value], [2, 4, 800]);
  assert.deepEqual(await focus(page), ['i=0&f=cost', '2', 1]);
  assert.equal(await page.inputValue(cell(0, 'gross')), '2.20');
  assert.deepEqual(errors, []);
});

test('invoice: the add-item text, a line deleted and cells typed while saves are answered', async (t) => {
  const { page, calls, errors } = await session(t);
  await openScreen(page, 'invoices', '.inv-tbl');
  await page.click('[data-act="inv-new"]');
  await page.waitForSelector('#inv-search');
  await page.fill('#inv-search', 'Milk');
  await page.press('#inv-search', 'Enter');
  await page.waitForSelector('.inv-qty[data-i="0"]');
  const h = await holdAnswers(page);

  await page.fill('#inv-search', 'Bread');
  h.hold();
  await page.press('#inv-search', 'Enter');
  await page.keyboard.type('Jui');
  await h.stillHeld();
  await h.idle();
  assert.deepEqual(await page.evaluate(() => S.inv.doc.lines.map((l) => l.name)), ['Milk', 'Bread']);
  assert.deepEqual(await focus(page), ['#inv-search', 'Jui', 3]);
  assert.equal(await page.evaluate(() => S.inv.query), 'Jui');

  // The first save of the invoice: a quantity and the note typed meanwhile stay, and the invoice
  // takes the id the save gave it.
  h.hold();
  await page.click('[data-act="inv-save"]');
  await typeOver(page, '.inv-qty[data-i="1"]', '3');
  await page.click('#inv-note');
  await page.keyboard.type('Paid in advance');
  await h.stillHeld();
  await h.idle();
  assert.ok(await page.evaluate(() => S.inv.doc.header.id > 0));
  await page.waitForSelector('[data-act="inv-delete"]');
  assert.equal(await page.inputValue('.inv-qty[data-i="1"]'), '3');
  assert.deepEqual(await focus(page), ['#inv-note', 'Paid in advance', 15]);

  // A line deleted while a save is answered stays deleted, and the quantity typed into the line
  // that moved up goes to that line.
  h.hold();
  await page.click('[data-act="inv-save"]');
  await page.click('[data-act="inv-del-line"][data-i="0"]');
  await typeOver(page, '.inv-qty[data-i="0"]', '7');
  await h.stillHeld();
  await h.idle();
  assert.deepEqual(await page.evaluate(() => S.inv.doc.lines.map((l) => [l.name, l.qty])), [['Bread', 7]]);
  assert.equal(await page.inputValue('.inv-qty[data-i="0"]'), '7');

  await page.click('[data-act="inv-save"]');
  await h.idle();
  const doc = lastArgs(calls, 'invoice_save').doc;
  assert.deepEqual([doc.lines.map((l) => [l.name, l.qty]), doc.header.note], [[['Bread', 7]], 'Paid in advance']);
  assert.deepEqual(errors, []);
});

test('write-off: the add-item text and the cells typed while a save is answered', async (t) => {
  const { page, calls, errors } = await session(t);
  await openScreen(page, 'writeoff', '.wo-list');
  await page.click('[data-act="wo-new"]');
  await page.waitForSelector('#wo-search');
  const h = await holdAnswers(page);

  await page.fill('#wo-search', '3831001');
  h.hold();
  await page.press('#wo-search', 'Enter');
  await page.keyboard.type('bre');
  await h.stillHeld();
  await h.idle();
  assert.deepEqual(await page.evaluate(() => S.wo.doc.lines.map((l) => l.name)), ['Milk']);
  assert.deepEqual(await focus(page), ['#wo-search', 'bre', 3]);

  h.hold();
  await page.click('[data-act="wo-save"]');
  await typeOver(page, '.wo-qty[data-i="0"]', '4');
  await page.click('#wo-note');
  await page.keyboard.type('Broken');
  await h.stillHeld();
  await h.idle();
  await page.waitForSelector('[data-act="wo-delete"]');
  assert.equal(await page.inputValue('.wo-qty[data-i="0"]'), '4');
  assert.deepEqual(await focus(page), ['#wo-note', 'Broken', 6]);

  await page.click('[data-act="wo-save"]');
  await h.idle();
  const doc = lastArgs(calls, 'wo_save').doc;
  assert.deepEqual([doc.lines.map((l) => [l.name, l.qty]), doc.header.note], [[['Milk', 4]], 'Broken']);
  assert.deepEqual(errors, []);
});

test('settings: a field and a new VAT row typed in while the save is answered', async (t) => {
  const { page, calls, errors } = await session(t);
  await openScreen(page, 'settings', '#settings-page');
  await page.fill('[data-s="shop_name"]', 'Corner');
  await page.click('[data-act="vat-add"]');
  await page.fill('[data-vi="4"][data-vf="name"]', 'Half');
  await page.fill('[data-vi="4"][data-vf="rateText"]', '9.5');
  const h = await holdAnswers(page);

  // The save lists the rows by rate: the new row moves up, with what was typed into it.
  h.hold();
  await page.click('.fab-save');
  await page.focus('[data-vi="4"][data-vf="name"]');
  await page.keyboard.press('End');
  await page.keyboard.type(' rate');
  await page.focus('[data-s="shop_name"]');
  await page.keyboard.press('End');
  await page.keyboard.type(' Shop');
  await h.stillHeld();
  await h.idle();
  assert.deepEqual(await page.$$eval('[data-vf="name"]', (els) => els.map((e) => e.value)),
    ['Standard 22%', 'Reduced 9.5%', 'Half rate', 'Special 5%', 'Exempt 0%']);
  assert.deepEqual(await focus(page), ['s=shop_name', 'Corner Shop', 11]);

  await page.click('.fab-save');
  await h.idle();
  const args = lastArgs(calls, 'settings_save');
  assert.equal(args.settings.shop_name, 'Corner Shop');
  assert.deepEqual(args.vat_rows.map((r) => r.name), ['Standard 22%', 'Reduced 9.5%', 'Half rate', 'Special 5%', 'Exempt 0%']);
  assert.ok(args.vat_rows[2].id > 0, 'the new row is saved once, then renamed');
  assert.deepEqual(args.deleted_vat, []);
  assert.deepEqual(errors, []);
});

test('product dialog: what is typed while a refused save is answered stays', async (t) => {
  const { page, dataDir, errors } = await session(t);
  await openScreen(page, 'products', '#ptable');
  await page.click('[data-act="product-new"]');
  await page.waitForSelector('.pdlg');
  await page.fill('#pd-name', 'Green tea');
  await page.fill('#pd-price', '2,5x');
  const h = await holdAnswers(page);
  h.hold();
  await page.click('[data-act="product-save"]');
  await typeOver(page, '#pd-low', '7');
  await page.focus('#pd-name');
  await page.keyboard.press('End');
  await page.keyboard.type(' leaves');
  await h.stillHeld();
  await h.idle();
  assert.equal(await page.textContent('.pdlg .err'), 'Price, stock and low-stock must be valid numbers');
  assert.deepEqual([await page.inputValue('#pd-name'), await page.inputValue('#pd-price'), await page.inputValue('#pd-low')],
    ['Green tea leaves', '2,5x', '7']);
  assert.deepEqual(await focus(page), ['#pd-name', 'Green tea leaves', 16]);
  assert.equal(sql(dataDir, "SELECT COUNT(*) FROM products WHERE name LIKE 'Green%'"), '0');
  assert.deepEqual(errors, []);
});

// Presses that act on a document while its own save is still answered: each acts once, after
// that answer, on the document as the screen shows it. `turnDone` waits for the last of them.
const turnDone = (page, turn) => page.evaluate((name) => ({
  inv: () => S.inv.turn, wo: () => S.wo.turn, grn: () => S.grn.turn, settings: () => settingsTurn,
})[name]().idle(), turn);

test('a second Save, a Post or an Issue pressed while the save is answered: one document', async (t) => {
  const { page, dataDir, errors } = await session(t);
  const h = await holdAnswers(page);
  const one = (query) => sql(dataDir, query);

  // A new invoice saved twice, a quantity typed between: one draft, holding the quantity.
  await openScreen(page, 'invoices', '.inv-tbl');
  await page.click('[data-act="inv-new"]');
  await page.fill('#inv-search', 'Milk');
  await page.press('#inv-search', 'Enter');
  await page.waitForSelector('.inv-qty[data-i="0"]');
  await page.selectOption('#inv-cust', '1');
  await h.idle();
  h.hold();
  await page.click('[data-act="inv-save"]');
  await typeOver(page, '.inv-qty[data-i="0"]', '3');
  await page.click('[data-act="inv-save"]');
  await h.stillHeld();
  await turnDone(page, 'inv');
  await h.idle();
  assert.equal(one('SELECT COUNT(*) || \' \' || group_concat(status) FROM invoices'), '1 draft');
  assert.equal(one('SELECT group_concat(qty) FROM invoice_items'), '3');
  assert.equal(await page.inputValue('.inv-qty[data-i="0"]'), '3');

  // A new invoice saved, then issued at once: the issued invoice and no draft beside it.
  await page.click('[data-act="inv-back"]');
  await page.waitForSelector('[data-act="inv-new"]');
  await page.click('[data-act="inv-new"]');
  await page.fill('#inv-search', 'Bread');
  await page.press('#inv-search', 'Enter');
  await page.waitForSelector('.inv-qty[data-i="0"]');
  await page.selectOption('#inv-cust', '1');
  await h.idle();
  h.hold();
  await page.click('[data-act="inv-save"]');
  await page.click('[data-act="inv-issue"]');
  await h.stillHeld();
  await turnDone(page, 'inv');
  await h.idle();
  assert.equal(await page.evaluate(() => S.inv.doc.header.status), 'issued');
  assert.equal(one('SELECT group_concat(status || \' \' || n, \', \') FROM '
    + '(SELECT status, COUNT(*) AS n FROM invoices GROUP BY status ORDER BY status)'), 'draft 1, issued 1');

  // A new write-off saved, then posted at once: one write-off, posted.
  await openScreen(page, 'writeoff', '.wo-list');
  await page.click('[data-act="wo-new"]');
  await page.fill('#wo-search', '3831001');
  await page.press('#wo-search', 'Enter');
  await page.waitForSelector('.wo-qty[data-i="0"]');
  await typeOver(page, '.wo-qty[data-i="0"]', '2');
  await h.idle();
  h.hold();
  await page.click('[data-act="wo-save"]');
  await page.click('[data-act="wo-post-ask"]');
  await page.click('.wo-confirm [data-act="wo-post"]');
  await h.stillHeld();
  await turnDone(page, 'wo');
  await h.idle();
  assert.equal(await page.evaluate(() => S.wo.doc.header.status), 'posted');
  assert.equal(one('SELECT COUNT(*) || \' \' || group_concat(status) FROM writeoff'), '1 posted');
  assert.equal(one('SELECT group_concat(qty) FROM writeoff_items'), '2');

  // A goods received note saved twice with an edit before each: it stores what the screen shows.
  await openScreen(page, 'goods', '.grn-list');
  await page.click('.grn-list [data-act="grn-open"][data-id="1"]');
  await page.fill('#grn-q', 'bread');
  await page.press('#grn-q', 'Enter');
  await page.waitForSelector('#grn-lines tr[data-i="1"]');
  await h.idle();
  const qty = (i) => `#grn-lines tr[data-i="${i}"] [data-f="qty"]`;
  h.hold();
  await typeOver(page, qty(0), '7');
  await page.click('[data-act="grn-save"]');
  await typeOver(page, qty(1), '9');
  await page.click('[data-act="grn-save"]');
  await h.stillHeld();
  await turnDone(page, 'grn');
  await h.idle();
  assert.deepEqual([await page.inputValue(qty(0)), await page.inputValue(qty(1))], ['7', '9']);
  assert.equal(one('SELECT group_concat(qty) FROM (SELECT qty FROM grn_items WHERE grn_id = 1 ORDER BY pos)'), '7,9');

  // A new VAT class saved twice: stored once, shown once.
  await openScreen(page, 'settings', '#settings-page');
  await page.click('[data-act="vat-add"]');
  await page.fill('[data-vi="4"][data-vf="name"]', 'Half');
  await page.fill('[data-vi="4"][data-vf="rateText"]', '9.5');
  await h.idle();
  h.hold();
  await page.click('.fab-save');
  await page.click('.fab-save');
  await h.stillHeld();
  await turnDone(page, 'settings');
  await h.idle();
  assert.equal(one('SELECT COUNT(*) FROM vat_classes WHERE name = \'Half\''), '1');
  assert.deepEqual(await page.$$eval('[data-vf="name"]', (els) => els.map((e) => e.value)),
    ['Standard 22%', 'Reduced 9.5%', 'Half', 'Special 5%', 'Exempt 0%']);
  assert.deepEqual(errors, []);
});

test('the dialogs: a second Save while the first is answered stores once, with what was typed between', async (t) => {
  const { page, dataDir, errors } = await session(t);
  const h = await holdAnswers(page);
  const end = async (sel, text) => {
    await page.focus(sel);
    await page.keyboard.press('End');
    await page.keyboard.type(text);
  };
  const cases = [
    {
      what: 'a new product',
      open: async () => {
        await openScreen(page, 'products', '#ptable');
        await page.click('[data-act="product-new"]');
        await page.fill('#pd-name', 'Green tea');
        await page.fill('#pd-barcode', '3831009');
        await page.fill('#pd-price', '2,50');
      },
      save: '[data-act="product-save"]',
      between: () => end('#pd-name', ' leaves'),
      closed: '.pdlg',
      stored: ['SELECT group_concat(name || \' \' || price) FROM products WHERE barcode = \'3831009\'', 'Green tea leaves 250'],
    },
    {
      what: 'a new category',
      open: async () => {
        await openScreen(page, 'products', '#ptable');
        await page.click('[data-act="categories"]');
        await page.click('[data-act="cat-add"]');
        await page.fill('.cat-name[data-i="0"]', 'Tea');
      },
      save: '[data-act="cat-save"]',
      between: () => end('.cat-name[data-i="0"]', ' and herbs'),
      closed: '#cat-editor',
      stored: ['SELECT group_concat(name) FROM categories', 'Tea and herbs'],
    },
    {
      what: 'a new customer',
      open: async () => {
        await openScreen(page, 'customers', '.cust-tbl');
        await page.click('[data-act="customer-new-page"]');
        await page.fill('#c-company', 'Novak');
      },
      save: '[data-act="customer-save"]',
      between: () => page.fill('#c-phone', '040 111 222'),
      closed: '#c-company',
      stored: ['SELECT group_concat(company || \' \' || phone) FROM customers WHERE company LIKE \'Novak%\'', 'Novak 040 111 222'],
    },
    {
      what: 'a new seller',
      open: async () => {
        await page.click('#side [data-act="seller-dlg"]');
        await page.click('[data-act="seller-new"]');
        await page.fill('#s-first', 'Ana');
        await page.fill('#s-last', 'Kos');
      },
      save: '[data-act="seller-save"]',
      between: () => page.fill('#s-tax', '12345678'),
      closed: '#s-first',
      stored: ['SELECT group_concat(first_name || \' \' || last_name || \' \' || tax_number) FROM sellers', 'Ana Kos 12345678'],
    },
  ];
  for (const c of cases) {
    await c.open();
    await h.idle();
    h.hold();
    await page.click(c.save);
    await c.between();
    await page.click(c.save);
    await h.stillHeld();
    // Done with the second save's answer.
    await page.waitForSelector(c.closed, { state: 'detached' });
    await h.idle();
    assert.equal(sql(dataDir, c.stored[0]), c.stored[1], c.what);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(errors, []);
});

test('a dialog opened while its list is read again after a save shows what was saved', async (t) => {
  const { page, dataDir, errors } = await session(t);
  const h = await holdAnswers(page);
  const cases = [
    {
      screen: ['products', '#ptable'], list: 'products_admin',
      edit: '[data-act="product-edit"][data-id="1"]', save: '[data-act="product-save"]', dialog: '.pdlg',
      changed: ['#pd-price', '1,45'], next: ['#pd-name', 'Milk 1 l'],
      stored: ['SELECT name || \' \' || price FROM products WHERE id = 1', 'Milk 1 l 145'],
    },
    {
      screen: ['customers', '.cust-tbl'], list: 'customers_all',
      edit: '[data-act="customer-edit"][data-id="1"]', save: '[data-act="customer-save"]', dialog: '#c-company',
      changed: ['#c-phone', '041 555 666'], next: ['#c-email', 'info@kupec.si'],
      stored: ['SELECT phone || \' \' || email FROM customers WHERE id = 1', '041 555 666 info@kupec.si'],
    },
  ];
  for (const c of cases) {
    await openScreen(page, ...c.screen);
    await page.click(c.edit);
    await page.fill(...c.changed);
    // The save is answered; the list read after it is held.
    h.hold((cmd) => cmd === c.list);
    await page.click(c.save);
    await page.waitForSelector(c.dialog, { state: 'detached' });
    await page.click(c.edit);
    assert.equal(await page.inputValue(c.changed[0]), c.changed[1], c.list);
    await page.fill(...c.next);
    await page.click(c.save);
    await h.stillHeld();
    await page.waitForSelector(c.dialog, { state: 'detached' });
    await h.idle();
    assert.equal(sql(dataDir, c.stored[0]), c.stored[1], c.list);
  }
  assert.deepEqual(errors, []);
});

test('a post or delete question asked while a save is answered stays, and confirming it acts after the save', async (t) => {
  const { page, dataDir, errors } = await session(t);
  const h = await holdAnswers(page);
  const cases = [
    {
      what: 'goods received note, post',
      open: async () => {
        await openScreen(page, 'goods', '.grn-list');
        await page.click('.grn-list [data-act="grn-open"][data-id="1"]');
        await page.waitForSelector('#grn-lines');
      },
      edit: () => typeOver(page, '#grn-lines tr[data-i="0"] [data-f="qty"]', '6'),
      save: '[data-act="grn-save"]', ask: '[data-act="grn-post-ask"]',
      question: '.grn-confirm', yes: '.grn-confirm [data-act="grn-post"]', turn: 'grn',
      stored: ['SELECT status || \' \' || (SELECT qty FROM grn_items WHERE grn_id = 1) FROM grn WHERE id = 1', 'posted 6'],
    },
    {
      what: 'write-off, delete',
      open: async () => {
        await openScreen(page, 'writeoff', '.wo-list');
        await page.click('[data-act="wo-new"]');
        await page.fill('#wo-search', '3831001');
        await page.press('#wo-search', 'Enter');
        await page.waitForSelector('.wo-qty[data-i="0"]');
        await page.click('[data-act="wo-save"]');
        await page.waitForSelector('[data-act="wo-delete"]');
      },
      edit: () => typeOver(page, '.wo-qty[data-i="0"]', '3'),
      save: '[data-act="wo-save"]', ask: '[data-act="wo-delete"]',
      question: '.wo-confirm', yes: '.wo-confirm [data-act="wo-delete-yes"]', turn: 'wo',
      stored: ['SELECT COUNT(*) FROM writeoff', '0'],
    },
  ];
  for (const c of cases) {
    await c.open();
    await c.edit();
    await h.idle();
    h.hold();
    await page.click(c.save);
    await page.click(c.ask);
    await h.stillHeld();
    await turnDone(page, c.turn);
    await h.idle();
    assert.ok(await page.$(c.question), `${c.what}: the question stays`);
    await page.click(c.yes);
    await h.idle();
    assert.equal(sql(dataDir, c.stored[0]), c.stored[1], c.what);
  }
  assert.deepEqual(errors, []);
});
