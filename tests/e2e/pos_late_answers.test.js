'use strict';
// The till when the backend answers late (a slow disk, a long report holding it): every answer
// of the bridge is held back 500 ms, and what the cashier types meanwhile must neither be lost
// nor joined to what was typed before.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled, sleep } = require('./lib/shop');
const { sql } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { inputAt, PERSON_DELAY } = require('./lib/input');

const lines = (page) => page.$$eval('#cart-lines tbody tr', (rows) => rows.map((r) =>
  [r.querySelector('.name').textContent, r.querySelector('.qty b').textContent]));

test('scans typed while earlier ones are answered: each code alone, in order, none lost', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  const h = await holdAnswers(page);
  await page.focus('#search');
  let from = s.calls.length;
  h.hold();
  const k = await inputAt(page);
  for (const code of ['3830001', '3830003', '3830005']) {
    await k.scan(code);
    await sleep(50);
  }
  h.release();
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 3);
  await h.idle();
  assert.deepEqual(await lines(page), [['Cola 0.5 l', '1'], ['Bread', '1'], ['Tea', '1']]);
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'cart_scan').map((c) => c.args.code),
    ['3830001', '3830003', '3830005']);
  assert.equal(await page.inputValue('#search'), '');

  // A code that finds nothing comes back in front of the next code typed meanwhile; Enter then
  // sends that next code alone and leaves the one to correct. The cashier types it at a person's
  // pace: a scanner's code would be sent on its own, without what was typed before it.
  from = s.calls.length;
  await page.keyboard.type('999');
  h.hold();
  await page.keyboard.press('Enter');
  await page.keyboard.type('383', { delay: PERSON_DELAY });
  h.release();
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), "No unique product for '999'");
  await page.waitForFunction(() => document.getElementById('search').value === '999383');
  await page.keyboard.type('0002', { delay: PERSON_DELAY });
  assert.equal(await page.inputValue('#search'), '9993830002', 'the caret stays after the typed text');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 4);
  await h.idle();
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'cart_scan').map((c) => c.args.code), ['999', '3830002']);
  assert.equal(await page.inputValue('#search'), '999');
  assert.equal(await page.evaluate(() => S.search), '999');

  // Once every scan is answered, what the cashier adds to the code is a correction of it.
  await page.keyboard.type('3');
  from = s.calls.length;
  await page.keyboard.press('Enter');
  await h.idle();
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'cart_scan').map((c) => c.args.code), ['9993']);
  assert.equal(await page.inputValue('#search'), '9993');
  assert.deepEqual(s.errors, []);
});

// `n` teas (3.00 each) in the cart, the answers held from now on, and the payment dialog open.
async function teasToPay(s, n) {
  for (let i = 0; i < n; i++) await s.page.click('#grid .tile:has-text("Tea")');
  await s.page.waitForFunction((cents) => S.pos && S.pos.total_raw === cents, n * 300);
  await settled(s);
  const h = await holdAnswers(s.page);
  await s.page.keyboard.press('F12');
  await s.page.waitForSelector('#pay #tendered');
  await h.idle();
  return h;
}

test('the payment dialog keeps what is typed while its own call is answered', async (t) => {
  const s = await posSession(t);
  const { page, host } = s;
  const h = await teasToPay(s, 2);  // 6.00

  // "%" chosen, then 100 typed and Enter: the answer to the mode's call is drawn after the first
  // key.
  h.hold();
  await page.click('[data-act="disc-mode"][data-pct="1"]');
  await page.locator('#disc').pressSequentially('1');
  await h.stillHeld();
  await h.idle();
  await page.locator('#disc').pressSequentially('00');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => S.pos.discount_pct === 100);
  await h.idle();
  assert.equal(await page.inputValue('#disc'), '100');
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'set_discount').map((c) => c.args),
    [{ text: '', pct: true }, { text: '100', pct: true }], 'each text applied once, as typed');
  assert.equal((await host.invoke('pos_state')).total_raw, 0);

  // The tendered amount typed while a discount is answered stays, and the change follows it.
  await page.fill('#disc', '');
  h.hold();
  await page.press('#disc', 'Enter');
  await page.click('#tendered');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('20');
  h.release();
  await page.waitForFunction(() => S.pos.total_raw === 600);
  await h.idle();
  assert.equal(await page.inputValue('#tendered'), '20');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tendered');
  assert.equal(await page.textContent('#change'), await page.evaluate(() => t('Change: {0}', money(1400))));
  assert.equal(await page.evaluate(() => S.pay.tendered), '20');
  assert.deepEqual(s.errors, []);
});

