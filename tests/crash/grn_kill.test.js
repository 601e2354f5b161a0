'use strict';
// Posting a goods received note, killed at every named point and every n-th database I/O: after
// a restart the note is posted exactly when its stock moved, and a second note numbers on.
const test = require('node:test');
const { killMatrix, rows, sql, dbFile, checkStock } = require('./lib/kill');

const OPENING = { 900: 10, 901: 5 };

async function note(h, lines) {
  const doc = await h.invoke('grn_new');
  doc.header.supplier_name = 'Mill d.o.o.';
  doc.lines = [];
  for (const [product_id, qty] of lines) {
    const line = await h.invoke('grn_line_for', { product_id });
    doc.lines.push({ ...line, qty, value: line.value * qty });
  }
  return doc;
}

test('posting a goods received note survives a kill anywhere', async (t) => {
  let doc = null;
  await killMatrix(t, {
    seed: (dataDir) => sql(dbFile(dataDir),
      "INSERT INTO products(id, name, barcode, price, purchase_price, stock, low_stock, active) VALUES " +
      "(900, 'Bread', '9001', 1000, 600, 10, 5, 1), (901, 'Salt', '9002', 250, 100, 5, 5, 1);"),
    env: () => ({}),
    before: async (h) => { doc = await note(h, [[900, 4], [901, 7]]); },
    op: (h) => h.invoke('grn_post', { doc }),
    settled: async () => {},
    recovered: async (h) => {
      const next = await note(h, [[900, 1]]);
      await h.invoke('grn_post', { doc: next });
    },
    check: (dataDir, kill) => {
      const notes = rows(dataDir, 'SELECT number, status FROM grn ORDER BY id');
      // The killed note is posted or absent (its draft and its posting share one commit).
      if (notes.some((n) => n.status !== 'posted')) throw new Error(`${kill.what}: ${JSON.stringify(notes)}`);
      if (notes.length < 1 || notes.length > 2) throw new Error(`${kill.what}: ${notes.length} notes`);
      const numbers = notes.map((n) => Number(n.number.split('-').pop()));
      if (numbers.join() !== [1, 2].slice(0, notes.length).join())
        throw new Error(`${kill.what}: note numbers ${JSON.stringify(notes)}`);
      checkStock(dataDir, OPENING, kill.what);
    },
  });
});
