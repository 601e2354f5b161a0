'use strict';
// Completing sales from the payment dialog in headless Chromium against the real backend: cash
// with change in Slovenian, card and transfer, the PDF, the receipt reaching a private CUPS
// scheduler, the sale in the list, one sale for a double click, and the seller problem.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { posSession, settled, displayState, sleep } = require('./lib/shop');
const { startCups } = require('./lib/cups');

const salesRows = (dataDir) => {
  const out = execFileSync('sqlite3', ['-json', path.join(dataDir, 'kestrova.sqlite3'),
    'SELECT invoice_no, payment_method, total, paid, change_due FROM sales ORDER BY id'], { encoding: 'utf8' }).trim();
  return out ? JSON.parse(out) : [];
};

async function addTiles(s, names) {
  for (const n of names) {
    const before = await s.page.evaluate(() => (S.pos ? S.pos.item_count : 0));
    await s.page.click(`#grid .tile:has-text("${n}")`);
    await s.page.waitForFunction((b) => S.pos && S.pos.item_count === b + 1, before);
  }
  await settled(s);
}

async function afterSale(s, count) {
  await s.page.waitForFunction(() => S.pay === null && !modalOpen() && S.pos && S.pos.empty);
  await settled(s);
  assert.equal(salesRows(s.host.dataDir).length, count);
  assert.equal(await s.page.evaluate(() => document.activeElement.id), 'search');
  assert.equal((await displayState(s.host)).locked, false);
}

test('cash, card and transfer: change, the PDF, the receipt on the printer and the list', async (t) => {
  const cups = await startCups(['Receipts']);
  t.after(() => cups.stop());
  const s = await posSession(t, { settings: { language: 'sl', receipt_printer: 'Receipts' }, env: cups.env });
  const { page, host } = s;

  // Cash in Slovenian: "5,5" for 5.20 gives 0.30 back; a double click on PDF makes one sale.
  await addTiles(s, ['Bread', 'Bread', 'Water']);  // 2 × 2.20 + 0.80
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  await page.fill('#tendered', '5,5');
  assert.match(await page.textContent('#change'), /0,30$/);
  await page.dblclick('#pay [data-out="pdf"]');
  await afterSale(s, 1);
  assert.equal(s.count('complete_sale'), 1, 'one completion for the double click');
  const cash = salesRows(host.dataDir)[0];
  assert.deepEqual([cash.payment_method, cash.total, cash.paid, cash.change_due], ['Cash', 520, 550, 30]);
  assert.deepEqual(s.calls.find((c) => c.cmd === 'complete_sale').args,
    { method: 'Cash', tendered: '5,5', output: 'pdf', email: null });
  const pdf = path.join(host.dataDir, 'invoices', `${cash.invoice_no}.pdf`);
  assert.ok(fs.statSync(pdf).size > 1000, 'the receipt PDF is written');
  assert.equal(await page.evaluate(() => S.lastOut), 'pdf');
  assert.equal(await page.$$eval('#cart-lines tbody tr', (r) => r.length), 0);

  // Card, printed: the method's paid amount is the total, whatever was typed; the job reaches
  // the printer queue.
  await addTiles(s, ['Tea']);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  await page.fill('#tendered', '100');
  await page.click('#pay [data-m="Card / POS"]');
  assert.equal(await page.$('#tendered'), null);
  assert.equal(await page.getAttribute('#pay [data-out="pdf"]', 'class'), 'on', 'the last output is chosen');
  await page.click('#pay [data-out="pos"]');
  await afterSale(s, 2);
  const card = salesRows(host.dataDir)[1];
  assert.deepEqual([card.payment_method, card.total, card.paid, card.change_due], ['Card / POS', 300, 300, 0]);
  assert.equal(s.calls.filter((c) => c.cmd === 'complete_sale')[1].args.tendered, '');
  const jobs = await cups.jobs('Receipts', 1);
  assert.equal(jobs.length, 1, 'one receipt printed');
  assert.ok(jobs[0].includes(Buffer.from('Tea')), 'the receipt names the product');

  // Transfer; Enter in the tendered field repeats the last output (POS) for cash.
  await addTiles(s, ['Cola']);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  await page.click('#pay [data-m="Bank Transfer"]');
  await page.click('#pay [data-out="pdf"]');
  await afterSale(s, 3);
  assert.equal(salesRows(host.dataDir)[2].payment_method, 'Bank Transfer');
  await addTiles(s, ['Cola']);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  await page.press('#tendered', 'Enter');
  await afterSale(s, 4);
  assert.equal(s.calls.filter((c) => c.cmd === 'complete_sale')[3].args.output, 'pdf');

  // The sales list shows them, newest first.
  const list = await host.invoke('sales_list');
  assert.equal(list.length, 4);
  assert.deepEqual(list.map((r) => r.invoice_no), salesRows(host.dataDir).map((r) => r.invoice_no).reverse());
  assert.deepEqual(s.errors, []);
});

