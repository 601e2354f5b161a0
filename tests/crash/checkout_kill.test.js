'use strict';
// A cash sale with fiscal verification on, killed at every named point and every n-th database
// I/O: after a restart the sale is whole or absent, stock agrees with it, the receipt numbers
// run on without a gap, and a sale left waiting is resent with SubsequentSubmit and confirmed.
const test = require('node:test');
const {
  killMatrix, eventually, rows, sql, dbFile, checkStock, checkRunningNumbers, checkPdfs,
} = require('./lib/kill');
const { startFiscalStandIn, fiscalSettingsSql } = require('../e2e/lib/fiscal_stand_in');

const OPENING = { 900: 10, 901: 5 };

test('complete_sale with fiscal verification survives a kill anywhere', async (t) => {
  const furs = await startFiscalStandIn(t);
  const base = `https://127.0.0.1:${furs.ports.eor}`;
  // Every run sells the same cart from the same folder, often within one second, so one ZOI can
  // recur between runs: only the requests of the run being checked count.
  let offset = 0;
  const requestsFor = (zoi) => furs.received().slice(offset)
    .filter((r) => r.payload.InvoiceRequest?.Invoice?.ProtectedID === zoi)
    .map((r) => r.payload.InvoiceRequest.Invoice.SubsequentSubmit);
  const statuses = (dataDir) => rows(dataDir, 'SELECT fiscal_status FROM sales').map((r) => r.fiscal_status);

  await killMatrix(t, {
    seed: (dataDir) => sql(dbFile(dataDir),
      "INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES " +
      "(900, 'Bread', '9001', 1000, 10, 5, 1), (901, 'Salt', '9002', 250, 5, 5, 1);" +
      "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES (7, 'Maja', 'Novak', '87654321', 1);" +
      "INSERT OR REPLACE INTO settings(key, value) VALUES ('current_seller', '7');" + fiscalSettingsSql(furs.certs)),
    env: () => ({ KESTROVA_FISCAL_BASE: base }),
    recoverEnv: () => ({ KESTROVA_FISCAL_BASE: base, KESTROVA_FISCAL_SWEEP_SECONDS: '1' }),
    before: async (h) => {
      offset = furs.received().length;
      await h.invoke('cart_add', { product_id: 900 });
      await h.invoke('cart_add', { product_id: 901 });
      await h.invoke('cart_add', { product_id: 901 });
    },
    op: (h) => h.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf', email: null }),
    settled: async (h, dataDir) => {
      await eventually(() => statuses(dataDir).join() === 'ok', 'the sale confirmed');
      await eventually(async () => (await h.opened()).length === 1, 'the PDF opened');
    },
    // A sale left pending is resent at the first heartbeat; then the till sells on.
    recovered: async (h, dataDir) => {
      await eventually(() => statuses(dataDir).every((s) => s === 'ok'), 'waiting sales confirmed', 60000);
      await h.invoke('cart_add', { product_id: 900 });
      const done = await h.invoke('complete_sale', { method: 'Card / POS', tendered: '', output: 'receipt' });
      if (!done.ok) throw new Error(`the next sale failed: ${done.error}`);
      await eventually(() => statuses(dataDir).every((s) => s === 'ok'), 'the next sale confirmed');
    },
    check: (dataDir, kill) => {
      const sales = rows(dataDir, 'SELECT id, invoice_no, total, zoi, eor, fiscal_status FROM sales ORDER BY id');
      if (sales.length < 1 || sales.length > 2) throw new Error(`${kill.what}: ${sales.length} sales`);
      checkRunningNumbers(sales.map((s) => s.invoice_no), /^PP1-BLAG1-(\d+)$/, kill.what);
      checkStock(dataDir, OPENING, kill.what);
      for (const s of sales) {
        if (s.fiscal_status !== 'ok' || !s.eor) throw new Error(`${kill.what}: sale ${s.id} ${JSON.stringify(s)}`);
        // The first send may be lost with its answer; every later one says SubsequentSubmit.
        const sent = requestsFor(s.zoi);
        if (!sent.length || sent.slice(1).some((x) => x !== true))
          throw new Error(`${kill.what}: sale ${s.id} requests ${JSON.stringify(sent)}`);
      }
      if (sales.length === 2 && sales[0].total !== 1500) throw new Error(`${kill.what}: first sale total ${sales[0].total}`);
      checkPdfs(dataDir, kill.what);
    },
  });
});
