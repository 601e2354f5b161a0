'use strict';
// The point-of-sale screen and its payment dialog in headless Chromium against the real backend,
// on a shop seeded in its database file: tiles, chips, search, scans, cart lines and prices, and
// the dialog's discounts, cash, methods, the payment flag and the work screen's payment request.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled, displayState, sleep } = require('./lib/shop');
const { inputAt } = require('./lib/input');

const tiles = (page) => page.$$eval('#grid .tile', (els) => els.map((e) => ({
  name: e.querySelector('.nm').textContent,
  cls: e.className,
  act: e.dataset.act || null,
  title: e.title,
  badge: e.querySelector('.badge').className + ' ' + e.querySelector('.badge').textContent,
  count: (e.querySelector('.count') || {}).textContent || null,  // an empty counter is hidden
  bg: e.style.background,
})));
const tileNames = async (page) => (await tiles(page)).map((x) => x.name);
const lines = (page) => page.$$eval('#cart-lines tbody tr', (rows) => rows.map((r) =>
  [r.querySelector('.name').textContent, r.querySelector('.qty b').textContent]));

test('tiles, badges, chips, search burst, Enter and scans', async (t) => {
  const s = await posSession(t);
  const { page } = s;
  assert.deepEqual(await tileNames(page), ['Bread', 'Cola 0.5 l', 'Croissant', 'Tea', 'Water 1 l']);
  const byName = Object.fromEntries((await tiles(page)).map((x) => [x.name, x]));
  assert.equal(byName['Cola 0.5 l'].badge, 'badge green 40');
  assert.equal(byName['Bread'].badge, 'badge amber 7');
  assert.equal(byName['Water 1 l'].badge, 'badge red 3');
  // Out of stock: "off", no action, its tooltip, and no category colour.
  assert.equal(byName.Croissant.cls, 'tile off');
  assert.equal(byName.Croissant.act, null);
  assert.equal(byName.Croissant.title, 'Out of stock');
  assert.equal(byName.Croissant.bg, '');
  assert.match(byName['Cola 0.5 l'].bg, /rgb\(29, 78, 216\)/);
  assert.equal(await page.$eval('#grid .tile:not(.off)', (e) => getComputedStyle(e).color), 'rgb(28, 28, 32)');

  // Chips filter in the page, without asking the backend.
  assert.deepEqual(await page.$$eval('#chips .chip', (e) => e.map((c) => c.textContent)), ['All', 'Drinks', 'Bakery', 'Empty']);
  const before = s.calls.length;
  await page.click('#chips .chip:has-text("Bakery")');
  assert.deepEqual(await tileNames(page), ['Bread', 'Croissant']);
  assert.equal(await page.textContent('#chips .chip.on'), 'Bakery');
  await page.click('#chips .chip:has-text("Empty")');
  assert.equal(await page.textContent('#grid'), 'No products found');
  await page.click('#chips .chip:has-text("All")');
  assert.equal((await tileNames(page)).length, 5);
  assert.equal(s.calls.length, before, 'no bridge call for the chips');
  await page.click('#grid .tile.off', { force: true });
  await sleep(100);
  assert.equal(s.count('cart_add', before), 0, 'an off tile does nothing');

  // A burst of typing sends one tile request, with the whole text.
  let from = s.calls.length;
  // Typed inside the page, 30 ms apart: keystrokes sent one by one from here can be spaced
  // wider than the pause on a busy machine.
  await page.focus('#search');
  await page.evaluate(async () => {
    const f = document.getElementById('search');
    for (const text of ['b', 'br', 'bre', 'brea']) {
      f.value = text;
      f.dispatchEvent(new Event('input', { bubbles: true }));
      await new Promise((r) => setTimeout(r, 30));
    }
  });
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile').length === 1);
  await sleep(300);
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'pos_products').map((c) => c.args.search), ['brea']);

  // Enter on a unique name adds it and empties the field; the counter follows on the tile.
  from = s.calls.length;
  await page.press('#search', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 1);
  await settled(s);
  assert.deepEqual(s.calls.slice(from).find((c) => c.cmd === 'cart_scan').args, { code: 'brea' });
  assert.equal(await page.inputValue('#search'), '');
  assert.equal((await tileNames(page)).length, 5);
  assert.equal((await tiles(page)).find((x) => x.name === 'Bread').count, '1');
  assert.match((await tiles(page)).find((x) => x.name === 'Bread').cls, /incart/);
  // The counter sits in the tile's top right corner, in front of the name.
  const corner = await page.$$eval('#grid .tile', (els) => {
    const tile = els.find((e) => e.querySelector('.nm').textContent === 'Bread');
    const t = tile.getBoundingClientRect();
    const c = tile.querySelector('.count').getBoundingClientRect();
    const front = document.elementFromPoint(c.left + c.width / 2, c.top + c.height / 2);
    return { top: c.top - t.top, right: t.right - c.right, size: c.height, front: front.className };
  });
  assert.deepEqual(corner, { top: 6, right: 6, size: 22, front: 'count' });

  // Enter on a text that several names hold keeps the text, and the backend says why.
  await page.fill('#search', 'a');
  await page.press('#search', 'Enter');
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), "No unique product for 'a'");
  await settled(s);
  assert.equal(await page.inputValue('#search'), 'a');
  assert.equal((await lines(page)).length, 1);

  // A scanned code adds its product whatever the search showed.
  await page.fill('#search', '3830005');
  await page.press('#search', 'Enter');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 2);
  await settled(s);
  assert.equal(await page.inputValue('#search'), '');

  // A tile click adds; the clear button empties the search and reloads the tiles.
  await page.fill('#search', 'col');
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile').length === 1);
  await page.click('#grid .tile');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 3);
  await page.click('[data-act="search-clear"]');
  await page.waitForFunction(() => document.querySelectorAll('#grid .tile').length === 5);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  assert.deepEqual(await lines(page), [['Bread', '1'], ['Tea', '1'], ['Cola 0.5 l', '1']]);

  // A tile clicked keeps the focus in the search field: the scanner's code and Enter that follow
  // add the scanned product, not the clicked tile a second time.
  await page.click('#grid .tile[data-id="2"]');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 4);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await (await inputAt(page)).scan('3830003');
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr .qty b').textContent === '2');
  await settled(s);
  assert.deepEqual(await lines(page), [['Bread', '2'], ['Tea', '1'], ['Cola 0.5 l', '1'], ['Water 1 l', '1']]);
  assert.deepEqual(s.errors, []);
});

