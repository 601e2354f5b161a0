'use strict';
// A press acts on what was on the screen when it was made: an answer moves no button of the
// payment dialog, the rest of a double click never acts on a dialog its first press opened, and a
// goods received note's last line takes a press over its whole height.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled } = require('./lib/shop');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { startSession } = require('./lib/session');
const { quiet } = require('./lib/quiet');

// E-mail set up, so that no note stands between the outputs and Cancel; a bike to make totals
// whose quick-cash amounts are long and change in number with a discount.
const SHOP = {
  settings: {
    quick_discounts: '5;10', allow_negative_stock: '1', mail_mode: 'smtp', smtp_host: '127.0.0.1',
    smtp_port: '9', smtp_scheme: 'none', smtp_from_address: 'shop@example.si',
  },
  sql: "INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES (6, 'Bike', '3830006', 150000, 10, 1);",
};

const sales = (s) => Number(sql(s.host.dataDir, 'SELECT COUNT(*) FROM sales'));
const chip = (p) => `#pay [data-act="disc-quick"][data-p="${p}"]`;
const CANCEL = '#pay [data-act="modal-close"]';

// Every button of the payment dialog by its action and data; the quick-cash buttons, whose
// amounts follow the total, by their place in the row.
const payButtons = (page) => page.evaluate(() => {
  const at = {};
  $$('#pay button').forEach((b) => {
    const r = b.getBoundingClientRect();
    at[b.dataset.act === 'cash' ? `cash ${$$('#pay .cash button').indexOf(b)}` : actionKey(b)] = [r.x, r.y, r.width, r.height];
  });
  return at;
});

function sameButtons(before, after, what) {
  assert.ok(Object.keys(after).length > 8, `${what}: the dialog is drawn`);
  for (const [key, box] of Object.entries(after)) {
    if (!before[key]) continue;  // a quick-cash amount that is new for the new total
    box.forEach((v, i) => assert.ok(Math.abs(v - before[key][i]) <= 1,
      `${what}: ${key} at ${JSON.stringify(box)}, drawn at ${JSON.stringify(before[key])}`));
  }
  for (const key of Object.keys(before)) {
    if (!key.startsWith('cash')) assert.ok(after[key], `${what}: ${key} still there`);
  }
}

async function toPay(s, h, tiles) {
  for (const name of tiles) await s.page.click(`#grid .tile:has-text("${name}")`);
  await settled(s);
  await s.page.keyboard.press('F12');
  await s.page.waitForSelector('#pay #tendered');
  await h.idle();
}

const center = (box) => [box.x + box.width / 2, box.y + box.height / 2];

// What the cashier presses in the dialog, and the tiles of a new cart to pay first, if any; each
// press is answered before the buttons are measured.
const ANSWERED = [
  ['a quick discount', ['Tea', 'Tea'], async (p) => p.click(chip(10))],
  ['another quick discount', [], async (p) => p.click(chip(5))],
  ['"None"', [], async (p) => p.click(chip(''))],
  ['a discount typed and sent with Enter', [], async (p) => { await p.fill('#disc', '2'); await p.press('#disc', 'Enter'); }],
  ['the discount taken out with Enter', [], async (p) => { await p.fill('#disc', ''); await p.press('#disc', 'Enter'); }],
  ['a discount refused', [], async (p) => {
    await p.fill('#disc', 'abc');
    await p.press('#disc', 'Enter');
    await p.waitForSelector('#pay .err');
  }],
  // 1,500.00 offers two amounts in cash; 1,350.00 four, as wide as the row.
  ['a discount that changes the quick-cash amounts', ['Bike'], async (p) => p.click(chip(10))],
  ['"None" after it', [], async (p) => p.click(chip(''))],
];

test('the payment dialog keeps every button where it was drawn as discounts are answered', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const h = await holdAnswers(page);
  for (const [what, tiles, press] of ANSWERED) {
    if (tiles.length) {
      if (await page.evaluate(() => modalOpen())) await page.keyboard.press('Escape');
      await page.evaluate(() => invoke('cart_clear').then(() => loadPos()));
      await settled(s);
      await toPay(s, h, tiles);
    }
    const before = await payButtons(page);
    await press(page);
    await h.idle();
    sameButtons(before, await payButtons(page), what);
  }
  assert.deepEqual(s.errors, []);
});

test('a press where Cancel was drawn cancels, whether the discount before it is answered or not', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const h = await holdAnswers(page);

  // The chip answered, then at once a press on the upper part of Cancel as drawn (where the
  // outputs would move to): the dialog closes, no sale.
  await toPay(s, h, ['Tea', 'Tea']);
  const cancel = await page.locator(CANCEL).boundingBox();
  const [x, y] = [cancel.x + cancel.width / 2, cancel.y + cancel.height / 4];
  await page.click(chip(10));
  await h.idle();
  await page.mouse.click(x, y);
  await h.idle();
  assert.equal(sales(s), 0);
  assert.equal(s.count('complete_sale'), 0);
  assert.equal(await page.evaluate(() => modalOpen()), false, 'the press at Cancel closed the dialog');

  // The button held down where Cancel was while the chip's answer is drawn, released after it.
  await toPay(s, h, []);
  h.hold((cmd) => cmd === 'set_discount');
  await page.click(chip(''));
  await page.mouse.move(x, y);
  await page.mouse.down();
  await h.stillHeld('the chip');
  await h.idle();
  await page.mouse.up();
  await h.idle();
  assert.equal(sales(s), 0);
  assert.equal(s.count('complete_sale'), 0);
  assert.equal(await page.evaluate(() => modalOpen()), false, 'the release at Cancel closed the dialog');
  assert.deepEqual(s.errors, []);
});

