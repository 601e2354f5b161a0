'use strict';
// The places window_confirm.sh presses, on the shop it seeded (one seller, id 1).
//   KESTROVA_E2E_HOST=… node tests/e2e/window_confirm_places.js DATA_DIR
const { printPlaces } = require('./lib/page_places');

printPlaces(async ({ page, put, settle }) => {
  await put('nav_products', '[data-act="nav"][data-view="products"]');
  await put('nav_customers', '[data-act="nav"][data-view="customers"]');
  await put('sellers', '#side [data-act="seller-dlg"]');
  await page.locator('[data-act="nav"][data-view="products"]').click();
  await page.waitForSelector('[data-act="stock-recalc"]');
  await settle();
  await put('stock_recalc', '[data-act="stock-recalc"]');

  await page.locator('[data-act="nav"][data-view="customers"]').click();
  await settle();
  await page.locator('#side [data-act="seller-dlg"]').click();
  await page.waitForSelector('[data-act="seller-del"][data-id="1"]');
  await settle();
  await put('seller_pick', '[data-act="seller-pick"][data-id="1"]');
  await put('seller_del', '[data-act="seller-del"][data-id="1"]');
  await put('seller_dialog', '#modal > .dlg');
});
