'use strict';
// The till's refresh after a change: a change made elsewhere (the phone's work screen, a command
// from another caller) leaves the cashier's focus, typed text and open dialog alone; a change the
// page made itself is drawn once, from its command's answer; a burst of clicks leaves the cart
// exact; a tile click and a scan cost at most two bridge calls each.
const test = require('node:test');
const assert = require('node:assert/strict');
const { posSession, settled, displayState } = require('./lib/shop');

const lines = (page) => page.$$eval('#cart-lines tbody tr', (rows) => rows.map((r) =>
  [r.querySelector('.name').textContent, r.querySelector('.qty b').textContent]));
const rowCount = (page, n) => page.waitForFunction((want) =>
  document.querySelectorAll('#cart-lines tbody tr').length === want, n, { timeout: 30000 });
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return { id: el.id, value: el.value, from: el.selectionStart, to: el.selectionEnd };
});

// The phone's work screen: a command posted to the LAN server, as its page does.
async function phone(s) {
  const info = await s.host.invoke('connect_info');
  const token = new URL(info.work_url).searchParams.get('t');
  return async (cmd) => {
    const res = await fetch(`${s.host.lanUrl}api/work/cmd?t=${token}`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(cmd),
    });
    assert.equal(res.status, 200);
  };
}

// Resolves once the page has heard a "pos-changed" numbered at least as the state it shows, and
// every call that followed is answered.
async function eventsHeard(s) {
  await s.page.waitForFunction(() => window.__heard >= S.pos.seq, null, { timeout: 30000 });
  await settled(s);
}

async function session(t, seed) {
  const s = await posSession(t, seed);
  // A second listener beside the page's own: the number of the last "pos-changed" heard.
  await s.page.evaluate(() => {
    window.__heard = S.pos.seq;
    return window.kestrova.listen('pos-changed', (e) => {
      window.__heard = Math.max(window.__heard, e.payload.seq);
    });
  });
  return s;
}

test('a change made elsewhere keeps the price edit, the customer dialog and the payment dialog', async (t) => {
  const s = await session(t, {
    sql: "INSERT INTO customers(id, name, email) VALUES (7, 'Ana Novak', 'ana@example.com');",
  });
  const { page, host } = s;
  const post = await phone(s);
  await page.click('#grid .tile:has-text("Cola")');
  await rowCount(page, 1);

  // A price being typed: the phone adds a line; the text, the caret and the focus stay.
  await page.click('#cart-lines .price');
  await page.fill('#price-inp', '3,2');
  const from = s.calls.length;
  await post({ type: 'add', product_id: 5 });
  await rowCount(page, 2);
  assert.deepEqual(await focused(page), { id: 'price-inp', value: '3,2', from: 3, to: 3 });
  await page.keyboard.type('5');
  assert.equal(await page.inputValue('#price-inp'), '3,25');
  assert.equal(s.count('cart_set_price', from), 0, 'the refresh commits nothing');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#cart-lines .price.changed');
  assert.deepEqual(await lines(page), [['Cola 0.5 l', '1'], ['Tea', '1']]);

  // The customer dialog: a name half typed, the phone adds another; the dialog stays as it was.
  await page.click('[data-act="customer-new"]');
  await page.waitForSelector('#modal #c-company');
  await page.keyboard.type('Mojca');
  await post({ type: 'add', product_id: 1 });
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr b').textContent === '2',
    null, { timeout: 30000 });
  assert.equal(await page.evaluate(() => modalOpen()), true);
  assert.deepEqual(await focused(page), { id: 'c-company', value: 'Mojca', from: 5, to: 5 });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !modalOpen());

  // The payment dialog: a discount being typed. The phone is refused while it is open; a
  // customer chosen by another caller re-renders the dialog and keeps the typing.
  await eventsHeard(s);
  await page.keyboard.press('F12');
  await page.waitForSelector('#pay #tendered');
  await page.click('#disc');
  await page.keyboard.type('12');
  await post({ type: 'add', product_id: 3 });
  for (let i = 0; !/Payment in progress/.test((await displayState(host)).notice); i++) {
    assert.ok(i < 600, 'the phone is told the cart is locked');
    await new Promise((r) => setTimeout(r, 50));
  }
  await host.invoke('set_customer', { customer_id: 7 });
  await page.waitForFunction(() => S.pos.customer_id === 7 && document.getElementById('customer').value === '7',
    null, { timeout: 30000 });
  assert.deepEqual(await focused(page), { id: 'disc', value: '12', from: 2, to: 2 });
  assert.equal(await page.inputValue('#tendered'), await page.evaluate(() => S.pay.tendered));
  assert.deepEqual(await lines(page), [['Cola 0.5 l', '2'], ['Tea', '1']]);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => S.pay === null);
  assert.deepEqual(s.errors, []);
});

