'use strict';
// The phone work screen, served by the real LAN server of kestrova-e2e-host, in headless Chromium;
// its commands go through the real remote-command worker into the PC's cart.
const test = require('node:test');
const assert = require('node:assert/strict');
const { PHONE, TABLET, eventually, startLan, screenshot, cartLines, watchNotices } = require('./lan_pages_lib');
const { route } = require('./lib/routes');

const hidden = (page, id) => page.evaluate((i) => getComputedStyle(document.getElementById(i)).display === 'none', id);
const tileNames = (page) => page.$$eval('#grid .tile .tname', (els) => els.map((e) => e.textContent));
const tile = (page, name) => page.locator('#grid .tile', { has: page.locator('.tname', { hasText: name }) });

test('tiles add lines; the cart tab changes quantities and removes lines', async (t) => {
  const lan = await startLan(t, PHONE);
  const token = await lan.workToken();
  const page = await lan.open(`/work?t=${token}`);
  await eventually(async () => (await tileNames(page)).includes('Coke 50cl'), 'the product tiles');
  await eventually(async () => (await page.textContent('#shopName')) === 'My Store', 'the first state');
  assert.equal(await page.textContent('#tabCart'), 'Cart (0)');
  await screenshot(page, 'work-products-390x844');

  await tile(page, 'Coke 50cl').click();
  await eventually(async () => JSON.stringify(await cartLines(lan.host)) === JSON.stringify([{ id: 21, name: 'Coke 50cl', qty: 1 }]),
    'Coke in the PC cart');
  await eventually(async () => (await page.textContent('#tabCart')) === 'Cart (1)', 'the cart count');
  assert.equal(await tile(page, 'Coke 50cl').locator('.bubble').textContent(), '1');
  await tile(page, 'Almond Nut 250g').click();
  await eventually(async () => (await cartLines(lan.host)).length === 2, 'two lines');

  await page.click('#tabCart');
  assert.equal(await hidden(page, 'productsPane'), true);
  await eventually(async () => (await page.$$('#lines .line')).length === 2, 'two cart lines');
  const first = page.locator('#lines .line').first();
  assert.equal(await first.locator('.lname').textContent(), 'Coke 50cl');
  assert.equal(await first.locator('.each').textContent(), '₦300.00 each');
  await first.locator('button.inc').click();
  await eventually(async () => (await cartLines(lan.host))[0].qty === 2, 'quantity 2');
  await eventually(async () => (await first.locator('.qty').textContent()) === '2', 'the page shows 2');
  await first.locator('button.dec').click();
  await eventually(async () => (await cartLines(lan.host))[0].qty === 1, 'quantity 1 again');
  await page.locator('#lines .line').nth(1).locator('button.x').click();
  await eventually(async () => (await cartLines(lan.host)).length === 1, 'the almond line removed');
  await eventually(async () => (await page.$$('#lines .line')).length === 1, 'one cart line on the page');
  assert.equal(await page.textContent('#total'), '₦300.00');
  await screenshot(page, 'work-cart-390x844');

  page.once('dialog', (d) => { assert.equal(d.message(), 'Clear the whole cart?'); d.accept(); });
  await page.click('#clear');
  await eventually(async () => (await cartLines(lan.host)).length === 0, 'an empty cart');
  await eventually(async () => /Cart is empty\./.test(await page.textContent('#lines')), 'the empty message');
  await eventually(async () => (await page.textContent('#notice')) === 'Cart cleared', 'the notice');
  assert.equal(await page.evaluate(() => document.getElementById('notice').classList.contains('error')), false);
  assert.equal(await page.isDisabled('#pay'), true);
  assert.deepEqual(lan.errors, []);
});

test('search, Enter by barcode, single result and scan', async (t) => {
  const lan = await startLan(t, PHONE);
  const page = await lan.open(`/work?t=${await lan.workToken()}`);
  await eventually(async () => (await tileNames(page)).length > 3, 'the product tiles');

  await page.fill('#q', 'almond');
  await eventually(async () => JSON.stringify(await tileNames(page)) === '["Almond Nut 250g"]', 'the search result');

  // Enter with exactly one listed product adds it.
  await page.fill('#q', 'almond');
  await page.press('#q', 'Enter');
  await eventually(async () => (await cartLines(lan.host)).some((l) => l.id === 13), 'almond added');
  assert.equal(await page.inputValue('#q'), '');
  await eventually(async () => (await tileNames(page)).length > 3, 'the full list again');

  // Enter with a listed barcode adds that product (not a scan).
  await page.fill('#q', '6150000000021');
  await page.click('#go');
  await eventually(async () => (await cartLines(lan.host)).some((l) => l.id === 21), 'coke added by barcode');

  // Anything else is sent as a scan; the worker's refusal comes back as an error notice.
  await eventually(async () => (await tileNames(page)).length > 3, 'the full list again');
  await page.fill('#q', '999');
  await page.press('#q', 'Enter');
  await eventually(async () => (await page.textContent('#notice')) === "⚠ No product with barcode '999'", 'the scan notice');
  assert.equal(await page.evaluate(() => document.getElementById('notice').classList.contains('error')), true);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('notice')).backgroundColor), 'rgb(220, 38, 38)');

  // Blank Enter does nothing.
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
  await page.fill('#q', '   ');
  await page.press('#q', 'Enter');
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(posts, []);
  assert.deepEqual(lan.errors, []);
});