test('cart lines: price edit, quantities, removal and the empty cart', async (t) => {
  const s = await posSession(t, {
    sql: "INSERT INTO customers(id, name, email) VALUES (7, 'Ana Novak', 'ana@example.com');",
  });
  const { page } = s;

  // The empty cart: its message, the fallback VAT row and a disabled payment button.
  assert.equal(await page.isDisabled('#pay-btn'), true);
  assert.equal(await page.textContent('#cart-lines .empty-cart'), 'Cart is empty – tap a product or scan a barcode');
  assert.deepEqual(await page.evaluate(() => S.pos.vat_lines), []);
  assert.deepEqual(await page.$$eval('#totals .trow', (r) => r.map((e) => e.textContent)),
    await page.evaluate(() => [S.pos.discount_label + S.pos.discount, 'VAT:' + money(0)]));

  await page.click('#grid .tile:has-text("Cola")');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 1);
  assert.equal(await page.isDisabled('#pay-btn'), false);

  // Price: Enter commits once (the blur of the removed input does not commit again).
  let from = s.calls.length;
  await page.click('#cart-lines .price');
  assert.equal(await page.inputValue('#price-inp'), '1.50');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'price-inp');
  await page.fill('#price-inp', '2,00');
  await page.press('#price-inp', 'Enter');
  await page.waitForSelector('#cart-lines .price.changed');
  await settled(s);
  assert.equal(s.count('cart_set_price', from), 1);
  assert.deepEqual(s.calls.slice(from).find((c) => c.cmd === 'cart_set_price').args, { idx: 0, text: '2,00' });
  const changed = await page.$eval('#cart-lines .price', (e) => [e.textContent, e.title]);
  assert.equal(changed[1], `Price changed from ${(await s.host.invoke('pos_state')).lines[0].orig_price}`);
  assert.match(changed[0], /2\.00$/);

  // Escape cancels without a call, and leaves no dialog state behind.
  from = s.calls.length;
  await page.click('#cart-lines .price');
  await page.fill('#price-inp', '9');
  await page.press('#price-inp', 'Escape');
  assert.equal(await page.$('#price-inp'), null);
  await sleep(150);
  assert.equal(s.count('cart_set_price', from), 0);
  assert.match(await page.textContent('#cart-lines .price'), /2\.00$/);

  // Leaving the input unchanged still commits its text, once.
  from = s.calls.length;
  await page.click('#cart-lines .price');
  await page.click('#totals');
  await page.waitForFunction(() => !document.getElementById('price-inp'));
  await settled(s);
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'cart_set_price').map((c) => c.args.text), ['2.00']);

  // Quantities; minus at 1 removes the line and the next line's index is taken anew.
  await page.click('#grid .tile:has-text("Tea")');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 2);
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="inc"]');
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr b').textContent === '2');
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="dec"]');
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr b').textContent === '1');
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="dec"]');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 1);
  assert.deepEqual(await lines(page), [['Tea', '1']]);
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="inc"]');
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr b').textContent === '2');

  // The customer list: a buyer, then the walk-in entry sends null.
  from = s.calls.length;
  await page.selectOption('#customer', '7');
  await page.waitForFunction(() => S.pos.customer_id === 7);
  await page.selectOption('#customer', '');
  await page.waitForFunction(() => S.pos.customer_id === null);
  assert.deepEqual(s.calls.slice(from).filter((c) => c.cmd === 'set_customer').map((c) => c.args.customer_id), [7, null]);

  // Remove and clear.
  await page.click('#grid .tile:has-text("Bread")');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 2);
  await page.click('#cart-lines tbody tr:nth-child(1) [data-act="remove"]');
  await page.waitForFunction(() => document.querySelectorAll('#cart-lines tbody tr').length === 1);
  assert.deepEqual(await lines(page), [['Bread', '1']]);
  await page.click('[data-act="clear"]');
  await page.waitForSelector('#cart-lines .empty-cart');
  assert.equal(await page.isDisabled('#pay-btn'), true);
  assert.deepEqual(s.errors, []);
});

