'use strict';
// Keys land where the cashier aimed them, told by the times they were made and not by when the
// page got them: a code scanned into the open payment dialog never pays; a person's amount and
// Enter do; keys made before a press go to the field that had the focus then, even when the press
// reaches the page first.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled } = require('./lib/shop');
const { sql, openScreen } = require('./lib/backoffice');
const { inputAt, centreOf, SCANNER_GAP, PERSON_DELAY: PERSON_GAP } = require('./lib/input');

// E-mail set up, so that the payment dialog offers its address field.
const SHOP = {
  settings: {
    mail_mode: 'smtp', smtp_host: '127.0.0.1', smtp_port: '9', smtp_scheme: 'none', smtp_from_address: 'shop@example.si',
  },
};

const sales = (s) => sql(s.host.dataDir, "SELECT group_concat(total || ' ' || paid, ';') FROM sales");
const cartOf = async (s) => (await s.host.invoke('pos_state')).lines.map((l) => `${l.name} ${l.qty}`);

// Two teas (6.00) in the cart and the payment dialog open (again).
async function twoTeasToPay(s) {
  if (await s.page.evaluate(() => modalOpen())) await s.page.keyboard.press('Escape');
  await settled(s);
  await s.page.evaluate(() => invoke('cart_clear').then(() => loadPos()));
  for (let i = 0; i < 2; i++) await s.page.click('#grid .tile:has-text("Tea")');
  await settled(s);
  await s.page.keyboard.press('F12');
  await s.page.waitForSelector('#pay #tendered');
  await settled(s);
}

// What the dialog's fields and amounts hold.
const payFields = (page) => page.evaluate(() => ({
  tendered: $('#tendered').value,
  disc: $('#disc').value,
  email: $('#pay-email') ? $('#pay-email').value : null,
  state: [S.pay.tendered, S.pay.typedAt < S.pay.setAt, S.pay.email],
  change: $('#change').textContent,
}));

test('a code scanned into the open payment dialog never pays, in any of its fields, however late its keys come', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  // [what, the field, what a person typed there first (or null), the code, the pace its keys reach
  // the page at (ms; 0: at once)]
  const CASES = [
    ['13 digits into the amount, taken at once', '#tendered', null, '3830000000021', 0],
    ['7 digits into the amount, taken 40 ms a key', '#tendered', null, '3830005', 40],
    ['13 digits after a person typed 50, taken 40 ms a key', '#tendered', '50', '3830000000021', 40],
    ['7 digits after a person typed 50, taken at once', '#tendered', '50', '3830005', 0],
    ['13 digits into the discount, taken at once', '#disc', null, '3830000000021', 0],
    ['7 digits into the discount, taken 40 ms a key', '#disc', '5', '3830005', 40],
    ['13 digits into the address, taken 40 ms a key', '#pay-email', 'a@b.si', '3830000000021', 40],
  ];
  for (const [what, field, typed, code, pace] of CASES) {
    await twoTeasToPay(s);
    if (field === '#pay-email') {
      await page.click('#pay [data-out="email"]');
      await page.waitForSelector('#pay-email');
    }
    await page.click(field);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    if (typed) await k.type(typed, k.clock(), PERSON_GAP);
    await settled(s);
    const before = await payFields(page);
    const end = await k.type(code, k.clock(), SCANNER_GAP, pace);
    if (pace) await new Promise((r) => setTimeout(r, pace));
    await k.key('Enter', end);
    await settled(s);
    assert.equal(s.count('complete_sale'), 0, `${what}: no sale asked for`);
    assert.equal(sales(s), '', `${what}: no sale stored`);
    assert.deepEqual(await payFields(page), before, `${what}: the fields hold what they held before the code`);
    assert.equal(await page.textContent('#pay .err'), `Scanned code ${code}: close the payment to add the item`, what);
    assert.deepEqual(await cartOf(s), ['Tea 2'], `${what}: the cart as it was`);
  }

  // After a refused code the cashier's own Enter pays what was typed: 50.
  await twoTeasToPay(s);
  await k.type('50', k.clock(), PERSON_GAP);
  const end = await k.type('3830000000021', k.clock(), SCANNER_GAP);
  await k.key('Enter', end);
  await settled(s);
  assert.equal(await page.inputValue('#tendered'), '50');
  await k.key('Enter', k.clock() + PERSON_GAP);
  await page.waitForSelector('#pay', { state: 'detached' });
  await settled(s);
  assert.equal(sales(s), '600 5000');

  // And in Slovenian.
  await s.host.invoke('set_language', { code: 'sl' });
  await page.evaluate(async () => { await bootI18n(); await go('pos'); });
  await page.waitForSelector('#grid .tile');
  await twoTeasToPay(s);
  await k.key('Enter', await k.type('3830005', k.clock(), SCANNER_GAP));
  await settled(s);
  assert.equal(await page.textContent('#pay .err'), 'Skenirana koda 3830005: za dodajanje artikla zaprite plačilo');
  assert.deepEqual(s.errors, []);
});