test('a payment request opens payment on the PC and locks the screen', async (t) => {
  const lan = await startLan(t, TABLET);
  await lan.host.invoke('cart_add', { product_id: 21 });
  const page = await lan.open(`/work?t=${await lan.workToken()}`);
  await eventually(async () => (await page.$$('#lines .line')).length === 1, 'the cart line');
  // Both panes side by side on a wide screen, without tabs.
  assert.equal(await hidden(page, 'tabs'), true);
  assert.equal(await hidden(page, 'cartPane'), false);
  assert.equal(Math.round((await page.locator('#cartPane').boundingBox()).width), 380);

  await page.click('#pay');
  await eventually(() => lan.events.events.some((e) => e.name === 'open-payment'), 'open-payment on the PC');
  await eventually(async () => !(await hidden(page, 'lock')), 'the lock banner');
  assert.equal(await page.textContent('#lock'), '🔒 Payment in progress on the PC – the cart is locked.');
  assert.equal(await page.isDisabled('#pay'), true);
  assert.equal(await page.isDisabled('#lines .line button.inc'), true);
  assert.equal((await lan.host.invoke('pos_state')).payment_open, true);
  await eventually(async () => (await page.textContent('#notice')) === 'Payment opened on the PC', 'the notice');
  await screenshot(page, 'work-locked-1024x768');

  // While locked a tile tap posts nothing.
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(r.url()); });
  await tile(page, 'Almond Nut 250g').click();
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(posts, []);

  await lan.host.invoke('payment_open', { open: false });
  await eventually(async () => hidden(page, 'lock'), 'the banner gone');
  assert.equal(await page.isDisabled('#pay'), false);
  assert.deepEqual(lan.errors, []);
});

test('a new link expires the old one; no token means no request at all', async (t) => {
  const lan = await startLan(t, PHONE);
  const old = await lan.workToken();
  const page = await lan.open(`/work?t=${old}`);
  await eventually(async () => (await tileNames(page)).length > 0, 'the tiles');
  assert.equal(await hidden(page, 'expired'), true);
  await lan.host.invoke('connect_new_token');
  await eventually(async () => !(await hidden(page, 'expired')), 'the expired screen');
  assert.equal(await page.textContent('#expired h1'), 'Link expired');
  assert.equal(await page.textContent('#expired p'),
    'Open the 📱 menu in Kestrova on the computer and scan the QR code again.');
  await screenshot(page, 'work-expired-390x844');

  const fresh = await lan.browser.context.newPage();
  const requests = [];
  fresh.on('request', (r) => requests.push(r.url()));
  await fresh.goto(lan.host.lanUrl + 'work', { waitUntil: 'load' });
  await new Promise((r) => setTimeout(r, 800));
  assert.equal(await hidden(fresh, 'expired'), false);
  assert.deepEqual(requests.filter((u) => u.includes('/api/')), []);
  assert.deepEqual(lan.errors, []);
});

