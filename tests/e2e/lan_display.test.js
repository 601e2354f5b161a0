'use strict';
// The customer display page, served by the real LAN server of kestrova-e2e-host, in headless Chromium.
const test = require('node:test');
const assert = require('node:assert/strict');
const { DISPLAY, PHONE, eventually, startLan, screenshot } = require('./lan_pages_lib');
const { route } = require('./lib/routes');

const visible = (page, id) => page.evaluate((i) => !document.getElementById(i).hidden, id);
const text = (page, sel) => page.textContent(sel);

test('welcome, then the cart followed within one poll, with the changed line flashing', async (t) => {
  const lan = await startLan(t, DISPLAY);
  // The page's own clock times its polls: start and end of every /api/display fetch.
  const page = await lan.open('/', {
    initScript: () => {
      window.__polls = [];
      const original = window.fetch;
      window.fetch = (url, ...rest) => {
        const p = { start: performance.now(), end: null };
        if (String(url).endsWith('/api/display')) window.__polls.push(p);
        return original(url, ...rest).finally(() => { p.end = performance.now(); });
      };
    },
  });
  const polls = () => page.evaluate(() => window.__polls);

  // The heartbeat has published the shop's state before any command.
  await eventually(async () => (await polls()).length > 0, 'a poll');
  await eventually(async () => (await text(page, '#shopName')) === 'My Store', 'the shop name');
  assert.equal(await visible(page, 'idle'), true);
  assert.equal(await visible(page, 'cart'), false);
  assert.equal(await text(page, '#count'), '');
  assert.equal(await page.getAttribute('#dot', 'title'), 'Connection');
  await screenshot(page, 'display-welcome-1280x800');

  // A cart changed through the command bridge shows at the next poll: counted in polls, not
  // milliseconds, so that a busy machine's slower timers do not matter. The page notes the poll
  // that showed it, as it shows it: a slow test would count the polls made while it looked.
  await page.evaluate(() => {
    const cart = document.getElementById('cart');
    window.__cartAt = null;
    new MutationObserver(() => {
      if (!cart.hidden && window.__cartAt === null) window.__cartAt = window.__polls.length;
    }).observe(cart, { attributes: true });
  });
  const pollsBefore = (await polls()).length;
  await lan.host.invoke('cart_add', { product_id: 13 });
  await eventually(async () => visible(page, 'cart'), 'the cart screen');
  const pollsTaken = (await page.evaluate(() => window.__cartAt)) - pollsBefore;
  assert.ok(pollsTaken <= 3, `the cart showed after ${pollsTaken} polls`);
  assert.equal(await text(page, '#items .row .name'), 'Almond Nut 250g');
  assert.equal(await text(page, '#items .row .detail'), '1 × ₦2,500.00');
  assert.equal(await text(page, '#items .row .amount'), '₦2,500.00');
  assert.equal(await text(page, '#count'), '1 item');
  assert.equal(await text(page, '#customer'), 'Walk-in Customer');
  assert.equal(await text(page, '#total'), '₦2,500.00');
  assert.equal(await text(page, '#vatLabel'), 'incl. VAT');
  assert.equal(await visible(page, 'discRow'), false, 'a zero discount is hidden');

  // Raising the quantity of the first of two lines flashes that line.
  await lan.host.invoke('cart_add', { product_id: 21 });
  await eventually(async () => (await page.$$('#items .row')).length === 2, 'two lines');
  await lan.host.invoke('cart_add', { product_id: 13 });
  await eventually(async () => (await text(page, '#count')) === '3 items', 'three items');
  const flashed = await page.evaluate(() =>
    [...document.querySelectorAll('#items .row')].map((r) => r.classList.contains('flash')));
  assert.deepEqual(flashed, [true, false]);
  await eventually(async () => !(await page.$('#items .row.flash')), 'the highlight to end');

  await lan.host.invoke('set_discount', { text: '10', pct: true });
  await eventually(async () => visible(page, 'discRow'), 'the discount row');
  assert.equal(await text(page, '#discount'), '-₦530.00');
  await screenshot(page, 'display-cart-1280x800');
  const layout = await page.evaluate(() => {
    const a = document.getElementById('items').getBoundingClientRect();
    const b = document.getElementById('totals').getBoundingClientRect();
    return { side: b.left >= a.right - 1, share: b.width / window.innerWidth };
  });
  assert.equal(layout.side, true, 'wide landscape screens put the totals beside the list');
  assert.ok(Math.abs(layout.share - 0.4) < 0.02, `totals take ${layout.share}`);

  // Polls never overlap and each starts 500 ms after the previous one ended.
  const done = (await polls()).filter((p) => p.end !== null);
  const gaps = done.slice(1).map((p, i) => p.start - done[i].end);
  assert.ok(gaps.length >= 2 && gaps.every((g) => g >= 495), `poll gaps ${gaps}`);
  assert.deepEqual(lan.errors, []);
});

