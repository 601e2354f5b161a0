'use strict';
// Where the controls that bench/window_keys.sh presses lie in the page (tests/e2e/lib/page_places.js
// says how they are read), one line per place, "name x y w h" in CSS pixels.
//   KESTROVA_E2E_HOST=build/src/app/kestrova-e2e-host node bench/window/page_rects.js DATA_DIR
// DATA_DIR is a copy of the shop's data folder: the host may write to it.
const { printPlaces } = require('../../tests/e2e/lib/page_places');

printPlaces(async ({ page, put, settle }) => {
  await put('search', '#search');
  await put('tile1', '#grid .tile', 0);
  await put('tile2', '#grid .tile', 1);
  await put('pay_button', '#pay-btn');
  await put('side', '#side');
  await put('nav_pos', '[data-act="nav"][data-view="pos"]');
  await put('nav_products', '[data-act="nav"][data-view="products"]');
  await page.locator('#grid .tile').nth(0).click();
  await settle();
  await page.locator('#grid .tile').nth(1).click();
  await settle();
  await put('cart_clear', '[data-act="clear"]');
  await put('line1_price', '#cart-lines tbody tr:nth-child(1) [data-act="price-edit"]');

  await page.keyboard.press('F12');
  await page.waitForSelector('#tendered');
  await settle();
  await put('pay_dialog', '#modal > .dlg');
  await put('tendered', '#tendered');
  await put('pay_err', '#pay .err-slot');
  await put('pay_pdf', '#pay [data-out="pdf"]');
  await page.keyboard.press('Escape');
  await settle();
  await page.locator('[data-act="clear"]').click();
  await settle();

  await page.locator('[data-act="nav"][data-view="products"]').click();
  await page.waitForSelector('[data-act="product-new"]');
  await settle();
  await put('product_new', '[data-act="product-new"]');
  await page.locator('[data-act="product-new"]').click();
  await page.waitForSelector('#pd-name');
  await settle();
  await put('pd_dialog', '#modal > .dlg');
  await put('pd_name', '#pd-name');
  await put('pd_barcode', '#pd-barcode');
  await put('pd_price', '#pd-price');
  await put('pd_save', '[data-act="product-save"]');
  await page.keyboard.press('Escape');
  await settle();

  // Each editor as it opens, and with one line in it.
  for (const [view, list, make, add, save, qty] of [
    ['writeoff', '.wo-list', 'wo-new', '#wo-search', 'wo-save', '.wo-qty[data-i="0"]'],
    ['goods', '.grn-list', 'grn-new', '#grn-q', 'grn-save', '#grn-lines input[data-i="0"][data-f="qty"]'],
    ['invoices', '.inv-tbl', 'inv-new', '#inv-search', 'inv-save', '.inv-qty[data-i="0"]'],
  ]) {
    await put(`nav_${view}`, `[data-act="nav"][data-view="${view}"]`);
    await page.locator(`[data-act="nav"][data-view="${view}"]`).click();
    await page.waitForSelector(list);
    await settle();
    await put(`${view}_new`, `[data-act="${make}"]`);
    await page.locator(`[data-act="${make}"]`).click();
    await page.waitForSelector(add);
    await settle();
    await put(`${view}_add`, add);
    await put(`${view}_save`, `[data-act="${save}"]`);
    await page.fill(add, 'Milk');
    await page.press(add, 'Enter');
    await page.waitForSelector(qty);
    await settle();
    await put(`${view}_qty`, qty);
  }

  // A sale, and the first row's PDF in the sales history.
  await page.locator('button[data-act="nav"][data-view="pos"]').click();
  await page.waitForSelector('#grid .tile');
  await settle();
  await page.locator('#grid .tile').nth(0).click();
  await settle();
  await page.keyboard.press('F12');
  await page.waitForSelector('#tendered');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  await settle();
  await put('nav_sales', '[data-act="nav"][data-view="sales"]');
  await page.locator('[data-act="nav"][data-view="sales"]').click();
  await page.waitForSelector('.sales-tbl [data-act="sale-pdf"]');
  await settle();
  await put('sales_pdf', '.sales-tbl [data-act="sale-pdf"]');

  // The database screen, reached from the settings' System section (its chip scrolls there), and
  // the first row of the bench's own table.
  await put('nav_settings', '[data-act="nav"][data-view="settings"]');
  await page.locator('[data-act="nav"][data-view="settings"]').click();
  await page.waitForSelector('#settings-page');
  await settle();
  const system = page.locator('#set-nav [data-act="set-jump"]', { hasText: 'System' });
  await put('set_system', '#set-nav [data-act="set-jump"] >> text=System');
  await system.click();
  // The jump scrolls smoothly: its end is when the button stops moving.
  let at = null;
  for (;;) {
    await page.waitForTimeout(200);
    const now = JSON.stringify(await page.locator('[data-act="nav"][data-view="db"]').boundingBox());
    if (now === at) break;
    at = now;
  }
  await put('db_button', '[data-act="nav"][data-view="db"]');
  await page.locator('[data-act="nav"][data-view="db"]').click();
  await page.waitForSelector('[data-act="db-table"][data-name="keys_trial"]');
  await settle();
  await put('db_table', '[data-act="db-table"][data-name="keys_trial"]');
  await page.locator('[data-act="db-table"][data-name="keys_trial"]').click();
  await page.waitForSelector('[data-act="db-del"][data-i="0"]');
  await settle();
  await put('db_del', '[data-act="db-del"][data-i="0"]');
});
