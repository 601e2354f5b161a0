'use strict';
// The cashier's two timed paths on a shop-sized database, in headless Chromium against the real
// backend (kestrova-e2e-host): a tile click to the updated cart, and a scanned code followed by
// Enter to the updated cart, the code once set by a script with the events a scanner's typing
// gives and once typed as keys; beside them a bare `cart_add` round trip made from the same page,
// once from a script and once from the handler of a click on a spot of the page that has no
// action (the totals). All are measured in alternated rounds (the order turns every round), so a
// machine that slows down during the run weighs on all of them alike; every ratio is one of
// medians. Runs with 0, 50 and 5,000 customers; asserts nothing.
//
// Chromium draws a frame after every click or key and holds the page's other tasks until it has:
// the answer to a call made on input is handled at that frame at the earliest, whatever the page
// does. The frame comes at once on a screen that has been still for a moment, at the screen's
// next refresh (up to 16.7 ms later) on one being redrawn, as while a code is typed. The bare call
// made from a click, and the scan typed as keys beside the one set by a script, show that wait.
//
//   node bench/pos_timing.js            (after building kestrova-e2e-host in build/)
//   KESTROVA_E2E_HOST=/path/to/kestrova-e2e-host node bench/pos_timing.js
//   POS_TIMING_ROUNDS=40 node bench/pos_timing.js
//
// "In the DOM" is the moment the cart shows the change; "on screen" the first task after the
// next frame that follows it. The catalogue follows bench/shop_products.cpp: 20,000 products
// named from the same 40 words, codes 3830000000000 + id, one in 50 retired; nine categories.
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/e2e/lib/host');
const { launchBrowser } = require('../tests/e2e/lib/browser');
const { inputAt } = require('../tests/e2e/lib/input');

const ROUNDS = Number(process.env.POS_TIMING_ROUNDS) || 30;
const PRODUCTS = 20000;
const CUSTOMER_COUNTS = [0, 50, 5000];
// The cart is emptied (untimed) every so many rounds, so it stays the size of a real one.
const CART_ROUNDS = 5;
const WORDS = ['Milk', 'Bread', 'Cheese', 'Apple', 'Juice', 'Water', 'Coffee', 'Tea', 'Sugar', 'Flour',
  'Rice', 'Pasta', 'Oil', 'Butter', 'Yogurt', 'Honey', 'Salt', 'Pepper', 'Soap', 'Paper',
  'Beer', 'Wine', 'Cola', 'Chips', 'Cookie', 'Cake', 'Ham', 'Salami', 'Egg', 'Fish',
  'Beans', 'Corn', 'Tomato', 'Onion', 'Garlic', 'Potato', 'Lemon', 'Orange', 'Banana', 'Plum'];
const COLORS = ['#ffd6a5', '#caffbf', '#9bf6ff', '#a0c4ff', '#bdb2ff', '#ffc6ff', '#1d4ed8', '#b91c1c', '#15803d'];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function seedSql() {
  const words = WORDS.map((w, i) => `(${i}, '${w}')`).join(', ');
  const cats = COLORS.map((c, i) => `(${i + 1}, 'Group ${i + 1}', '${c}', ${i})`).join(', ');
  return `BEGIN;
DELETE FROM products; DELETE FROM categories;
CREATE TEMP TABLE w(i INTEGER PRIMARY KEY, word TEXT); INSERT INTO w VALUES ${words};
INSERT INTO categories(id, name, color, sort) VALUES ${cats};
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS})
INSERT INTO products(id, name, barcode, price, stock, low_stock, active, vat_class_id, unit, purchase_price, category_id)
  SELECT i, (SELECT word FROM w WHERE w.i = (n.i * 7) % 40) || ' ' || (SELECT word FROM w WHERE w.i = (n.i * 13 + 5) % 40)
      || ' ' || (100 + i % 900) || 'g',
    CAST(3830000000000 + i AS TEXT), 100 + i % 5000, i % 300, 10, CASE WHEN i % 50 = 0 THEN 0 ELSE 1 END, 1, 'kos',
    60 + i % 3000, CASE WHEN i % 10 = 0 THEN NULL ELSE i % 9 + 1 END
  FROM n;
COMMIT;`;
}

