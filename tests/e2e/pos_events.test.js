'use strict';
// The point-of-sale refresh as the page sees it through the host's /events stream: queued
// messages in order, then "pos-changed" only when the view changed, and a new display version
// only when the display's content changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startHost } = require('./lib/host');
const { openEvents } = require('./lib/events');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function displayVersion(host) {
  const res = await fetch(`${host.lanUrl}api/display`);
  return (await res.json()).version;
}

test('toasts in order, then pos-changed; versions only on change', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const stream = await openEvents(host);
  t.after(() => stream.close());
  await sleep(100);

  await host.invoke('pos_state');
  const v1 = await displayVersion(host);
  assert.ok(v1 >= 1);
  await host.invoke('pos_state');
  assert.equal(await displayVersion(host), v1, 'no change, no new version');

  // A message alone: a toast, no pos-changed.
  let from = stream.events.length;
  await host.invoke('cart_add', { product_id: 987654 });
  assert.deepEqual(await stream.after(from, 1), [
    { name: 'toast', data: '{"ok":false,"msg":"Product not found"}' },
  ]);
  assert.equal(await displayVersion(host), v1);

  // A change alone: pos-changed and a new version.
  from = stream.events.length;
  const view = await host.invoke('cart_add', { product_id: 1 });
  assert.equal(view.lines.length, 1);
  // The event carries its number, the same the answer carries.
  assert.deepEqual(await stream.after(from, 1), [{ name: 'pos-changed', data: JSON.stringify({ seq: view.seq }) }]);
  assert.equal(await displayVersion(host), v1 + 1);

  // The work screen asks for payment: "open-payment", the queued message, then pos-changed.
  const info = await host.invoke('connect_info');
  const token = new URL(info.work_url).searchParams.get('t');
  from = stream.events.length;
  const res = await fetch(`${host.lanUrl}api/work/cmd?t=${token}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: '{"type":"pay"}',
  });
  assert.equal(res.status, 200);
  const events = await stream.after(from, 3);
  assert.deepEqual(events.slice(0, 2), [
    { name: 'open-payment', data: 'null' },
    { name: 'toast', data: '{"ok":true,"msg":"📱 Payment requested from mobile work screen"}' },
  ]);
  assert.equal(events[2].name, 'pos-changed');
  assert.ok(JSON.parse(events[2].data).seq > view.seq);
  assert.equal((await host.invoke('pos_state')).payment_open, true);
});
