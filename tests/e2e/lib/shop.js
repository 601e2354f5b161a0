'use strict';
// A small shop for the point-of-sale browser tests: five products in three categories written
// into a fresh database, the page opened on it, and every bridge call the page makes recorded.
//
//   const s = await posSession(t, { settings: {...}, sql: '...', env: {...} });
//   s.calls, s.count('cart_add'), await settled(s), await displayState(s.host)
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./host');
const { startSession } = require('./session');
const { quiet } = require('./quiet');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Products by name: [id, barcode, cents, stock, low stock, category id or null].
const PRODUCTS = [
  [1, 'Cola 0.5 l', '3830001', 150, 40, 10, 1],
  [2, 'Water 1 l', '3830002', 80, 3, 10, 1],
  [3, 'Bread', '3830003', 220, 7, 10, 2],
  [4, 'Croissant', '3830004', 120, 0, 10, 2],
  [5, 'Tea', '3830005', 300, 25, 10, null],
];

// A data folder with the shop: the first run makes the database, the rest is written while the
// host is down, because settings and lookup lists are read at start.
async function seededDataDir(t, { settings: extra = {}, sql = '' } = {}) {
  const settings = { allow_negative_stock: '0', ...extra };
  const dataDir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-pos-'));
  t.after(() => fsp.rm(dataDir, { recursive: true, force: true }));
  await (await startHost({ dataDir })).stop();
  const rows = PRODUCTS.map(([id, name, code, price, stock, low, cat]) =>
    `(${id}, '${name}', '${code}', ${price}, ${stock}, ${low}, ${cat === null ? 'NULL' : cat})`).join(', ');
  const set = Object.entries(settings).map(([k, v]) => `('${k}', '${v}')`).join(', ');
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), `DELETE FROM products;
    INSERT INTO categories(id, name, color, sort) VALUES (1, 'Drinks', '#1d4ed8', 0), (2, 'Bakery', '#ffd6a5', 1),
      (3, 'Empty', '#abcdef', 2);
    INSERT INTO products(id, name, barcode, price, stock, low_stock, category_id) VALUES ${rows};
    ${set ? `INSERT OR REPLACE INTO settings(key, value) VALUES ${set};` : ''}
    ${sql}`]);
  return dataDir;
}

async function posSession(t, seed) {
  const dataDir = await seededDataDir(t, seed);
  const s = await startSession(t, { host: { dataDir, env: seed && seed.env } });
  // Every command the page sends, in order, with its arguments.
  // Calls already under way when the page was opened are not counted.
  s.calls = [];
  const open = new Set();
  Object.defineProperty(s, 'inflight', { get: () => open.size });
  s.page.on('request', (r) => {
    if (!r.url().endsWith('/invoke') || r.method() !== 'POST') return;
    s.calls.push(JSON.parse(r.postData()));
    open.add(r);
  });
  const answered = (r) => open.delete(r);
  s.page.on('requestfinished', answered);
  s.page.on('requestfailed', answered);
  s.count = (cmd, from = 0) => s.calls.slice(from).filter((c) => c.cmd === cmd).length;
  await s.page.waitForSelector('body[data-ready="1"]');
  await s.page.waitForSelector('#grid .tile');
  // The update check and the banner follow start-up: counted calls begin after them.
  await s.page.evaluate(() => startup);
  await settled(s);
  return s;
}

// Waits until every bridge call the page made is answered and handled, and the page is quiet
// (the "pos-changed" refresh comes after the command's own answer).
const settled = (s) => quiet(s.page, () => s.inflight > 0);

async function displayState(host) {
  return (await fetch(`${host.lanUrl}api/display`)).json();
}

module.exports = { PRODUCTS, seededDataDir, posSession, settled, displayState, sleep };