function customersSql(count) {
  if (!count) return 'DELETE FROM customers;';
  return `BEGIN; DELETE FROM customers;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${count})
INSERT INTO customers(id, name, phone, email, company, address, country, is_buyer)
  SELECT i, 'Customer ' || i, '+386 40 ' || (100000 + i), 'customer' || i || '@example.com',
    CASE WHEN i % 4 = 0 THEN 'Company ' || i || ' d.o.o.' ELSE NULL END, 'Street ' || i || ', 1000 Ljubljana', 'SI', 1
  FROM n;
COMMIT;`;
}

function stats(list) {
  const s = [...list].sort((a, b) => a - b);
  const at = (q) => s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
  return { median: at(0.5), p95: at(0.95), min: s[0], max: s[s.length - 1] };
}

const fmt = (x) => `${x.toFixed(1)}`;

// In the page: the time from the click or the Enter to the cart's changed quantities in the DOM,
// and to the first task after the next frame (the change on screen).
function installProbe() {
  const cartText = () => Array.from(document.querySelectorAll('#cart-lines tbody tr .qty b'))
    .map((b) => b.textContent).join(',');
  window.__probe = { t0: 0, before: null, done: null };
  const mark = () => {
    window.__probe.t0 = performance.now();
    window.__probe.before = cartText();
    window.__probe.done = null;
  };
  document.addEventListener('click', (e) => { if (e.target.closest('.tile')) mark(); }, true);
  // The bare call from a click: the totals have no action of their own.
  document.addEventListener('click', async (e) => {
    if (!e.target.closest('#totals') || !window.__probe.bareId) return;
    const t0 = performance.now();
    await window.kestrova.invoke('cart_add', { product_id: window.__probe.bareId });
    window.__probe.bareId = 0;
    window.__probe.bareDone(performance.now() - t0);
  }, true);
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter') mark(); }, true);
  new MutationObserver(() => {
    const p = window.__probe;
    if (p.before === null || p.done) return;
    if (cartText() === p.before) return;
    const dom = performance.now() - p.t0;
    p.done = { dom };
    p.before = null;
    requestAnimationFrame(() => setTimeout(() => {
      p.done.frame = performance.now() - p.t0;
      if (p.settle) p.settle(p.done);
    }));
  }).observe(document.getElementById('main'), { childList: true, subtree: true, characterData: true });
}

