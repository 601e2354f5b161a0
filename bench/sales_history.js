'use strict';
// The sales history on the storage benchmark's shop (300,000 sales), through the test host:
// `sales_list` over the bridge from Node (p50/p95 of 50 calls), and in the page, in alternated
// rounds, the bare `sales_list` call made by the page itself beside a click on "Sales history"
// until its 500 rows are in the document and until the next frame has drawn them (medians of
// 20 rounds after 3 unmeasured ones). Reports only; nothing is asserted.
//
//   node bench/sales_history.js [build folder]     (default: ./build)
// Needs the targets kestrova-e2e-host and shop_data_folder, and tests/e2e/node_modules.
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

const quantile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil(p * s.length) - 1)];
};
const ms = (v) => v.toFixed(1) + ' ms';

async function main() {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-bench-sales-'));
  const dataDir = path.join(root, 'data');
  let host;
  let browser;
  try {
    let t0 = performance.now();
    execFileSync(path.join(build, 'bench', 'shop_data_folder'), [dataDir], { stdio: 'inherit' });
    console.log(`shop database written in ${ms(performance.now() - t0)}`);
    host = await startHost({ dataDir, timeoutMs: 120000 });

    for (let i = 0; i < 5; i++) await host.invoke('sales_list');
    const calls = [];
    let rows = 0;
    for (let i = 0; i < 50; i++) {
      t0 = performance.now();
      rows = (await host.invoke('sales_list')).length;
      calls.push(performance.now() - t0);
    }
    console.log(`sales_list (${rows} rows, over the bridge): p50 ${ms(quantile(calls, 0.5))}, p95 ${ms(quantile(calls, 0.95))}` +
      ' (target p95 under 15 ms)');

    browser = await launchBrowser();
    const { page } = await openPage(host, browser.context);
    await page.waitForSelector('#side [data-view="sales"]');
    const bare = [];
    const inDom = [];
    const drawn = [];
    for (let i = 0; i < 23; i++) {
      await page.evaluate(() => go('reports'));
      const call = await page.evaluate(async () => {
        const start = performance.now();
        await invoke('sales_list');
        return performance.now() - start;
      });
      const took = await page.evaluate(() => new Promise((resolve) => {
        const start = performance.now();
        document.querySelector('#side [data-view="sales"]').click();
        const check = () => {
          if (document.querySelectorAll('.sales-tbl tbody tr').length === 500) {
            const dom = performance.now() - start;
            // The rows are in the document; the next frame has them painted.
            requestAnimationFrame(() => resolve([dom, performance.now() - start]));
          } else {
            requestAnimationFrame(check);
          }
        };
        check();
      }));
      if (i >= 3) {
        bare.push(call);
        inDom.push(took[0]);
        drawn.push(took[1]);
      }
    }
    const m = (xs) => quantile(xs, 0.5);
    console.log(`in the page, medians of ${drawn.length} alternated rounds:`);
    console.log(`  bare sales_list call from the page: ${ms(m(bare))}`);
    console.log(`  click on "Sales history" to 500 rows in the document: ${ms(m(inDom))}`);
    console.log(`  click on "Sales history" to 500 rows drawn: ${ms(m(drawn))}` +
      ` (min ${ms(Math.min(...drawn))}, max ${ms(Math.max(...drawn))}; target under 150 ms),` +
      ` ${(m(drawn) / m(bare)).toFixed(2)}× the bare call`);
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