test('payment dialog: opening, payment flag, cash, methods and quick discounts in Slovenian', async (t) => {
  const s = await posSession(t, {
    settings: { quick_discounts: '5 2.5 2.125', language: 'sl', mail_mode: 'smtp', smtp_host: '' },
  });
  const { page, host } = s;
  const tx = await page.evaluate(() => ({
    empty: t('Cart is empty'), card: t('Card / POS'), tendered: t('Tendered'), none: t('None'),
  }));

  // F12 with an empty cart: the error toast and no dialog.
  await page.keyboard.press('F12');
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), tx.empty);
  assert.equal(await page.evaluate(() => modalOpen()), false);

  for (let i = 0; i < 3; i++) await page.click('#grid .tile:has-text("Tea")');  // 9.00
  await page.waitForFunction(() => S.pos && S.pos.total_raw === 900);
  await settled(s);
  assert.equal((await displayState(host)).locked, false);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  assert.equal((await displayState(host)).locked, true, 'the display shows the cart locked');
  assert.equal(await page.inputValue('#tendered'), '9,00');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'tendered');
  // F12 again while the dialog is open does nothing.
  const opens = s.count('payment_open');
  await page.keyboard.press('F12');
  await sleep(100);
  assert.equal(s.count('payment_open'), opens);

  // Quick cash for 9.00: the total, then 10, 20 and 50.
  const cur = await page.evaluate(() => CUR);
  assert.deepEqual(await page.$$eval('#pay .cash .btn', (b) => b.map((e) => e.textContent)),
    ['9,00', '10,00', '20,00', '50,00'].map((x) => cur + x));
  await page.click('#pay .cash .btn:nth-child(3)');
  assert.equal(await page.inputValue('#tendered'), '20,00');
  const change = () => page.$eval('#change', (e) => [e.className, e.textContent]);
  assert.match((await change())[1], new RegExp(`${cur.replace(/[$]/g, '\\$')}11,00$`));
  assert.equal((await change())[0], 'change ok');
  await page.fill('#tendered', 'abc');
  assert.deepEqual((await change())[0], 'change danger');
  assert.match((await change())[1], /0,00$/);
  await page.fill('#tendered', '8,99');
  assert.equal((await change())[0], 'change danger');
  await page.fill('#tendered', '9');
  assert.equal((await change())[0], 'change ok');

  // Card hides the cash rows.
  await page.click(`#pay [data-act="pay-method"]:has-text("${tx.card}")`);
  assert.equal(await page.$('#tendered'), null);
  assert.equal(await page.$('#pay .cash'), null);
  await page.click('#pay [data-act="pay-method"][data-m="Cash"]');

  // Quick discounts: chips as the language writes them; 2.5 goes as "2,5", 2.125 keeps its value.
  assert.deepEqual(await page.$$eval('#pay [data-act="disc-quick"]', (b) => b.map((e) => e.textContent)),
    [tx.none, '5%', '2,5%', '2,125%']);
  await page.click('#pay [data-act="disc-quick"][data-p="2.5"]');
  await page.waitForFunction(() => S.pos.discount_pct === 2.5);
  // The "pos-changed" refresh may bring the new state first; the tendered amount follows only
  // with set_discount's own answer.
  await settled(s);
  assert.equal(s.calls.filter((c) => c.cmd === 'set_discount').pop().args.text, '2,5');
  assert.equal(await page.textContent('#pay .chip.on'), '2,5%');
  assert.equal(await page.inputValue('#tendered'), await page.evaluate(() => S.pos.total_plain), 'tendered follows the total');
  await page.click('#pay [data-act="disc-quick"][data-p="2.125"]');
  await page.waitForFunction(() => S.pos.discount_pct === 2.125);
  assert.equal(s.calls.filter((c) => c.cmd === 'set_discount').pop().args.text, '2,1250');
  await page.click('#pay [data-act="disc-quick"][data-p=""]');
  await page.waitForFunction(() => S.pos.discount_raw === 0);
  assert.equal(await page.textContent('#pay .chip.on'), tx.none);

  // A typed amount, then the same text as percent; a bad one shows the backend's error.
  await page.fill('#disc', '1,5');
  await page.press('#disc', 'Enter');
  await page.waitForFunction(() => S.pos.discount_raw === 150);
  await page.click('#pay [data-act="disc-mode"][data-pct="1"]');
  await page.waitForFunction(() => S.pos.discount_pct === 1.5);
  await page.fill('#disc', '150');
  await page.press('#disc', 'Enter');
  await page.waitForSelector('#pay .err');
  assert.equal(await page.textContent('#pay .err'), await page.evaluate(() => t('Invalid discount')));

  // E-mail without a mail set-up: disabled, with the note.
  assert.equal(await page.isDisabled('#pay [data-out="email"]'), true);
  assert.ok(await page.$('#pay .small'));

  // Cancel clears the flag; the display is unlocked again.
  await page.click('#pay .cancel');
  await page.waitForFunction(() => !modalOpen() && S.pay === null);
  await settled(s);
  assert.equal((await displayState(host)).locked, false);
  assert.equal((await host.invoke('pos_state')).payment_open, false);
  assert.deepEqual(s.errors, []);
});