test('a burst of 20 clicks leaves the cart and the counters exact', async (t) => {
  const s = await session(t);
  const { page, host } = s;
  await eventsHeard(s);
  const from = s.calls.length;
  // Clicked from inside the page, without waiting for any answer in between.
  await page.evaluate(() => {
    for (let i = 0; i < 20; i++) {
      const name = i % 3 === 0 ? 'Tea' : 'Cola';
      const tile = Array.from(document.querySelectorAll('#grid .tile'))
        .find((e) => e.querySelector('.nm').textContent.startsWith(name));
      tile.click();
    }
  });
  await page.waitForFunction(() => {
    const rows = Array.from(document.querySelectorAll('#cart-lines tbody tr'));
    return rows.map((r) => r.querySelector('.qty b').textContent).sort().join() === '13,7';
  }, null, { timeout: 30000 });
  await eventsHeard(s);
  // The test host's bridge takes the calls over several connections, so the first line is
  // whichever product's call reached the backend first; the page shows the backend's order.
  const view = await host.invoke('pos_state');
  const byName = (a, b) => a[0].localeCompare(b[0]);
  assert.deepEqual(view.lines.map((l) => [l.name, l.qty]).sort(byName), [['Cola 0.5 l', 13], ['Tea', 7]]);
  assert.deepEqual(await lines(page), view.lines.map((l) => [l.name, String(l.qty)]));
  assert.equal(await page.evaluate(() => S.pos.seq), view.seq);
  const counts = await page.$$eval('#grid .tile', (els) => Object.fromEntries(els.map((e) =>
    [e.querySelector('.nm').textContent, (e.querySelector('.count') || {}).textContent || null])));
  assert.deepEqual(counts, { Bread: null, 'Cola 0.5 l': '13', Croissant: null, Tea: '7', 'Water 1 l': null });
  assert.equal(s.count('cart_add', from), 20);
  assert.equal(s.count('pos_products', from), 0, 'the counters follow the cart without the tile list');
  assert.deepEqual(s.errors, []);
});

test('a tile click and a scan take at most two bridge calls each; a change elsewhere is read', async (t) => {
  const s = await session(t);
  const { page } = s;
  await eventsHeard(s);

  let from = s.calls.length;
  await page.click('#grid .tile:has-text("Tea")');
  await rowCount(page, 1);
  await eventsHeard(s);
  const click = s.calls.slice(from).map((c) => c.cmd);
  assert.ok(click.length <= 2, `one click: ${click}`);
  assert.deepEqual(click, ['cart_add']);

  // A scanner types the code and Enter faster than the search pause.
  from = s.calls.length;
  await page.focus('#search');
  await page.evaluate(() => {
    const f = document.getElementById('search');
    f.value = '3830002';
    f.dispatchEvent(new Event('input', { bubbles: true }));
    f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
  });
  await rowCount(page, 2);
  await eventsHeard(s);
  const scan = s.calls.slice(from).map((c) => c.cmd);
  assert.ok(scan.length <= 2, `one scan: ${scan}`);
  assert.deepEqual(scan, ['cart_scan', 'pos_state']);
  assert.equal(await page.inputValue('#search'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');

  // A change made elsewhere is read once and drawn, with the tile's counter.
  from = s.calls.length;
  await (await phone(s))({ type: 'add', product_id: 5 });
  await page.waitForFunction(() => document.querySelector('#cart-lines tbody tr b').textContent === '2',
    null, { timeout: 30000 });
  await eventsHeard(s);
  assert.deepEqual(s.calls.slice(from).map((c) => c.cmd), ['pos_state']);
  assert.equal(await page.textContent('#grid .tile:has-text("Tea") .count'), '2');
  assert.deepEqual(s.errors, []);
});
