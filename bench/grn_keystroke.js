'use strict';
// A keystroke in a price cell of a 300-line goods received note, in headless Chromium through
// the test host: from the key going down to the row and the totals bar refreshed (the input
// handlers done and the page laid out) and to the next frame drawn; median of 50 after 10
// warm-up strokes. Reports only; nothing is asserted. Headless Chromium paints in software, so
// the frame figure also carries the painting of the whole visible table.
//
//   node bench/grn_keystroke.js [build folder]     (default: ./build)
// Needs the target kestrova-e2e-host and tests/e2e/node_modules.
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');

const build = path.resolve(process.argv[2] || path.join(__dirname, '..', 'build'));
process.env.KESTROVA_E2E_HOST = process.env.KESTROVA_E2E_HOST || path.join(build, 'src/app/kestrova-e2e-host');
const e2e = path.join(__dirname, '..', 'tests', 'e2e', 'lib');
const { startHost } = require(path.join(e2e, 'host'));
const { launchBrowser } = require(path.join(e2e, 'browser'));
const { openPage } = require(path.join(e2e, 'session'));

const LINES = 300;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
};
const ms = (v) => v.toFixed(2) + ' ms';

// 300 products and one draft note with a line for each.
function seed(dataDir) {
  const products = [];
  const lines = [];
  for (let k = 1; k <= LINES; k++) {
    products.push(`(${k}, 'Item ${k}', '${3830000 + k}', ${100 + k}, 10, 5)`);
    lines.push(`(1, ${k}, ${k}, '${3830000 + k}', 'Item ${k}', 'kos', ${1 + (k % 12)}, ${(1 + (k % 12)) * (80 + k)}, 25, 22, 0, 0)`);
  }
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), `DELETE FROM products;
    INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES ${products.join(', ')};
    INSERT INTO grn(id, number, date, sales_unit, status) VALUES (1, '2026-0001', '2026-12-01', 'Shop', 'draft');
    INSERT INTO grn_items(grn_id, pos, product_id, code, name, unit, qty, value, margin_pct, vat_rate, sale_net, sale_gross)
      VALUES ${lines.join(', ')};`]);
}

async function main() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-bench-grn-'));
  const dataDir = path.join(root, 'data');
  let host;
  let browser;
  try {
    await (await startHost({ dataDir })).stop();
    seed(dataDir);
    host = await startHost({ dataDir });
    browser = await launchBrowser();
    const { page } = await openPage(host, browser.context);
    await page.waitForSelector('body[data-ready="1"]');
    await page.click('#side [data-view="goods"]');
    await page.waitForSelector('.grn-list [data-act="grn-open"]');
    await page.click('.grn-list [data-act="grn-open"]');
    await page.waitForSelector(`#grn-lines tr[data-i="${LINES - 1}"]`);

    // Times every keystroke in the cell: key down, the table's input handler done (a listener
    // on the document runs after it), and the frame after it drawn.
    const cell = `#grn-lines tr[data-i="${LINES / 2}"] [data-f="net"]`;
    await page.$eval(cell, (el) => {
      window.strokes = [];
      let down = 0;
      el.addEventListener('keydown', () => { down = performance.now(); });
      document.addEventListener('input', (e) => {
        if (e.target !== el) return;
        document.body.getBoundingClientRect();  // the layout the refresh caused, done now
        const handled = performance.now();
        requestAnimationFrame(() => setTimeout(() => {
          window.strokes.push({ handled: handled - down, drawn: performance.now() - down });
        }, 0));
      });
    });
    await page.focus(cell);
    await page.keyboard.press('End');
    for (let k = 0; k < 60; k++) {
      await page.keyboard.press(k % 2 ? 'Backspace' : String(k % 10));
      await page.waitForFunction((n) => window.strokes.length >= n, k + 1);
    }
    const strokes = (await page.evaluate(() => window.strokes)).slice(10);
    const handled = strokes.map((s) => s.handled);
    const drawn = strokes.map((s) => s.drawn);
    const ok = await page.evaluate((n) => S.grn.doc.lines.length === n && !document.querySelector('.grn-ask'), LINES);
    console.log(`keystroke in a price cell of a ${LINES}-line note (${strokes.length} strokes${ok ? '' : ', UNEXPECTED STATE'}):`);
    console.log(`  to the row and totals refreshed and laid out: median ${ms(median(handled))}` +
      ` (max ${ms(Math.max(...handled))}; target under 16 ms)`);
    console.log(`  to the next frame drawn: median ${ms(median(drawn))} (max ${ms(Math.max(...drawn))})`);
  } finally {
    if (browser) await browser.close();
    if (host) await host.stop();
    await fsp.rm(root, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
