'use strict';
// The fresh start (data reset), killed at every named point and every n-th database I/O: after a
// restart either nothing was deleted or everything was, a backup is whole or absent, and every
// document file is in its folder or in the backup's folder, never gone; once the sales are
// deleted, all of them are in the backup's folder.
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { killMatrix, rows, sql, dbFile, checkStock } = require('./lib/kill');

const OPENING = { 900: 10, 901: 5 };
// Documents of earlier days in the other folders the reset moves (the sale adds its PDF).
const SEEDED = {
  'grn/2026-0001.pdf': '%PDF-1.4 goods received\n',
  'writeoff/2026-0001.pdf': '%PDF-1.4 write-off\n',
  'reports/sales_2026-01-01_2026-01-31.pdf': '%PDF-1.4 report\n',
};
const SALE_PDF = 'invoices/PP1-BLAG1-1.pdf';

// Every copy of each document: {rel, where: 'place' or the backup folder's name, bytes}.
function documentCopies(dataDir) {
  const found = [];
  const backups = path.join(dataDir, 'backups');
  const folders = fs.existsSync(backups)
    ? fs.readdirSync(backups, { withFileTypes: true }).filter((e) => e.isDirectory()).map((e) => e.name) : [];
  for (const rel of [SALE_PDF, ...Object.keys(SEEDED)]) {
    const here = path.join(dataDir, rel);
    if (fs.existsSync(here)) found.push({ rel, where: 'place', bytes: fs.readFileSync(here) });
    for (const f of folders) {
      const there = path.join(backups, f, rel);
      if (fs.existsSync(there)) found.push({ rel, where: f, bytes: fs.readFileSync(there) });
    }
  }
  return { found, folders };
}

test('the data reset is all or nothing with a whole backup, whatever the kill', async (t) => {
  await killMatrix(t, {
    seed: (dataDir) => {
      sql(dbFile(dataDir),
        "INSERT INTO products(id, name, barcode, price, purchase_price, stock, low_stock, active) VALUES " +
        "(900, 'Bread', '9001', 1000, 600, 10, 5, 1), (901, 'Salt', '9002', 250, 100, 5, 5, 1);");
      for (const [rel, text] of Object.entries(SEEDED)) {
        fs.mkdirSync(path.dirname(path.join(dataDir, rel)), { recursive: true });
        fs.writeFileSync(path.join(dataDir, rel), text);
      }
    },
    env: () => ({}),
    before: async (h) => {
      await h.invoke('cart_add', { product_id: 900 });
      await h.invoke('cart_add', { product_id: 901 });
      const done = await h.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf' });
      if (!done.ok) throw new Error(done.error);
    },
    op: (h) => h.invoke('data_reset', { confirm: 'DELETE' }),
    settled: async () => {},
    recovered: async () => {},
    check: (dataDir, kill) => {
      const sales = rows(dataDir, 'SELECT COUNT(*) AS n FROM sales')[0].n;
      const items = rows(dataDir, 'SELECT COUNT(*) AS n FROM sale_items')[0].n;
      const stocks = rows(dataDir, 'SELECT id, stock FROM products ORDER BY id').map((p) => p.stock);
      const backups = fs.existsSync(path.join(dataDir, 'backups'))
        ? fs.readdirSync(path.join(dataDir, 'backups')).filter((f) => f.endsWith('.sqlite3')) : [];
      for (const b of backups) {
        const file = path.join(dataDir, 'backups', b);
        const ok = sql(file, 'PRAGMA integrity_check;').includes('"ok"');
        const kept = rows(file, 'SELECT COUNT(*) AS n FROM sales')[0].n;
        if (!ok || kept !== 1) throw new Error(`${kill.what}: backup ${b} not whole (${ok}, ${kept} sales)`);
      }
      const { found, folders } = documentCopies(dataDir);
      for (const rel of [SALE_PDF, ...Object.keys(SEEDED)]) {
        const copies = found.filter((c) => c.rel === rel);
        if (copies.length !== 1) throw new Error(`${kill.what}: ${rel} found ${copies.length} times`);
        if (SEEDED[rel] !== undefined && copies[0].bytes.toString() !== SEEDED[rel])
          throw new Error(`${kill.what}: ${rel} changed`);
        if (copies[0].where !== 'place' && !backups.includes(`${copies[0].where}.sqlite3`))
          throw new Error(`${kill.what}: ${rel} moved into ${copies[0].where} without its backup`);
      }
      if (folders.length > 1) throw new Error(`${kill.what}: ${folders.length} document folders in backups`);
      if (sales === 1 && items === 2) {
        checkStock(dataDir, OPENING, kill.what);  // nothing deleted
      } else if (sales === 0 && items === 0 && stocks.every((s) => s === 0)) {
        if (backups.length !== 1) throw new Error(`${kill.what}: reset done with ${backups.length} backups`);
        const left = found.filter((c) => c.where === 'place').map((c) => c.rel);
        if (left.length) throw new Error(`${kill.what}: reset done but ${left.join(', ')} still in place`);
      } else {
        throw new Error(`${kill.what}: half a reset: ${sales} sales, ${items} lines, stock ${stocks}`);
      }
    },
  });
});
