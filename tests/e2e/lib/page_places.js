'use strict';
// Where controls lie in the page, for the window tests and benches that press them with xdotool:
// read in headless Chromium from the test host of the same build (its page files are the window
// program's), at the window's default size of 1360 x 820. The window paints its page to the edges
// of that size, so a point here is a point of the window.
//
//   printPlaces(async ({ page, put, settle }) => { await put('search', '#search'); ... });
//
// runs the steps on the page of a host started on DATA_DIR (the script's first argument, a copy
// of the shop's data folder: the host may write to it) and prints one line per place put,
// "name x y w h" in CSS pixels, for the shell to read. KESTROVA_E2E_HOST names the host.
const path = require('node:path');
const { startHost } = require('./host');
const { launchBrowser } = require('./browser');
const { quiet } = require('./quiet');

async function places(dataDir, steps) {
  const host = await startHost({ dataDir });
  let browser;
  try {
    browser = await launchBrowser({ viewport: { width: 1360, height: 820 } });
    const page = await browser.context.newPage();
    await page.goto(host.url, { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="1"]');
    await page.waitForSelector('#grid .tile');
    await page.evaluate(() => startup);
    const settle = () => quiet(page);
    await settle();

    const out = [];
    const put = async (name, selector, nth = 0) => {
      const box = await page.locator(selector).nth(nth).boundingBox();
      if (!box) throw new Error(`${name}: ${selector} is not shown`);
      out.push([name, ...[box.x, box.y, box.width, box.height].map(Math.round)].join(' '));
    };
    await steps({ page, put, settle });
    return out;
  } finally {
    if (browser) await browser.close();
    await host.stop();
  }
}

function printPlaces(steps) {
  const name = path.basename(process.argv[1], '.js');
  const dataDir = process.argv[2];
  if (!dataDir) {
    console.error(`usage: ${name}.js DATA_DIR`);
    process.exit(2);
  }
  places(dataDir, steps).then(
    (out) => console.log(out.join('\n')),
    (e) => {
      console.error(`${name}: ${e.message}`);
      process.exit(1);
    },
  );
}

module.exports = { printPlaces };
