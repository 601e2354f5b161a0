'use strict';
// The fresh start (data reset), killed at every named point and every n-th database I/O: after a
// restart either nothing was deleted or everything was, and a backup is whole or absent.
const test = require('node:test');
const fs = require('node:fs');
const path = require('node:path');
const { killMatrix, rows, sql, dbFile, checkStock } = require('./lib/kill');

const OPENING = { 900: 10, 901: 5 };

test('the data reset is all or nothing with a whole backup, whatever the kill', async (t) => {
  await killMatrix(t, {
    seed: (dataDir) => sql(dbFile(dataDir),
      "INSERT INTO products(id, name, barcode, price, purchase_price, stock, low_stock, active) VALUES " +
      "(900, 'Bread', '9001', 1000, 600, 10, 5, 1), (901, 'Salt', '9002', 250, 100, 5, 5, 1);"),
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
      if (sales === 1 && items === 2) {
        checkStock(dataDir, OPENING, kill.what);  // nothing deleted
      } else if (sales === 0 && items === 0 && stocks.every((s) => s === 0)) {
        if (backups.length !== 1) throw new Error(`${kill.what}: reset done with ${backups.length} backups`);
      } else {
        throw new Error(`${kill.what}: half a reset: ${sales} sales, ${items} lines, stock ${stocks}`);
      }
    },
  });
});
