'use strict';
// The cashier's two timed paths on a shop-sized database, in headless Chromium against the real
// backend (kestrova-e2e-host): a tile click to the updated cart, and a scanned code (typed, then
// Enter) to the updated cart. Reports the median and p95 of each over 50 runs; asserts nothing.
//
//   node bench/pos_timing.js            (after building kestrova-e2e-host in build/)
//   KESTROVA_E2E_HOST=/path/to/kestrova-e2e-host node bench/pos_timing.js
//
// The catalogue follows bench/shop_products.cpp: 20,000 products named from the same 40 words,
// codes 3830000000000 + id, one in 50 retired; plus 5,000 customers and nine categories.
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../tests/e2e/lib/host');
const { launchBrowser } = require('../tests/e2e/lib/browser');

const RUNS = 50;
const PRODUCTS = 20000;
const CUSTOMERS = 5000;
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
DELETE FROM products; DELETE FROM customers; DELETE FROM categories;
CREATE TEMP TABLE w(i INTEGER PRIMARY KEY, word TEXT); INSERT INTO w VALUES ${words};
INSERT INTO categories(id, name, color, sort) VALUES ${cats};
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${PRODUCTS})
INSERT INTO products(id, name, barcode, price, stock, low_stock, active, vat_class_id, unit, purchase_price, category_id)
  SELECT i, (SELECT word FROM w WHERE w.i = (n.i * 7) % 40) || ' ' || (SELECT word FROM w WHERE w.i = (n.i * 13 + 5) % 40)
      || ' ' || (100 + i % 900) || 'g',
    CAST(3830000000000 + i AS TEXT), 100 + i % 5000, i % 300, 10, CASE WHEN i % 50 = 0 THEN 0 ELSE 1 END, 1, 'kos',
    60 + i % 3000, CASE WHEN i % 10 = 0 THEN NULL ELSE i % 9 + 1 END
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CUSTOMERS})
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

const fmt = (x) => `${x.toFixed(1)} ms`;

// In the page: the time from the click or the Enter to the cart's new row count in the DOM,
// and to the next frame after it (the update on screen).
function installProbe() {
  window.__probe = { t0: 0, want: -1, done: null };
  const mark = () => { window.__probe.t0 = performance.now(); };
  document.addEventListener('click', (e) => { if (e.target.closest('.tile')) mark(); }, true);
  document.addEventListener('keydown', (e) => { if (e.key === 'Enter') mark(); }, true);
  new MutationObserver(() => {
    const p = window.__probe;
    if (p.want < 0 || p.done) return;
    if (document.querySelectorAll('#cart-lines tbody tr').length !== p.want) return;
    const dom = performance.now() - p.t0;
    p.done = { dom };
    requestAnimationFrame(() => { p.done.frame = performance.now() - p.t0; });
  }).observe(document.getElementById('main'), { childList: true, subtree: true });
}

async function main() {
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-pos-timing-'));
  let host;
  let browser;
  try {
    await (await startHost({ dataDir })).stop();
    execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3')], { input: seedSql() });
    host = await startHost({ dataDir });
    const view = await host.invoke('pos_state');
    const viewBytes = Buffer.byteLength(JSON.stringify(view));
    const tileBytes = Buffer.byteLength(JSON.stringify(await host.invoke('pos_products', { search: '' })));

    browser = await launchBrowser();
    const page = await browser.context.newPage();
    let inflight = 0;
    page.on('request', (r) => { if (r.url().endsWith('/invoke')) inflight++; });
    const done = (r) => { if (r.url().endsWith('/invoke')) inflight--; };
    page.on('requestfinished', done);
    page.on('requestfailed', done);
    const quiet = async () => {
      for (let still = 0; still < 4;) {
        await sleep(25);
        still = inflight === 0 ? still + 1 : 0;
      }
    };
    await page.goto(host.url);
    await page.waitForSelector('body[data-ready="1"]');
    await page.waitForSelector('#grid .tile');
    await page.evaluate(installProbe);
    const tileCount = await page.$$eval('#grid .tile', (e) => e.length);

    async function timed(act) {
      const rows = await page.$$eval('#cart-lines tbody tr', (e) => e.length);
      await page.evaluate((want) => { window.__probe.want = want; window.__probe.done = null; }, rows + 1);
      await act();
      await page.waitForFunction(() => window.__probe.done && window.__probe.done.frame !== undefined);
      const r = await page.evaluate(() => window.__probe.done);
      await quiet();
      return r;
    }

    const click = [];
    for (let i = 0; i < RUNS; i++) {
      click.push(await timed(() => page.click(`#grid .tile[data-act="add"] >> nth=${i * 3}`)));
    }
    await page.click('[data-act="clear"]');
    await quiet();
    const scan = [];
    for (let i = 0; i < RUNS; i++) {
      // Active products in stock, spread across the catalogue (most beyond the shown tiles).
      let id = 5001 + i * 97;
      while (id % 50 === 0 || id % 300 === 0) id++;
      await page.fill('#search', String(3830000000000 + id));
      await quiet();
      scan.push(await timed(() => page.press('#search', 'Enter')));
    }

    // The share of the backend and the bridge: the view alone, asked for from the page.
    const bridge = await page.evaluate(async (runs) => {
      const out = [];
      for (let i = 0; i < runs; i++) {
        const t0 = performance.now();
        await invoke('pos_state');
        out.push(performance.now() - t0);
      }
      return out;
    }, RUNS);

    const show = (name, list) => {
      const dom = stats(list.map((x) => x.dom));
      const frame = stats(list.map((x) => x.frame));
      console.log(`${name}: cart in the DOM median ${fmt(dom.median)}, p95 ${fmt(dom.p95)};`
        + ` on screen (next frame) median ${fmt(frame.median)}, p95 ${fmt(frame.p95)}`);
    };
    console.log(`${PRODUCTS} products, ${CUSTOMERS} customers; ${tileCount} tiles shown;`
      + ` view ${(viewBytes / 1024).toFixed(0)} KB, tile list ${(tileBytes / 1024).toFixed(0)} KB; ${RUNS} runs each`);
    show('tile click to updated cart', click);
    show('scan to updated cart', scan);
    const b = stats(bridge);
    console.log(`pos_state through the bridge (the view alone): median ${fmt(b.median)}, p95 ${fmt(b.p95)}`);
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

module.exports = { seedSql };
