'use strict';
// The LAN pages on the screens they meet in a shop: narrow phones, landscape phones, a 1280×800
// display and a full-HD one, light and dark. Element boxes show that a long shop name gives
// way to the item count and the status dot, and that the brand badge never covers the grand
// total. Every case leaves a screenshot in test-artifacts/lan-pages for a look.
const test = require('node:test');
const assert = require('node:assert/strict');
const { eventually, startLan, screenshot } = require('./lan_pages_lib');
const { route } = require('./lib/routes');

const LONG_NAME = 'Trgovina z mešanim blagom in delikatesami Čebelica Šmarje pri Jelšah d.o.o.';

const SCREENS = [
  { name: '360x740', width: 360, height: 740 },
  { name: '390x844', width: 390, height: 844 },
  { name: '414x896', width: 414, height: 896 },
  { name: '844x390', width: 844, height: 390 },
  { name: '915x412', width: 915, height: 412 },
  { name: '1280x800', width: 1280, height: 800 },
  { name: '1920x1080', width: 1920, height: 1080 },
];

function state(theme) {
  const items = [];
  for (let i = 1; i <= 12; i++) {
    items.push({ product_id: i, name: `Izdelek številka ${i} z dolgim imenom`, qty: i, price: '€12.345,67',
      subtotal: '€148.148,04' });
  }
  return {
    version: 1, lang: 'sl', theme, shop_name: LONG_NAME, status: 'cart', customer: 'Podjetje Kupec Dolgoimenski d.o.o.',
    items, item_count: 78, subtotal: '€1.234.567,89', discount: '€10,00', vat_label: 'DDV', vat: '€222.222,22',
    total: '€1.234.557,89', paid: '', change: '', invoice_no: '', currency: '€', customer_id: 1, discount_raw: 1000,
    discount_pct: null, locked: false, notice: '', notice_id: 0,
  };
}

const box = (page, sel) => page.$eval(sel, (e) => {
  const r = e.getBoundingClientRect();
  return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height };
});
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const inside = (a, w) => a.left >= 0 && a.right <= w + 0.5;

test('the customer display: the name gives way, the badge keeps off the total', async (t) => {
  const lan = await startLan(t, { width: 1280, height: 800 });
  let theme = 'light';
  await route(lan.browser.context, (u) => u.pathname === '/api/display', (r) => r.fulfill({ json: state(theme) }));
  for (theme of ['light', 'dark']) {
    for (const screen of SCREENS) {
      const page = await lan.open('/', { viewport: { width: screen.width, height: screen.height } });
      await eventually(async () => (await page.textContent('#shopName')) === LONG_NAME, 'the shop name');
      await eventually(async () => (await page.$$('#items .row')).length === 12, 'the lines');
      const what = `${screen.name} ${theme}`;
      await screenshot(page, `layout-display-${screen.name}-${theme}`);

      const name = await box(page, '#shopName');
      const count = await box(page, '#count');
      const dot = await box(page, '#dot');
      assert.ok(inside(count, screen.width) && inside(dot, screen.width), `count and dot on screen at ${what}`);
      assert.ok(name.right <= count.left, `the name stops before the count at ${what}`);
      if (screen.width < 600) {
        assert.ok(await page.$eval('#shopName', (e) => e.scrollWidth > e.clientWidth), `the name is cut at ${what}`);
      }
      assert.equal(await page.$eval('#shopName', (e) => getComputedStyle(e).textOverflow), 'ellipsis');
      assert.equal(await page.textContent('#count'), '78 artiklov');

      const total = await box(page, '#total');
      const badge = await box(page, '.badge');
      assert.ok(total.width > 0 && inside(total, screen.width), `the total is on screen at ${what}`);
      assert.ok(total.bottom <= screen.height, `the total is above the bottom edge at ${what}`);
      assert.ok(await page.$eval('#total', (e) => e.scrollWidth <= e.clientWidth + 0.5), `the whole total shows at ${what}`);
      assert.ok(!overlaps(total, badge), `the badge keeps off the total at ${what}: ${JSON.stringify({ total, badge })}`);
      assert.ok(!overlaps(await box(page, '.grand .label'), badge), `the badge keeps off "Skupaj" at ${what}`);
      await page.close();
    }
  }
  assert.deepEqual(lan.errors, []);
});

test('the work screen: the name gives way on phones; the logo is the window\'s', async (t) => {
  const lan = await startLan(t, { width: 390, height: 844 });
  let theme = 'light';
  const products = [];
  for (let i = 1; i <= 30; i++) {
    products.push({ id: i, name: `Čokolada mlečna ${i} z lešniki`, barcode: `383${i}`, price: '€2,49', stock: i % 7,
      low_stock: 5, color: i % 3 ? '#d6f5e3' : '' });
  }
  await route(lan.browser.context, (u) => u.pathname === '/api/work/state', (r) => r.fulfill({ json: state(theme) }));
  await route(lan.browser.context, (u) => u.pathname === '/api/work/products', (r) => r.fulfill({ json: products }));
  for (theme of ['light', 'dark']) {
    for (const screen of SCREENS) {
      const page = await lan.open('/work?t=x', { viewport: { width: screen.width, height: screen.height } });
      await eventually(async () => (await page.textContent('#shopName')) === LONG_NAME, 'the shop name');
      await eventually(async () => (await page.$$('#grid .tile')).length === 30, 'the tiles');
      const what = `${screen.name} ${theme}`;
      await screenshot(page, `layout-work-${screen.name}-${theme}`);
      const head = await box(page, 'header');
      const name = await box(page, '#shopName');
      assert.ok(name.right <= head.right && inside(name, screen.width), `the name stays in the header at ${what}`);
      if (screen.width < 600) {
        assert.ok(await page.$eval('#shopName', (e) => e.scrollWidth > e.clientWidth), `the name is cut at ${what}`);
      }
      assert.ok(inside(await box(page, '#dot'), screen.width), `the dot is on screen at ${what}`);
      await page.close();
    }
  }

  // The pages show the very image the window shows.
  const lanLogo = Buffer.from(await (await fetch(`${lan.host.lanUrl}logo.png`)).arrayBuffer());
  const windowLogo = Buffer.from(await (await fetch(`${lan.host.base}/logo.png`)).arrayBuffer());
  assert.ok(lanLogo.length > 100);
  assert.ok(lanLogo.equals(windowLogo), 'the LAN logo and the window logo are the same bytes');
  assert.deepEqual(lan.errors, []);
});
