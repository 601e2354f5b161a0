'use strict';
// The page talks to the real backend through window.kestrova in headless Chromium.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./lib/session');
const { eventually } = require('./lib/wait');

test('the page boots through window.kestrova and draws its side bar', async (t) => {
  const s = await startSession(t);
  await s.page.waitForFunction(() => document.body.dataset.ready);
  assert.equal(await s.page.evaluate(() => document.body.dataset.ready), '1', await s.page.textContent('body'));
  const boot = await s.host.invoke('boot');
  assert.equal(await s.page.evaluate(() => S.shop), boot.shop_name);
  assert.equal(await s.page.$$eval('#side .nav', (e) => e.length), 10);
  // The token leaves the address bar once read, and a reload still reaches the backend.
  assert.equal(new URL(s.page.url()).hash, '');
  await s.page.reload();
  await s.page.waitForFunction(() => document.body.dataset.ready === '1');
  assert.deepEqual(s.errors, []);
});

test('calls reject with the error text, and events reach listen()', async (t) => {
  const s = await startSession(t);
  const unknown = await s.page.evaluate(async () => {
    try {
      await window.kestrova.invoke('no_such_command', {});
      return 'resolved';
    } catch (e) {
      return [typeof e, e];
    }
  });
  assert.deepEqual(unknown, ['string', 'Command no_such_command not found']);

  // The page reaches the program's commands and nothing of the shell itself: it cannot retitle
  // the window.
  const retitle = await s.page.evaluate(() =>
    window.kestrova.invoke('plugin:window|set_title', { label: 'main', value: 'Hijacked' }).then(() => 'resolved', (e) => e));
  assert.equal(retitle, 'Command plugin:window|set_title not found');
  // The default premise and device name the till in the title.
  // (set by the window-title thread at start-up, so it may come a moment later).
  await eventually(async () => (await s.host.title()) === 'Kestrova (PP1-BLAG1)', 'the title');

  const seen = await s.page.evaluate(async () => {
    const got = [];
    const unlisten = await window.kestrova.listen('toast', (e) => got.push(e.payload));
    await window.kestrova.invoke('connect_new_token', {});
    for (let i = 0; i < 600 && got.length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    unlisten();
    return got;
  });
  assert.equal(seen.length, 1);
  assert.equal(seen[0].ok, true);
  assert.equal(seen[0].msg, 'New work-screen link created – old links stop working');
});

test('calls a page sends at once run in the order sent, as in the window', async (t) => {
  const s = await startSession(t);
  await s.page.waitForFunction(() => document.body.dataset.ready === '1');
  const rounds = await s.page.evaluate(async () => {
    const ids = (await window.kestrova.invoke('pos_products', { search: '' }))
      .filter((p) => p.sellable).map((p) => p.id);
    const out = [];
    for (let round = 0; round < 3; round++) {
      await window.kestrova.invoke('cart_clear', {});
      const order = round % 2 ? [...ids].reverse() : ids;
      // Not awaited one by one: they leave together over several connections.
      await Promise.all(order.map((id) => window.kestrova.invoke('cart_add', { product_id: id })));
      const cart = await window.kestrova.invoke('pos_state', {});
      out.push([order, cart.lines.map((l) => l.product_id)]);
    }
    return out;
  });
  assert.ok(rounds[0][0].length >= 10, 'enough sample products to race');
  for (const [sent, cart] of rounds) assert.deepEqual(cart, sent);
  assert.deepEqual(s.errors, []);
});

test('a page of another origin cannot call commands, even knowing the token', async (t) => {
  const s = await startSession(t);
  const other = await s.context.newPage();
  await other.goto(s.host.lanUrl);
  const outcome = await other.evaluate(
    async ({ base, token }) => {
      const tries = [
        { headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token } },
        { headers: { 'Content-Type': 'text/plain' } },
      ];
      const out = [];
      for (const extra of tries) {
        try {
          const res = await fetch(base + '/invoke', { method: 'POST', body: '{"cmd":"boot","args":{}}', ...extra });
          out.push('read ' + res.status);
        } catch (e) {
          out.push('blocked');
        }
      }
      return out;
    },
    { base: s.host.base, token: s.host.token },
  );
  assert.deepEqual(outcome, ['blocked', 'blocked']);
});