test('stock badges, tile colours, Slovenian texts and outside text as text', async (t) => {
  const lan = await startLan(t, PHONE);
  let st = {
    version: 1, lang: 'en', theme: 'light', shop_name: '', status: 'idle', customer: '', items: [], item_count: 0,
    subtotal: '€0.00', discount: '€0.00', vat_label: 'VAT', vat: '€0.00', total: '€0.00', paid: '', change: '',
    invoice_no: '', currency: '€', customer_id: null, discount_raw: 0, discount_pct: null, locked: false,
    notice: '', notice_id: 0,
  };
  const products = [
    { id: 1, name: '<b>bold</b>', barcode: '', price: '€1.00', stock: 0, low_stock: 1, color: '#f0f0f0' },
    { id: 2, name: 'Three', barcode: '', price: '€1.00', stock: 3, low_stock: 10, color: '#202060' },
    { id: 3, name: 'Seven', barcode: '', price: '€1.00', stock: 7, low_stock: 10, color: '' },
    { id: 4, name: 'Ten', barcode: '', price: '€1.00', stock: 10, low_stock: 10, color: '' },
    { id: 5, name: 'Zero', barcode: '', price: '€1.00', stock: 0, low_stock: 0, color: '' },
  ];
  await route(lan.browser.context, (u) => u.pathname === '/api/work/state', (r) => r.fulfill({ json: st }));
  await route(lan.browser.context, (u) => u.pathname === '/api/work/products', (r) => r.fulfill({ json: products }));
  const page = await lan.open('/work?t=x');
  await eventually(async () => (await tileNames(page)).length === 5, 'the tiles');
  assert.equal(await page.$('#grid b'), null);
  assert.equal(await page.textContent('#shopName'), 'Kestrova');
  const tiles = await page.$$eval('#grid .tile', (els) => els.map((e) => ({
    badge: e.querySelector('.stock').className.replace('stock ', ''),
    out: e.classList.contains('out'),
    color: getComputedStyle(e).color,
    bg: getComputedStyle(e).backgroundColor,
  })));
  assert.deepEqual(tiles.map((x) => x.badge), ['red', 'red', 'amber', 'green', 'red']);
  assert.deepEqual(tiles.map((x) => x.out), [true, false, false, false, true]);
  assert.equal(tiles[0].color, 'rgb(28, 28, 32)');
  assert.equal(tiles[0].bg, 'rgb(240, 240, 240)');
  assert.equal(tiles[1].color, 'rgb(255, 255, 255)');
  assert.equal(tiles[2].bg, 'rgb(237, 238, 241)');

  st = { ...st, version: 2, lang: 'sl', status: 'paid', total: '€5,00', change: '€1,00', invoice_no: 'R-7',
    notice: '<i>n</i>', notice_id: 3,
    items: [] };
  await eventually(async () => (await page.textContent('#tabProducts')) === 'Izdelki', 'Slovenian tabs');
  assert.equal(await page.getAttribute('html', 'lang'), 'sl');
  assert.equal(await page.getAttribute('#q', 'placeholder'), 'Iščite ali vpišite/skenirajte črtno kodo + Enter');
  assert.equal(await page.textContent('#tabCart'), 'Košarica (0)');
  assert.equal(await page.textContent('#notice'), '<i>n</i>');
  assert.equal(await page.$('#notice i'), null);
  await page.click('#tabCart');
  assert.equal(await page.textContent('#lines .cart-empty div'), '✅ Plačano €5,00 · vračilo €1,00');
  assert.equal(await page.textContent('#lines .cart-empty small'), 'R-7');

  st = { ...st, version: 3, status: 'cart', notice: '', notice_id: 0,
    items: [{ product_id: 2, name: 'Three', qty: 2, price: '€1,00', subtotal: '€2,00' }], item_count: 2 };
  await eventually(async () => (await page.$$('#lines .line')).length === 1, 'the line');
  assert.equal(await page.textContent('#lines .each'), '€1,00 /kos');
  assert.equal(await page.textContent('#tabCart'), 'Košarica (2)');
  assert.deepEqual(lan.errors, []);
});

test('commands posted with curl reach the worker and change the cart', async (t) => {
  const execFile = require('node:util').promisify(require('node:child_process').execFile);
  const lan = await startLan(t, PHONE);
  const token = await lan.workToken();
  // Not a synchronous run: the notice watch below polls while curl runs.
  const post = async (body, type = 'application/json', tok = token) => (await execFile('curl', [
    '-s', '-o', '/dev/null', '-w', '%{http_code}', '-X', 'POST', '-H', `Content-Type: ${type}`,
    '--data-binary', body, `${lan.host.lanUrl}api/work/cmd?t=${tok}`,
  ])).stdout;
  const notices = watchNotices(t, `${lan.host.lanUrl}api/work/state?t=${token}`);
  assert.equal(await post('{"type":"add","product_id":21}'), '200');
  assert.equal(await post('["scan","6150000000013"]'), '200');
  assert.equal(await post('{"type":"inc","product_id":21}'), '200');
  assert.equal(await post('{"type":"add","product_id":21}', 'text/plain'), '415');
  assert.equal(await post('{"type":"add","product_id":21}', 'application/json', 'nope'), '401');
  await eventually(async () => JSON.stringify(await cartLines(lan.host)) ===
    JSON.stringify([{ id: 21, name: 'Coke 50cl', qty: 2 }, { id: 13, name: 'Almond Nut 250g', qty: 1 }]), 'the cart');
  // The scan's notice is the last one made: "inc" and the refused posts make none.
  assert.equal((await notices.next()).map((n) => n.notice).filter(Boolean).at(-1), 'Added Almond Nut 250g');
  await notices.stop();
  const state = await (await fetch(`${lan.host.lanUrl}api/work/state?t=${token}`)).json();
  assert.equal(state.item_count, 3);
  assert.equal(await post('{"type":"pay"}'), '200');
  await eventually(() => lan.events.events.some((e) => e.name === 'open-payment'), 'open-payment');
  // Refused by the worker while the payment dialog is open: still 200, the refusal is the notice.
  const shown = watchNotices(t, `${lan.host.lanUrl}api/display`);
  assert.equal(await post('{"type":"clear"}'), '200');
  await eventually(async () => (await shown.next()).some((n) => n.notice === '⚠ Payment in progress on the PC – cart is locked'),
    'the refusal notice');
  await shown.stop();
  assert.equal((await cartLines(lan.host)).length, 2);
});