async function measure(browser, host, customers) {
  const page = await browser.context.newPage();
  const k = await inputAt(page);
  // Bridge calls and answer bytes, counted from the network.
  let inflight = 0;
  let calls = 0;
  let bytes = 0;
  const sizing = new Set();
  page.on('request', (r) => { if (r.url().endsWith('/invoke')) { inflight++; calls++; } });
  page.on('requestfinished', (r) => {
    if (!r.url().endsWith('/invoke')) return;
    const p = r.sizes().then((z) => { bytes += z.responseBodySize; }, () => {}).finally(() => { sizing.delete(p); inflight--; });
    sizing.add(p);
  });
  page.on('requestfailed', (r) => { if (r.url().endsWith('/invoke')) inflight--; });
  const quiet = async () => {
    for (let still = 0; still < 6;) {
      await sleep(25);
      still = inflight === 0 ? still + 1 : 0;
    }
  };
  try {
    await page.goto(host.url);
    await page.waitForSelector('body[data-ready="1"]');
    await page.waitForSelector('#grid .tile');
    await page.evaluate(installProbe);
    await quiet();
    const tileCount = await page.evaluate(() => S.tiles.length);
    const tilesDrawn = await page.$$eval('#grid .tile', (e) => e.length);
    // A cashier clicks the tiles in sight; a click that first scrolls the grid times the scroll.
    const sellable = await page.$$eval('#grid .tile[data-act="add"]', (e) => {
      const box = document.getElementById('grid').getBoundingClientRect();
      return e.filter((x) => { const r = x.getBoundingClientRect(); return r.top >= box.top && r.bottom <= box.bottom; })
        .map((x) => Number(x.dataset.id));
    });
    // Where a tile is on screen: the click is the mouse's alone, as a cashier's is, without the
    // driver's checks before and after it running on the page's thread.
    const centre = (selector) => page.$eval(selector, (x) => {
      const r = x.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    });

    const r = {
      click: [], scan: [], keys: [], bare: [], clickBare: [],
      clickCalls: [], clickBytes: [], scanCalls: [], scanBytes: [], keysCalls: [], keysBytes: [],
    };
    // A cashier presses a while after the pointer has come to rest on the tile.
    const settle = () => sleep(100 + Math.random() * 100);
    let used = new Set();
    const fresh = (list, from) => {
      for (let i = from; ; i++) {
        const id = list[i % list.length];
        if (!used.has(id)) { used.add(id); return id; }
      }
    };
    // The page itself says when the change is on screen: no polling from outside runs on the
    // page's thread while the answer is drawn (a bare call has none either).
    async function timed(act, callList, byteList) {
      const c0 = calls;
      const b0 = bytes;
      await page.evaluate(() => {
        const p = window.__probe;
        p.result = new Promise((resolve) => { p.settle = resolve; });
      });
      await act();
      const d = await page.evaluate(() => window.__probe.result);
      await quiet();
      await Promise.all([...sizing]);
      callList.push(calls - c0);
      byteList.push(bytes - b0);
      return d;
    }
    const scanned = (from) => {
      let id = from;
      while (id % 50 === 0 || id % 300 === 0 || used.has(id)) id++;
      used.add(id);
      return id;
    };
    const ops = {
      click: async (round) => {
        const id = fresh(sellable, round);
        const at = await centre(`#grid .tile[data-id="${id}"]`);
        await page.mouse.move(at.x, at.y);
        await settle();
        r.click.push(await timed(() => page.mouse.click(at.x, at.y), r.clickCalls, r.clickBytes));
      },
      scan: async (round) => {
        // Active products spread across the catalogue (most beyond the shown tiles); put into
        // the search field as a scanner does, faster than the search pause, then Enter.
        const id = scanned(5001 + round * 97);
        r.scan.push(await timed(() => page.evaluate((code) => {
          const f = document.getElementById('search');
          f.focus();
          f.value = code;
          f.dispatchEvent(new Event('input', { bubbles: true }));
          f.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        }, String(3830000000000 + id)), r.scanCalls, r.scanBytes));
      },
      keys: async (round) => {
        const id = scanned(7001 + round * 89);
        await page.focus('#search');
        // Made 2 ms apart as a scanner makes them, and sent as fast as the protocol takes them: a
        // busy machine's gap while they are sent must not make them a person's typing.
        r.keys.push(await timed(() => k.scan(String(3830000000000 + id)), r.keysCalls, r.keysBytes));
      },
      clickBare: async (round) => {
        const id = 599 + 300 * (round % 60);
        const at = await centre('#totals');
        const done = page.evaluate((pid) => new Promise((resolve) => {
          window.__probe.bareId = pid;
          window.__probe.bareDone = resolve;
        }), id);
        await page.mouse.move(at.x, at.y);
        await settle();
        await page.mouse.click(at.x, at.y);
        r.clickBare.push(await done);
        await quiet();
      },
      bare: async (round) => {
        // A product with plenty of stock, not on the shown tiles.
        const id = 299 + 300 * (round % 60);
        r.bare.push(await page.evaluate(async (pid) => {
          const t0 = performance.now();
          await window.kestrova.invoke('cart_add', { product_id: pid });
          return performance.now() - t0;
        }, id));
        await quiet();
      },
    };
    const orders = [['click', 'bare', 'scan', 'clickBare', 'keys'], ['scan', 'keys', 'clickBare', 'click', 'bare'],
      ['bare', 'click', 'keys', 'clickBare', 'scan'], ['keys', 'clickBare', 'scan', 'bare', 'click'],
      ['clickBare', 'scan', 'bare', 'keys', 'click']];
    // One untimed round first: the first draw of each path warms the engine.
    for (const op of orders[0]) await ops[op](0);
    for (const list of Object.values(r)) list.length = 0;
    for (let round = 1; round <= ROUNDS; round++) {
      if (round % CART_ROUNDS === 1) {
        await page.evaluate(() => window.kestrova.invoke('cart_clear', {}));
        await quiet();
        used = new Set();
      }
      for (const op of orders[round % orders.length]) await ops[op](round);
    }
    return { customers, tileCount, tilesDrawn, ...r };
  } finally {
    await page.close();
  }
}