test('a refused sale keeps the dialog; a seller problem opens the seller choice', async (t) => {
  const s = await posSession(t, {
    sql: "INSERT INTO sellers(id, first_name, last_name) VALUES (1, 'Ana', 'Novak');",
  });
  const { page, host } = s;
  await page.evaluate(() => { window.openSellerDialog = () => { window.sellerDialogs = (window.sellerDialogs || 0) + 1; }; });
  await addTiles(s, ['Tea']);
  assert.match(await page.textContent('#seller-line .seller.missing'), /No seller selected/);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');

  // Too little cash: the backend's reason in the dialog, which stays open.
  await page.fill('#tendered', '2');
  await page.click('#pay [data-out="pdf"]');
  await page.waitForSelector('#pay .err');
  assert.equal(await page.textContent('#pay .err'), 'Amount tendered is less than total (₦3.00)');
  assert.equal(await page.evaluate(() => modalOpen()), true);

  // No seller chosen: the dialog closes, the seller choice opens, the reason is a toast.
  await page.fill('#tendered', '3');
  await page.click('#pay [data-out="pdf"]');
  await page.waitForFunction(() => window.sellerDialogs === 1);
  assert.equal(await page.evaluate(() => S.pay === null && !modalOpen()), true);
  await page.waitForSelector('#toasts .toast.bad:has-text("Select a seller first")');
  await settled(s);
  assert.equal((await host.invoke('pos_state')).payment_open, false);
  assert.equal((await displayState(host)).locked, false);
  assert.equal(salesRows(host.dataDir).length, 0);
  assert.deepEqual(s.errors, []);
});

test('the dialog keeps its top: buttons stay put when the discount row and the e-mail field appear', async (t) => {
  const s = await posSession(t, { settings: { quick_discounts: '10', mail_mode: 'smtp', smtp_host: '127.0.0.1',
    smtp_port: '2525', smtp_scheme: 'none', smtp_from_address: 'shop@example.si' } });
  const { page } = s;
  await addTiles(s, ['Bread', 'Tea']);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  const tops = () => page.evaluate(() => Object.fromEntries(
    [['dlg', '#modal .dlg'], ['chip', '#pay [data-act="disc-quick"][data-p="10"]'], ['method', '#pay [data-m="Card / POS"]'],
      ['email', '#pay [data-out="email"]'], ['pdf', '#pay [data-out="pdf"]']]
      .map(([k, sel]) => [k, document.querySelector(sel).getBoundingClientRect().top])));
  const before = await tops();
  assert.equal(await page.evaluate(() => S.pos.smtp_ok), true);

  // The discount row appears below the quick discounts, in the place kept for it: nothing moves.
  await page.click('#pay [data-act="disc-quick"][data-p="10"]');
  await page.waitForFunction(() => S.pos.discount_raw > 0 && $('#pay .amount-due').textContent === S.pos.total);
  const discounted = await tops();
  assert.deepEqual(discounted, before);

  // The e-mail field appears below the outputs: they stay where they were.
  await page.click('#pay [data-out="email"]');
  await page.waitForSelector('#pay #pay-email');
  const mailing = await tops();
  assert.deepEqual(mailing, discounted);

  // Card drops the cash fields: the method buttons above them stay too.
  await page.click('#pay [data-m="Card / POS"]');
  await page.waitForFunction(() => !$('#pay #tendered'));
  const card = await tops();
  assert.deepEqual([card.dlg, card.method], [before.dlg, mailing.method]);
  assert.deepEqual(s.errors, []);
});