test('a press on an output made after a scanned code never pays with it: pressed as its last keys still come, or after a code without Enter', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  const CODE = '3830000000021';
  const PDF = '#pay [data-out="pdf"]';
  // [what, whether the scanner sends Enter, how many of the code's keys reach the page before the
  // press does, the pace they reach it at (ms; 0: at once)]
  const CASES = [
    ['the press overtakes the last five keys and the Enter', true, 8, 0],
    ['the press overtakes all but the first two keys, which came 60 ms apart', true, 2, 60],
    ['the press overtakes only the Enter', true, CODE.length, 0],
    ['a scanner that sends no Enter, the press long after', false, CODE.length, 0],
  ];
  let stored = 0;
  for (const [what, enter, before, pace] of CASES) {
    await twoTeasToPay(s);
    await k.type('50', k.clock(), PERSON_GAP);
    await settled(s);
    const fields = await payFields(page);
    const [x, y] = await centreOf(page, PDF);
    await k.move(x, y, k.clock());
    const at = k.clock();
    await k.type(CODE.slice(0, before), at, SCANNER_GAP, pace);
    const pressAt = enter || before < CODE.length ? at + 40 : at + 400;
    await k.press(x, y, pressAt);
    await k.type(CODE.slice(before), at + before * SCANNER_GAP, SCANNER_GAP);
    if (enter) await k.key('Enter', at + CODE.length * SCANNER_GAP);
    await settled(s);
    assert.equal(s.count('complete_sale'), stored, `${what}: no sale asked for`);
    assert.deepEqual(await payFields(page), fields, `${what}: the fields hold what they held before the code`);
    assert.equal(await page.textContent('#pay .err'), `Scanned code ${CODE}: close the payment to add the item`, what);
    // The cashier's next press pays what was typed.
    await page.click(PDF);
    await page.waitForSelector('#pay', { state: 'detached' });
    await settled(s);
    stored += 1;
    assert.equal(sql(s.host.dataDir, "SELECT total || ' ' || paid FROM sales ORDER BY id DESC LIMIT 1"), '600 5000', what);
  }
  assert.deepEqual(s.errors, []);
});

test("a person's amount and Enter pay at once, however late the keys come", async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  // Keys a person made 60 ms apart, reaching the page at once (a machine that stalled) or 40 ms
  // apart; and a longer amount.
  const CASES = [['20', 0, '600 2000'], ['20', 40, '600 2000'], ['1000.50', 0, '600 100050']];
  for (const [amount, pace, stored] of CASES) {
    await twoTeasToPay(s);
    const end = await k.type(amount, k.clock(), PERSON_GAP, pace);
    await k.key('Enter', end + PERSON_GAP);
    await page.waitForSelector('#pay', { state: 'detached' });
    await settled(s);
    assert.equal(sql(s.host.dataDir, "SELECT total || ' ' || paid FROM sales ORDER BY id DESC LIMIT 1"), stored, `${amount}, ${pace} ms`);
  }
  assert.equal(s.count('complete_sale'), CASES.length);
  assert.deepEqual(s.errors, []);
});

test('a press that overtakes keys made before it: the keys go where the focus was when they were made', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  const CODE = '3830000000021';

  // New product: the code scanned into Code, Price pressed as its last five keys are still on
  // their way, then the price typed. The press reaches the page first.
  await openScreen(page, 'products', '[data-act="product-new"]');
  await page.click('[data-act="product-new"]');
  await page.waitForSelector('#pd-price');
  await page.fill('#pd-name', 'Bike bell');
  await page.fill('#pd-price', '');
  await page.click('#pd-barcode');
  const at = k.clock();
  await k.type(CODE.slice(0, 8), at, SCANNER_GAP);
  const [px, py] = await centreOf(page, '#pd-price');
  await k.press(px, py, at + 40);
  await k.type(CODE.slice(8), at + 8 * SCANNER_GAP, SCANNER_GAP);
  await k.type('2.5', at + 40 + PERSON_GAP, PERSON_GAP);
  assert.deepEqual(await page.evaluate(() => [$('#pd-barcode').value, $('#pd-price').value, document.activeElement.id]),
    [CODE, '2.5', 'pd-price']);
  await page.click('[data-act="product-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  await settled(s);
  assert.equal(sql(s.host.dataDir, "SELECT barcode || ' ' || price FROM products WHERE name = 'Bike bell'"), `${CODE} 250`);
  assert.deepEqual(s.errors, []);
});

test('at the till a code and its Enter, then a press that reaches the page first: both land', async (t) => {
  const s = await posSession(t, SHOP);
  const { page } = s;
  const k = await inputAt(page);
  // Tea's code and its Enter, then a press; the press reaches the page ahead of the code's last
  // two digits and its Enter. On a tile both land; on a line's price the code still scans and the
  // price editor opens untouched.
  const CASES = [
    ['a tile', '#grid .tile:has-text("Bread")', ['Water 1 l 1', 'Bread 1', 'Tea 1']],
    ["a line's price", '#cart-lines tbody tr:nth-child(1) [data-act="price-edit"]', ['Water 1 l 1', 'Tea 1']],
  ];
  for (const [what, target, cart] of CASES) {
    await page.evaluate(() => invoke('cart_clear').then(() => invoke('cart_add', { product_id: 2 })).then(() => loadPos()));
    await settled(s);
    await page.focus('#search');
    const [x, y] = await centreOf(page, target);
    // The pointer rests on the target before the code, as a hand's does: a move sent between the
    // keys and the press would hold the press back a frame, and on a busy machine long enough for
    // the search field's tile list to follow the digits typed and take the tile away.
    await k.move(x, y, k.clock());
    const from = k.clock();
    await k.type('38300', from, SCANNER_GAP);
    await k.press(x, y, from + 30);
    await k.type('05', from + 10, SCANNER_GAP);
    await k.key('Enter', from + 14);
    await settled(s);
    assert.deepEqual((await cartOf(s)).sort(), [...cart].sort(), what);
    assert.equal(await page.inputValue('#search'), '', `${what}: the code left the search field`);
    if (target.includes('price-edit')) {
      assert.equal(await page.evaluate(() => document.activeElement.id), 'price-inp', `${what}: the price editor has the focus`);
      assert.equal(await page.inputValue('#price-inp'), '0.80', `${what}: the price as it was`);
    }
    await page.keyboard.press('Escape');
  }
  assert.equal(s.count('cart_set_price'), 0);
  assert.deepEqual(s.errors, []);
});