// Until the page's own cart calls under way are answered and drawn.
const cartDone = (page) => page.waitForFunction(() => posCalls.size === 0);

// Row `n` (from 1) of the cart and its button `act`.
const lineButton = (n, act) => `#cart-lines tbody tr:nth-child(${n}) [data-act="${act}"]`;

// Products not in the cart yet, a line each.
async function addTiles(s, names) {
  const n = names.length + await s.page.evaluate(() => S.pos.lines.length);
  for (const name of names) await s.page.click(`#grid .tile:has-text("${name}")`);
  await s.page.waitForFunction((count) => S.pos.lines.length === count && posCalls.size === 0, n);
  await settled(s);
}

test('a line pressed while a command above it is answered: the line pressed, once', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  await addTiles(s, ['Cola', 'Bread', 'Tea']);
  const h = await holdAnswers(page);

  // Cola removed, and "+" pressed on Bread before the removal is answered.
  h.hold();
  await page.click(lineButton(1, 'remove'));
  await page.click(lineButton(2, 'inc'));
  h.release();
  await cartDone(page);
  await h.idle();
  assert.deepEqual(await lines(page), [['Bread', '2'], ['Tea', '1']]);
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'cart_inc').map((c) => c.args), [{ idx: 0 }]);

  // A price typed on Tea while the removal of Bread is answered: the field stays on Tea's row as
  // the answer is drawn, and the price goes to Tea.
  h.hold();
  await page.click(lineButton(1, 'remove'));
  await page.click(lineButton(2, 'price-edit'));
  await page.keyboard.type('2.5');
  h.release();
  await cartDone(page);
  await h.idle();
  assert.equal(await page.$eval('#price-inp', (el) => el.closest('tr').querySelector('.name').textContent), 'Tea');
  assert.equal(await page.inputValue('#price-inp'), '2.5');
  await page.keyboard.press('Enter');
  await cartDone(page);
  await h.idle();
  assert.deepEqual(await page.evaluate(() => S.pos.lines.map((l) => [l.name, l.price_plain])), [['Tea', '2.50']]);

  // A double click on a line's ✖ removes that line only.
  await addTiles(s, ['Cola', 'Water']);
  h.hold();
  await page.dblclick(lineButton(2, 'remove'));
  h.release();
  await cartDone(page);
  await h.idle();
  assert.deepEqual(await lines(page), [['Tea', '1'], ['Water 1 l', '1']]);
  assert.deepEqual(s.errors, []);
});

test('the payment dialog: a tendered amount typed behind two discounts, a scan behind F12', async (t) => {
  const s = await posSession(t);
  const { page, host } = s;
  const lastSale = () => sql(host.dataDir, 'SELECT total || \' \' || paid || \' \' || change_due FROM sales ORDER BY id DESC LIMIT 1');
  const h = await teasToPay(s, 4);  // 12.00

  // 10 as an amount, then "%": leaving the field and the choice each send the discount. 50 is
  // typed as tendered before either is answered, and Enter pressed: the sale is paid with 50.
  // Typed at a person's pace, as the payment dialog tells a scanned code by its pace.
  h.hold();
  await page.click('#disc');
  await page.keyboard.type('10', { delay: 60 });
  await page.click('[data-act="disc-mode"][data-pct="1"]');
  await page.click('#tendered');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('50', { delay: 60 });
  await page.keyboard.press('Enter');
  h.release();
  await page.waitForSelector('#pay', { state: 'detached' });
  await h.idle();
  assert.deepEqual(s.calls.filter((c) => c.cmd === 'set_discount').map((c) => c.args),
    [{ text: '10', pct: false }, { text: '10', pct: true }]);
  assert.equal(lastSale(), '1080 5000 3920');

  // A code scanned between F12 and the dialog's opening is in the amount due, and in the
  // tendered amount that still follows the total.
  await addTiles(s, ['Tea']);
  await page.focus('#search');
  h.hold();
  await page.keyboard.press('F12');
  await (await inputAt(page)).scan('3830003');
  h.release();
  await page.waitForFunction(() => S.pay && posCalls.size === 0);
  await h.idle();
  assert.equal(await page.evaluate(() => S.pos.total_raw), 520);
  assert.equal(await page.textContent('#pay .amount-due'), await page.evaluate(() => money(520)));
  assert.equal(await page.inputValue('#tendered'), '5.20');
  await page.press('#tendered', 'Enter');
  await page.waitForSelector('#pay', { state: 'detached' });
  await h.idle();
  assert.equal(lastSale(), '520 520 0');
  assert.deepEqual(s.errors, []);
});
