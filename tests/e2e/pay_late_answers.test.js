'use strict';
// The payment dialog when the backend answers late: however late the answers, the presses end as
// they would have had each answer come before the next press. A discount's total replaces the
// amount tendered before its press and never one typed or chosen after it; a button held down
// while an answer redraws it still acts, once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { posSession, settled } = require('./lib/shop');
const { sql } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { eventually } = require('./lib/wait');

const PDF = '#pay [data-out="pdf"]';
const sales = (s) => Number(sql(s.host.dataDir, 'SELECT COUNT(*) FROM sales'));
const lastSale = (s) => sql(s.host.dataDir,
  "SELECT total || ' ' || paid || ' ' || change_due FROM sales ORDER BY id DESC LIMIT 1");

// Four teas (12.00) in the cart and the payment dialog open on them, every answer in.
async function teasToPay(s, h) {
  for (let i = 0; i < 4; i++) await s.page.click('#grid .tile:has-text("Tea")');
  await s.page.waitForFunction(() => S.pos && S.pos.total_raw === 1200 && posCalls.size === 0);
  await s.page.keyboard.press('F12');
  await s.page.waitForSelector('#pay #tendered');
  await h.idle();
}

async function saleDone(s, h, count) {
  await s.page.waitForSelector('#pay', { state: 'detached' });
  await h.idle();
  await s.page.waitForFunction(() => S.pos && S.pos.empty && posCalls.size === 0);
  assert.equal(sales(s), count);
}

const discount = async (page, text) => {
  await page.fill('#disc', text);
  await page.press('#disc', 'Enter');
};
// At a person's pace, as the payment dialog tells a scanned code by its pace.
const tender = async (page, text) => {
  await page.click('#tendered');
  await page.keyboard.press('Control+A');
  await page.keyboard.type(text, { delay: 60 });
};
const pct = (page) => page.click('#pay [data-act="disc-mode"][data-pct="1"]');
const quickCash = (page, cents) => page.click(`#pay [data-act="cash"][data-c="${cents}"]`);

// Presses made in the dialog one after another, then the completion; the sale they store (total,
// paid, change).
const CASES = [
  ['an amount discount, the sale completed before its answer', [(p) => discount(p, '2,5')], (p) => p.click(PDF), '950 950 0'],
  ['an amount typed before the discount', [(p) => tender(p, '20'), (p) => discount(p, '2,5')], (p) => p.click(PDF), '950 950 0'],
  ['an amount typed after the discount', [(p) => discount(p, '2,5'), (p) => tender(p, '20')], (p) => p.click(PDF), '950 2000 1050'],
  ['quick cash chosen before the discount', [(p) => quickCash(p, 2000), (p) => discount(p, '2,5')], (p) => p.click(PDF), '950 950 0'],
  ['quick cash chosen after the discount', [(p) => discount(p, '2,5'), (p) => quickCash(p, 2000)], (p) => p.click(PDF), '950 2000 1050'],
  ['an amount typed between two discounts', [(p) => discount(p, '2'), (p) => tender(p, '20'), (p) => discount(p, '3')],
    (p) => p.press('#tendered', 'Enter'), '900 900 0'],
  ['an amount and then percent, nothing typed', [(p) => discount(p, '10'), pct],
    (p) => p.press('#tendered', 'Enter'), '1080 1080 0'],
];

test('a discount replaces the amount tendered before its press, never one after: as if answered at once', async (t) => {
  // Fourteen sales of four teas sell more than the shelf holds.
  const s = await posSession(t, { settings: { allow_negative_stock: '1' } });
  const { page } = s;
  const h = await holdAnswers(page);
  let count = 0;
  for (const [what, presses, complete, stored] of CASES) {
    const [total, paid, change] = stored.split(' ').map(Number);

    // Every answer held until the completion is pressed.
    await teasToPay(s, h);
    h.hold();
    for (const press of presses) await press(page);
    await complete(page);
    await h.stillHeld(what);
    await saleDone(s, h, ++count);
    assert.equal(lastSale(s), stored, what);

    // The same presses, each answered before the next: the dialog shows that change, and the
    // completion stores the same sale.
    await teasToPay(s, h);
    for (const press of presses) {
      await press(page);
      await h.idle();
    }
    assert.equal(await page.textContent('#pay .amount-due'), await page.evaluate((c) => money(c), total), what);
    assert.equal(await page.textContent('#change'), await page.evaluate((c) => t('Change: {0}', money(c)), change), what);
    assert.equal(await page.evaluate(() => parseMoney($('#tendered').value)), paid, what);
    await complete(page);
    await saleDone(s, h, ++count);
    assert.equal(lastSale(s), stored, `${what}, answered at once`);
  }

  // The receipt tells what the sale stored: no change for an amount never typed.
  const no = sql(s.host.dataDir, 'SELECT invoice_no FROM sales ORDER BY id LIMIT 1');
  const pdf = path.join(s.host.dataDir, 'invoices', `${no}.pdf`);
  await eventually(() => fs.existsSync(pdf) && fs.statSync(pdf).size > 1000, 'the receipt PDF');
  const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
  assert.match(text, /Paid:\s+\D*9\.50\n/);
  assert.doesNotMatch(text, /Change:/);
  assert.deepEqual(s.errors, []);
});