test('the thank-you screen shows the change after a sale', async (t) => {
  const lan = await startLan(t, PHONE);
  const page = await lan.open('/');
  await lan.host.invoke('cart_add', { product_id: 21 });
  await eventually(async () => visible(page, 'cart'), 'the cart screen');
  // Taken before the sale: its screen cannot start earlier, however slow the machine.
  const paidAt = Date.now();
  const sale = await lan.host.invoke('complete_sale', { method: 'cash', tendered: '1000', output: 'pdf', email: null });
  assert.equal(sale.ok, true, JSON.stringify(sale));
  await eventually(async () => visible(page, 'paid'), 'the thank-you screen');
  assert.equal(await text(page, '#changeAmt'), '₦700.00');
  assert.equal(await text(page, '#paidAmt'), '₦1,000.00');
  assert.notEqual(await text(page, '#inv'), '');
  assert.equal(await text(page, '#count'), '');
  await screenshot(page, 'display-thank-you-390x844');

  // With no command in between, the heartbeat ends the thank-you screen after its 20 s.
  await eventually(async () => visible(page, 'idle'), 'the welcome screen again', 60000);
  const shown = Date.now() - paidAt;
  // Its 20 s, ended by the next 5 s heartbeat; the upper bound leaves room for a busy machine.
  assert.ok(shown >= 19500 && shown <= 40000, `the thank-you screen stayed ${shown} ms`);
  assert.equal(await visible(page, 'paid'), false);
});

// States the server would send, served in place of the real route, for what the till cannot
// produce on demand here: hostile names, a finished sale, another language, the dark theme.
function state(over) {
  return {
    version: 1, lang: 'en', theme: 'light', shop_name: 'Shop', status: 'cart', customer: 'Ana',
    items: [{ product_id: 1, name: 'Tea', qty: 1, price: '€1.00', subtotal: '€1.00' }],
    item_count: 1, subtotal: '€1.00', discount: '€0.00', vat_label: 'VAT', vat: '€0.18', total: '€1.00',
    paid: '', change: '', invoice_no: '', currency: '€', customer_id: null, discount_raw: 0,
    discount_pct: null, locked: false, notice: '', notice_id: 0, ...over,
  };
}

test('texts from the state are shown as text; languages, the thank-you screen and the dark theme', async (t) => {
  const lan = await startLan(t, DISPLAY);
  const context = lan.browser.context;
  let current = state({ items: [{ product_id: 1, name: '<b>x</b> & "q" \'a\'', qty: 3, price: '€1.00', subtotal: '€3.00' }],
    item_count: 3, shop_name: '<i>Shop</i>', customer: '<img src=x onerror=alert(1)>' });
  let fail = false;
  await route(context, '**/api/display', (route) =>
    fail ? route.fulfill({ status: 500, body: 'no' }) : route.fulfill({ json: current }));
  const page = await lan.open('/');
  await eventually(async () => (await text(page, '#items .name')) === '<b>x</b> & "q" \'a\'', 'the literal name');
  assert.equal(await page.$('#items b'), null);
  assert.equal(await page.$('#customer img'), null);
  assert.equal(await text(page, '#shopName'), '<i>Shop</i>');
  assert.equal(await text(page, '#count'), '3 items');
  assert.equal(await text(page, '#items .detail'), '3 × €1.00');

  // A failed poll turns the dot red and keeps the screen; the next good one turns it green.
  fail = true;
  await eventually(async () => (await page.getAttribute('#dot', 'class')) === 'bad', 'the red dot');
  assert.equal(await visible(page, 'cart'), true);
  fail = false;
  await eventually(async () => !(await page.getAttribute('#dot', 'class')), 'the green dot');

  current = state({ version: 2, lang: 'sl', status: 'cart', discount: '€0,50', shop_name: '' });
  await eventually(async () => (await text(page, '#shopName')) === 'Dobrodošli', 'the Slovenian welcome');
  assert.equal(await visible(page, 'discRow'), true);
  assert.equal(await text(page, '#discount'), '-€0,50');
  assert.equal(await text(page, '#count'), '1 artikel');
  assert.equal(await page.evaluate(() => document.querySelector('[data-t="Total"]').textContent), 'Skupaj');
  current = state({ version: 3, lang: 'sl', discount: '€0,00', item_count: 4 });
  await eventually(async () => (await text(page, '#count')) === '4 artiklov', 'the plural');
  assert.equal(await visible(page, 'discRow'), false);

  current = state({ version: 4, status: 'paid', items: [], item_count: 0, total: '€12.00', paid: '€20.00',
    change: '€8.00', invoice_no: 'R-000123', theme: 'dark' });
  await eventually(async () => visible(page, 'paid'), 'the thank-you screen');
  assert.equal(await text(page, '#changeAmt'), '€8.00');
  assert.equal(await text(page, '#paidAmt'), '€20.00');
  assert.equal(await text(page, '#inv'), 'R-000123');
  assert.equal(await text(page, '#customer'), '');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(21, 24, 28)');
  assert.equal(await page.getAttribute('meta[name="theme-color"]', 'content'), '#0f1114');
  await screenshot(page, 'display-thank-you-dark-1280x800');

  // "system" follows the device's preference live, without a new state.
  current = state({ version: 5, status: 'idle', theme: 'system' });
  await page.emulateMedia({ colorScheme: 'light' });
  await eventually(async () => visible(page, 'idle'), 'the welcome screen');
  assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(246, 246, 249)');
  await page.emulateMedia({ colorScheme: 'dark' });
  await eventually(async () => (await page.evaluate(() => getComputedStyle(document.body).backgroundColor)) === 'rgb(21, 24, 28)',
    'the dark scheme');
  assert.deepEqual(lan.errors, []);
});