// The second press of a double click at the same point, made once the dialog its first press
// opened is there: on its backdrop, or on whatever of it lies under the pointer.
async function doubleClickOpening(page, sel, opened) {
  const [x, y] = center(await page.locator(sel).boundingBox());
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await page.waitForSelector(opened);
  const under = await page.evaluate(([px, py]) => modal.contains(document.elementFromPoint(px, py)), [x, y]);
  assert.ok(under, `${sel}: the second press lands on the dialog or its backdrop`);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}

test('a double click on a button that opens a dialog leaves the dialog open, nothing in it acted on', async (t) => {
  const s = await posSession(t, SHOP);
  const { page, host } = s;
  const h = await holdAnswers(page);
  // A sale for the sales history.
  await toPay(s, h, ['Tea']);
  await page.click('#pay [data-out="pdf"]');
  await page.waitForSelector('#pay', { state: 'detached' });
  await h.idle();

  const CASES = [
    ['Payment on the till', async () => {
      await page.click('#grid .tile:has-text("Tea")');
      await settled(s);
    }, '#pay-btn', '#pay #tendered', ['complete_sale', 'set_discount']],
    ['New product', () => openScreen(page, 'products', '[data-act="product-new"]'),
      '[data-act="product-new"]', '.pdlg #pd-name', ['product_save']],
    ["a sale's E-mail in the sales history", () => openScreen(page, 'sales', '[data-act="sale-email"]'),
      '[data-act="sale-email"]', '.mail-dlg #mail-to', ['sale_email', 'mail_sale']],
  ];
  for (const [what, screen, sel, opened, commands] of CASES) {
    await screen();
    const from = s.calls.length;
    await doubleClickOpening(page, sel, opened);
    await h.idle();
    assert.equal(await page.evaluate((q) => modalOpen() && !!document.querySelector(q), opened), true, `${what}: still open`);
    for (const cmd of commands) assert.equal(s.count(cmd, from), 0, `${what}: ${cmd}`);
    await page.keyboard.press('Escape');
    await h.idle();
  }
  assert.equal(Number(await host.invoke('pos_state').then((v) => v.item_count)), 1);
  assert.equal(sales(s), 1);
  assert.deepEqual(s.errors, []);
});

test('the rest of a double click: a dialog opened on an answer, a press after the double-click time, presses repeated', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await page.waitForSelector('body[data-ready="1"]');
  // A button whose dialog opens once an answer comes, with the dialog's own button under the
  // pointer.
  await page.evaluate(() => {
    window.hits = { under: 0, inside: 0 };
    ACTIONS['test-open'] = () => new Promise((done) => { window.openNow = done; }).then(() => openModal(
      '<button class="btn" data-act="test-inside" style="position:fixed;inset:0">inside</button>'));
    ACTIONS['test-inside'] = () => { window.hits.inside += 1; };
    ACTIONS['test-under'] = () => { window.hits.under += 1; };
    main.innerHTML = '<button id="opener" data-act="test-open" style="position:fixed;left:0;top:0;width:200px;height:60px">open</button>'
      + '<button id="plus" data-act="test-under" style="position:fixed;left:0;top:100px;width:60px;height:60px">+</button>';
  });
  const [x, y] = center(await page.locator('#opener').boundingBox());
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await page.evaluate(() => window.openNow());
  await page.waitForSelector('#modal [data-act="test-inside"]');
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  await page.mouse.down({ clickCount: 3 });
  await page.mouse.up({ clickCount: 3 });
  assert.deepEqual(await page.evaluate(() => [window.hits.inside, modalOpen()]), [0, true]);

  // A press after the double-click time is a new one and acts.
  await page.mouse.click(x, y);
  assert.equal(await page.evaluate(() => window.hits.inside), 1);

  // A single press on the backdrop still closes the dialog.
  await page.evaluate(() => openModal('<p>small</p>'));
  await page.mouse.click(5, 5);
  assert.equal(await page.evaluate(() => modalOpen()), false);

  // Ten presses on one button, counted by the system as one multi-click: ten acts.
  const [px, py] = center(await page.locator('#plus').boundingBox());
  await page.mouse.move(px, py);
  for (let n = 1; n <= 10; n++) {
    await page.mouse.down({ clickCount: n });
    await page.mouse.up({ clickCount: n });
  }
  assert.equal(await page.evaluate(() => window.hits.under), 10);
  assert.deepEqual(s.errors, []);
});