test('a payment request from the work screen opens the dialog over another view', async (t) => {
  const s = await posSession(t);
  const { page, host } = s;
  await page.click('#grid .tile:has-text("Bread")');
  await page.waitForFunction(() => S.pos && !S.pos.empty);
  await page.click('#side .nav[data-view="products"]');
  await page.waitForFunction(() => S.view === 'products');

  const info = await host.invoke('connect_info');
  const token = new URL(info.work_url).searchParams.get('t');
  const res = await fetch(`${host.lanUrl}api/work/cmd?t=${token}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"type":"pay"}',
  });
  assert.equal(res.status, 200);
  await page.waitForSelector('#pay #tendered');
  assert.equal(await page.evaluate(() => S.view), 'pos');
  assert.equal(await page.getAttribute('#side .nav.on', 'data-view'), 'pos');
  assert.equal((await displayState(host)).locked, true);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => S.pay === null);
  await settled(s);
  assert.equal((await displayState(host)).locked, false);
  assert.deepEqual(s.errors, []);
});

test('a long shelf draws only the rows in sight: scrolling, a counter set out of sight, chips and a narrower window', async (t) => {
  // 600 products after the five, in category 1 every third; names sort after the five's.
  const s = await posSession(t, {
    sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600)
      INSERT INTO products(id, name, barcode, price, stock, low_stock, category_id)
        SELECT 100 + i, 'Zz ' || substr('000' || i, -3), '39' || (100 + i), 100, 50, 1,
          CASE WHEN i % 3 = 0 THEN 1 ELSE NULL END FROM n;`,
  });
  const { page } = s;
  const grid = () => page.evaluate(() => {
    const g = document.getElementById('grid');
    const names = Array.from(g.querySelectorAll('.tile .nm'), (e) => e.textContent);
    const cols = new Set(Array.from(g.querySelectorAll('.tile'), (e) => e.getBoundingClientRect().left)).size;
    return { names, cols, height: g.scrollHeight, width: g.querySelector('.tile').getBoundingClientRect().width };
  });
  const rowsHeight = (n, cols) => Math.ceil(n / cols) * 130 - 14;

  let g = await grid();
  assert.ok(g.names.length < 120, `${g.names.length} tiles drawn of 605`);
  assert.deepEqual(g.names.slice(0, 6), ['Bread', 'Cola 0.5 l', 'Croissant', 'Tea', 'Water 1 l', 'Zz 001']);
  // The grid is as tall as all 605 tiles would make it.
  assert.equal(g.height, rowsHeight(605, g.cols));

  // Tab walks on past the rows drawn at first: the focused tile stays focused as rows are drawn.
  await page.focus('#grid .tile');
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press('Tab');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }
  assert.deepEqual(await page.evaluate(() => [document.activeElement.querySelector('.nm').textContent, S.tiles[40].name]),
    ['Zz 036', 'Zz 036']);
  assert.notEqual((await grid()).names[0], 'Bread');
  await page.focus('#search');

  // A product far down the list, added elsewhere while its tile is not drawn: the counter is on
  // its tile once scrolled to it. The last tile is drawn at the bottom, and a click on it adds it.
  await s.host.invoke('cart_add', { product_id: 700 });
  await page.waitForFunction(() => S.pos.lines.length === 1);
  await page.evaluate(() => { const e = document.getElementById('grid'); e.scrollTop = e.scrollHeight; });
  await page.waitForFunction(() => document.querySelector('#grid .tile:last-child .nm').textContent === 'Zz 600');
  g = await grid();
  assert.ok(g.names.length < 120);
  assert.equal(g.height, rowsHeight(605, g.cols));
  assert.equal(await page.textContent('#grid .tile[data-id="700"] .count'), '1');
  await page.click('#grid .tile[data-id="699"]');
  await page.waitForFunction(() => S.pos.lines.length === 2);
  // The counter follows the cart's frame.
  await page.waitForFunction(() => document.querySelector('#grid .tile[data-id="699"] .count').textContent === '1');

  // Halfway down, the tiles drawn are those in sight.
  await page.evaluate(() => { document.getElementById('grid').scrollTop = 130 * 40; });
  await page.waitForFunction(() => document.querySelector('#grid .tile .nm').textContent !== 'Bread'
    && document.querySelector('#grid .tile:last-child .nm').textContent !== 'Zz 600');
  const inSight = await page.evaluate(() => {
    const box = document.getElementById('grid').getBoundingClientRect();
    const mid = document.elementFromPoint(box.left + 80, box.top + box.height / 2);
    return mid && mid.closest('.tile') ? mid.closest('.tile').querySelector('.nm').textContent : null;
  });
  assert.match(inSight, /^Zz \d{3}$/);

  // A chip's shorter list, chosen at the bottom of the long one, shows its own last rows; then
  // its top.
  await page.evaluate(() => { const e = document.getElementById('grid'); e.scrollTop = e.scrollHeight; });
  await page.click('#chips .chip:has-text("Drinks")');
  await page.waitForFunction(() => document.querySelector('#grid .tile:last-child .nm').textContent === 'Zz 600');
  await page.evaluate(() => { document.getElementById('grid').scrollTop = 0; });
  await page.waitForFunction(() => document.querySelector('#grid .tile .nm').textContent === 'Cola 0.5 l');
  g = await grid();
  assert.deepEqual(g.names.slice(0, 3), ['Cola 0.5 l', 'Water 1 l', 'Zz 003']);
  assert.equal(g.height, rowsHeight(202, g.cols));
  await page.click('#chips .chip:has-text("All")');

  // A narrower window: fewer columns, still at least 132 px wide, and the height follows.
  const wide = g.cols;
  await page.setViewportSize({ width: 1100, height: 820 });
  await page.waitForFunction((c) => new Set(Array.from(document.querySelectorAll('#grid .tile'),
    (e) => e.getBoundingClientRect().left)).size < c, wide);
  g = await grid();
  assert.ok(g.width >= 132, `tiles ${g.width} px wide`);
  assert.equal(g.height, rowsHeight(605, g.cols));
  assert.deepEqual(s.errors, []);
});