function report(all, viewBytes) {
  const med = (list) => stats(list).median;
  console.log(`${PRODUCTS} products; ${ROUNDS} alternated rounds of the click, the two scans and the two bare cart_add calls per row;`
    + ' times in ms (median / p95); ratios are of medians.');
  console.log('| customers | path | in the DOM | on screen | bare cart_add | DOM ÷ bare | bare cart_add from a click | DOM ÷ that | calls per op | KB per op |');
  console.log('|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const m of all) {
    const bare = stats(m.bare);
    const clickBare = stats(m.clickBare);
    for (const [name, list, calls, bytes] of [['tile click', m.click, m.clickCalls, m.clickBytes],
      ['scan, set by a script', m.scan, m.scanCalls, m.scanBytes], ['scan, typed as keys', m.keys, m.keysCalls, m.keysBytes]]) {
      const dom = stats(list.map((x) => x.dom));
      const frame = stats(list.map((x) => x.frame));
      const fromClick = name === 'tile click'
        ? `${fmt(clickBare.median)} / ${fmt(clickBare.p95)} | ${(dom.median / clickBare.median).toFixed(2)}` : '– | –';
      console.log(`| ${m.customers} | ${name} | ${fmt(dom.median)} / ${fmt(dom.p95)} | ${fmt(frame.median)} / ${fmt(frame.p95)}`
        + ` | ${fmt(bare.median)} / ${fmt(bare.p95)} | ${(dom.median / bare.median).toFixed(2)} | ${fromClick}`
        + ` | ${med(calls)} | ${(med(bytes) / 1024).toFixed(0)} |`);
    }
  }
  console.log(`(${all.map((m) => `${m.customers} customers: view ${(viewBytes[m.customers] / 1024).toFixed(0)} KB, ${m.tileCount} tiles listed, ${m.tilesDrawn} drawn`).join('; ')})`);
}

async function main() {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-pos-timing-'));
  const db = path.join(dataDir, 'kestrova.sqlite3');
  let host;
  let browser;
  try {
    await (await startHost({ dataDir })).stop();
    execFileSync('sqlite3', [db], { input: seedSql() });
    browser = await launchBrowser();
    const all = [];
    const viewBytes = {};
    for (const customers of CUSTOMER_COUNTS) {
      // Customers are read at start: the host is started again on each list.
      execFileSync('sqlite3', [db], { input: customersSql(customers) });
      host = await startHost({ dataDir });
      viewBytes[customers] = Buffer.byteLength(JSON.stringify(await host.invoke('pos_state')));
      all.push(await measure(browser, host, customers));
      await host.invoke('cart_clear');
      await host.stop();
      host = null;
    }
    report(all, viewBytes);
  } finally {
    if (browser) await browser.close();
    if (host) await host.stop();
    await fsp.rm(dataDir, { recursive: true, force: true });
  }
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}

module.exports = { seedSql, customersSql };