test('ten quick presses on a line\'s "+" add ten, each answered late or at once', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const h = await holdAnswers(page);
  await page.click('#grid .tile:has-text("Tea")');
  await settled(s);
  const plus = '#cart-lines tbody tr:nth-child(1) [data-act="inc"]';
  const [x, y] = center(await page.locator(plus).boundingBox());
  await page.mouse.move(x, y);
  for (const late of [true, false]) {
    if (late) h.hold();
    for (let n = 1; n <= 10; n++) {
      await page.mouse.down({ clickCount: n });
      await page.mouse.up({ clickCount: n });
    }
    h.release();
    await h.idle();
  }
  assert.equal(s.count('cart_inc'), 20);
  assert.equal(await page.textContent('#cart-lines tbody tr:nth-child(1) .qty b'), '21');
  assert.deepEqual(s.errors, []);
});

// The window's engine draws a scroll box's horizontal bar over the box's bottom edge (GTK's
// overlay bars, about 14 px when the pointer is on them), where it takes the presses; headless
// Chromium draws none, so a stand-in of that size is laid there.
const GRN_SEED = `DELETE FROM products;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES (1, 'Milk', '3831001', 199, 5, 2, 'kos', 125),
    (2, 'Milky bar', '3831002', 99, 5, 2, 'kos', 50);
  INSERT INTO grn(id, number, date, supplier_id, supplier_name, sales_unit, status, update_prices) VALUES (1, '2026-0001', '2026-12-01', NULL, 'X', 'Shop', 'draft', 0);
  INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross) VALUES (1, 1, 1, '3831001', 'Milk', 'kos', 10, 1250, 30, 22, 163, 199);`;

// The seeded note open in its editor, its one line drawn.
async function openOneLineNote(t) {
  const dataDir = await seededDataFolder(t, 'kestrova-press-', GRN_SEED);
  const session = await backofficeSession(t, dataDir);
  await openScreen(session.page, 'goods', '.grn-list');
  await session.page.click('.grn-list [data-act="grn-open"][data-id="1"]');
  await session.page.waitForSelector('#grn-lines tr');
  return session;
}

test("a goods received note's only line takes a press on the lower part of its cells", async (t) => {
  const { page, errors } = await openOneLineNote(t);
  await page.evaluate(() => {
    const box = $('.grn-scroll').getBoundingClientRect();
    const bar = document.createElement('div');
    bar.id = 'overlay-bar';
    bar.style.cssText = `position:fixed;left:${box.left}px;width:${box.width}px;top:${box.bottom - 1 - 14}px;height:14px;z-index:10`;
    document.body.appendChild(bar);
  });
  for (const f of ['unit', 'qty', 'cost', 'pct']) {
    const field = `#grn-lines tr:nth-child(1) [data-f="${f}"]`;
    const box = await page.locator(field).boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.8);
    assert.equal(await page.evaluate((q) => document.activeElement === document.querySelector(q), field), true, f);
  }
  assert.deepEqual(errors, []);
});

// Where a button is now, and whether it is where it was.
const boxOf = (page, sel) => page.locator(sel).boundingBox();
async function stays(page, sel, before, what) {
  const now = await boxOf(page, sel);
  assert.ok(Math.abs(now.x - before.x) <= 1 && Math.abs(now.y - before.y) <= 1,
    `${what}: ${sel} at ${JSON.stringify(now)}, drawn at ${JSON.stringify(before)}`);
}

test("answers in an editor and in a dialog move no button below what they fill", async (t) => {
  const { page, errors } = await openOneLineNote(t);

  // The note's editor: what each press brings when answered, the line's delete button as it was.
  const DEL = '#grn-lines [data-act="grn-del-line"][data-i="0"]';
  const EDITOR = [
    ['the item suggestions', async () => { await page.fill('#grn-q', 'Mil'); await page.waitForSelector('#grn-sugg button'); }],
    ['a refused save', async () => {
      await page.fill('#grn-date', 'bad');
      await page.click('[data-act="grn-save"]');
      await page.waitForSelector('.grn-err');
    }],
    // The question is the user's own press, drawn at once; its answer closes it.
    ['the question to post, answered by a refusal', async () => {
      await page.click('[data-act="grn-post-ask"]');
      await quiet(page);
      return boxOf(page, DEL);
    }, async () => {
      await page.click('[data-act="grn-post"]');
      await page.waitForSelector('.grn-confirm', { state: 'detached' });
    }],
  ];
  for (const [what, first, answered] of EDITOR) {
    let before = await boxOf(page, DEL);
    const asked = await first();
    if (answered) {
      before = asked;
      await answered();
    }
    await quiet(page);
    await stays(page, DEL, before, what);
  }

  // A customer refused by the backend: the refusal line comes above Save and Cancel.
  await openScreen(page, 'customers', '[data-act="customer-new-page"]');
  await page.click('[data-act="customer-new-page"]');
  await page.waitForSelector('#c-company');
  const save = await boxOf(page, '[data-act="customer-save"]');
  await page.fill('#c-company', 'Kupec');
  await page.fill('#c-email', 'not an address');
  await page.click('[data-act="customer-save"]');
  await page.waitForSelector('.cust-err');
  await stays(page, '[data-act="customer-save"]', save, 'a refused customer');
  assert.deepEqual(errors, []);
});