// How an answer comes to draw the dialog again while the mouse is held on an output, and the
// sale then made: a quick discount pressed just before, or a discount typed and sent as the
// press leaves its field.
const REDRAWS = [
  ['a quick discount', (page) => page.click('#pay [data-act="disc-quick"][data-p="10"]'), '1080 1080 0'],
  ['a discount typed', (page) => page.fill('#disc', '10'), '200 200 0'],
];

// Four teas with 1.00 off in the dialog, so that a new discount draws it again without moving
// the outputs; the answers held from `before` on, the mouse held down on `sel`.
async function holdAcrossRedraw(s, h, before, sel) {
  const { page } = s;
  await teasToPay(s, h);
  await discount(page, '1');
  await h.idle();
  h.hold();
  await before(page);
  const box = await page.locator(sel).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.evaluate((q) => { window.heldButton = document.querySelector(q); }, sel);
  h.release();
  // The answer draws the dialog again: the button held is another element now, where the old
  // one was.
  await page.waitForFunction((q) => S.pos.discount_raw !== 100 && document.querySelector(q) !== window.heldButton
    && !window.heldButton.isConnected, sel);
  assert.deepEqual(await page.locator(sel).boundingBox(), box);
}

test('a button held down while an answer draws the dialog again acts once on release, and only there', async (t) => {
  const s = await posSession(t, { settings: { quick_discounts: '10' } });
  const { page } = s;
  const h = await holdAnswers(page);

  // Released on the same output: the sale is made, once.
  let count = 0;
  for (const [what, before, stored] of REDRAWS) {
    await holdAcrossRedraw(s, h, before, PDF);
    await page.mouse.up();
    await saleDone(s, h, ++count);
    assert.equal(s.count('complete_sale'), count, what);
    assert.equal(lastSale(s), stored, what);
  }

  // Released on another output: nothing happens, and the dialog stays for the next press.
  await holdAcrossRedraw(s, h, REDRAWS[0][1], PDF);
  const pos = await page.locator('#pay [data-out="pos"]').boundingBox();
  await page.mouse.move(pos.x + pos.width / 2, pos.y + pos.height / 2);
  await page.mouse.up();
  await h.idle();
  assert.equal(s.count('complete_sale'), count);
  assert.equal(await page.evaluate(() => modalOpen() && S.pay !== null), true);
  await page.click(PDF);
  await saleDone(s, h, ++count);
  assert.deepEqual(s.errors, []);
});

test('a double click on each output makes one sale, also while the answers are late', async (t) => {
  const s = await posSession(t, {
    settings: { mail_mode: 'smtp', smtp_host: '127.0.0.1', smtp_port: '9', smtp_scheme: 'none',
      smtp_from_address: 'shop@example.si' },
    sql: "INSERT INTO customers(id, name, email, is_buyer) VALUES (7, 'Kupec', 'kupec@example.si', 1);",
  });
  const { page, host } = s;
  const h = await holdAnswers(page);
  let count = 0;
  for (const out of ['pos', 'pdf', 'email']) {
    await host.invoke('set_customer', { customer_id: 7 });
    await teasToPay(s, h);
    // The first click on "E-mail" shows the address, the customer's; the second sends.
    h.hold();
    await page.dblclick(`#pay [data-out="${out}"]`);
    h.release();
    await saleDone(s, h, ++count);
    await settled(s);
    assert.equal(s.count('complete_sale'), count, out);
  }
  assert.deepEqual(s.errors, []);
});
