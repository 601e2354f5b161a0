'use strict';
// Issuing an invoice paid by bank transfer, killed at every named point and every n-th database
// I/O: after a restart the invoice is issued exactly when its sale exists, stock agrees with
// the sales, the year's invoice numbers run on without a gap, and an unissued invoice is still
// a draft.
const test = require('node:test');
const { killMatrix, rows, one, sql, dbFile, checkStock, checkRunningNumbers, checkPdfs } = require('./lib/kill');

const OPENING = { 900: 10, 901: 5 };

async function draft(h, lines) {
  const doc = await h.invoke('invoice_new');
  doc.header.customer_id = 5;
  doc.header.payment_method = 'Bank Transfer';
  doc.lines = [];
  for (const [product_id, qty] of lines) doc.lines.push({ ...(await h.invoke('invoice_line_for', { product_id })), qty });
  return doc;
}

test('issuing an invoice survives a kill anywhere', async (t) => {
  let doc = null;
  const year = new Date().getFullYear();
  await killMatrix(t, {
    seed: (dataDir) => sql(dbFile(dataDir),
      "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES " +
      "(900, 'Bread', '9001', 1000, 10, 5, 1), (901, 'Salt', '9002', 250, 5, 5, 1);" +
      "INSERT INTO customers(id, name, company, is_buyer) VALUES (5, 'Ana', 'Ana d.o.o.', 1);"),
    env: () => ({}),
    before: async (h) => { doc = await draft(h, [[900, 2], [901, 3]]); },
    op: (h) => h.invoke('invoice_issue', { doc, output: 'pdf', email: null }),
    settled: async () => {},
    recovered: async (h) => {
      // A draft the kill left is issued now; then one more invoice numbers on.
      const left = rows(dbFile(h.dataDir), "SELECT id FROM invoices WHERE status = 'draft'");
      for (const { id } of left) {
        const again = await h.invoke('invoice_get', { id });
        await h.invoke('invoice_issue', { doc: again, output: 'pdf', email: null });
      }
      await h.invoke('invoice_issue', { doc: await draft(h, [[900, 1]]), output: 'pdf', email: null });
    },
    check: (dataDir, kill) => {
      const invoices = rows(dataDir, 'SELECT id, number, status, sale_id FROM invoices ORDER BY id');
      const issued = invoices.filter((i) => i.status === 'issued');
      if (issued.length !== invoices.length) throw new Error(`${kill.what}: ${JSON.stringify(invoices)}`);
      for (const i of issued) {
        const sale = rows(dataDir, `SELECT invoice_no, total, paid FROM sales WHERE id = ${i.sale_id ?? 0}`)[0];
        if (!sale || sale.invoice_no !== i.number) throw new Error(`${kill.what}: invoice ${i.number} without its sale`);
      }
      if (one(dataDir, 'SELECT COUNT(*) FROM sales') !== issued.length)
        throw new Error(`${kill.what}: a sale without its invoice`);
      checkRunningNumbers(issued.map((i) => i.number), new RegExp(`^${year}-(\\d{4})$`), kill.what);
      checkStock(dataDir, OPENING, kill.what);
      checkPdfs(dataDir, kill.what);
    },
  });
});
