'use strict';
// The point-of-sale refresh as the page sees it through the host's /events stream: queued
// messages in order, then "pos-changed" only when the view changed, and a new display version
// only when the display's content changed.
const test = require('node:test');
const assert = require('node:assert/strict');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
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

// Start-up queues "Save failed: …" when the stored current seller is gone and the settings cannot
// be written; a page that starts listening 2 s later still gets it, before its pos-changed.
test('a toast queued at start-up waits for the page that listens', async (t) => {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-startup-toast-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));

  const first = await startHost({ dataDir });
  try {
    await first.invoke('seller_save', { seller: { id: 0, first_name: 'Ana', last_name: 'Zupan', tax_number: null } });
    assert.notEqual((await first.invoke('sellers')).current, null);
    // Settings that refuse every write, and the current seller deactivated behind the program's
    // back: the stored setting still names her.
    await first.invoke('db_sql', {
      sql: "CREATE TRIGGER settings_frozen BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings are frozen'); END",
    });
    await first.invoke('db_sql', { sql: 'UPDATE sellers SET active = 0' });
  } finally {
    await first.stop();
  }

  const launched = Date.now();
  const host = await startHost({ dataDir });
  t.after(() => host.stop());
  await sleep(Math.max(0, launched + 2000 - Date.now()));
  const stream = await openEvents(host);
  t.after(() => stream.close());

  // The heartbeat's next refresh sends it at the latest; the page's own commands would sooner.
  const deadline = Date.now() + 30000;
  const has = (name) => stream.events.some((e) => e.name === name);
  while (!(has('toast') && has('pos-changed')) && Date.now() < deadline) await sleep(50);
  const toast = stream.events.findIndex((e) => e.name === 'toast');
  assert.ok(toast >= 0, 'no toast reached the listener');
  const { ok, msg } = JSON.parse(stream.events[toast].data);
  assert.equal(ok, false);
  assert.match(msg, /^Save failed: .*settings are frozen/);
  const changed = stream.events.findIndex((e) => e.name === 'pos-changed');
  assert.ok(changed > toast, 'pos-changed came after the toast');
  assert.equal((await host.invoke('sellers')).current, null);
});
