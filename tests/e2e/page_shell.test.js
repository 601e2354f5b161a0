'use strict';
// The page shell in headless Chromium against the real backend: boot and language, number and
// money text, toasts, the dialog, click dispatch, the start-up error and the theme.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startSession } = require('./lib/session');
const { routeCalls, answerAfter } = require('./lib/routes');
const { eventually } = require('./lib/wait');

async function ready(page) {
  await page.waitForSelector('body[data-ready="1"]');
}

const navTitles = (page) => page.$$eval('#side .nav', (els) => els.map((e) => e.title));

test('boot draws the side bar in English, then in Slovenian after set_language', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await ready(page);
  assert.deepEqual(await navTitles(page), [
    'Point of sale  (F2 search · F12 pay)', 'Invoices', 'Sales history', 'Reports',
    'Goods received', 'Goods write-off', 'Products', 'Customers',
    'Connect mobile work screen / customer display (QR)', 'Settings',
  ]);
  assert.equal(await page.$$eval('#side .nav-sep', (e) => e.length), 2);
  assert.equal(await page.getAttribute('#side .nav.on', 'data-view'), 'pos');
  assert.equal(await page.getAttribute('#side .avatar', 'title'), 'Select seller');
  assert.ok(await page.$('#side .avatar.none svg.ic'), 'the user emoji is drawn as an icon');
  assert.equal(await page.$$eval('#side .nav svg.ic', (e) => e.length), 10);
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');

  await host.invoke('set_language', { code: 'sl' });
  await page.evaluate(async () => { await bootI18n(); renderSide(); });
  const sl = await navTitles(page);
  assert.notEqual(sl[0], 'Point of sale  (F2 search · F12 pay)');
  assert.equal(sl[2], await page.evaluate(() => I18N['Sales history']));
  assert.ok(sl[2] && sl[2] !== 'Sales history');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'sl');
  assert.equal(await page.evaluate(() => t('Seller: {0}', 'Ana')), await page.evaluate(() => I18N['Seller: {0}'].replace('{0}', 'Ana')));
  assert.equal(await page.evaluate(() => t('No such English text {0}', 7)), 'No such English text 7');
  assert.deepEqual(s.errors, []);
});

const MONEY = [
  // cents, English, Slovenian, fmtPlain Slovenian
  [0, '0.00', '0,00', '0,00'],
  [-5, '-0.05', '-0,05', '-0,05'],
  [100000, '1,000.00', '1.000,00', '1000,00'],
  [-123456, '-1,234.56', '-1.234,56', '-1234,56'],
  [123456789, '1,234,567.89', '1.234.567,89', '1234567,89'],
];
const PARSE = [
  ['1.234', 1234], ['1,234', 1234], ['1.23', 1.23], ['1.234,5', 1234.5], ['1 234,50', 1234.5],
  ["12'345", 12345], [',123', 0.123], ['-2,5', -2.5], ['', 0], [null, 0],
  ['abc', null], ['.', null], ['1-2', null], ['1.2.3,4', 123.4], ['5.', 5],
];

test('money and parseNum tables in both languages', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await ready(page);
  const run = () => page.evaluate(([money, parse]) => ({
    money: money.map(([c]) => [fmtMoney(c), fmtPlain(c), money_(c)]),
    parse: parse.map(([txt]) => parseNum(txt)),
    pm: [parseMoney('12,345'), parseMoney('12,34'), parseMoney('x'), parseMoney('4,35')],
    rate: [fmtRate(22), fmtRate(9.5), fmtRate(21.9999999999)],
    dec: dec(2.5),
  }), [MONEY, PARSE]).catch((e) => { throw e; });
  await page.evaluate(() => { window.money_ = money; });

  for (const lang of ['en', 'sl']) {
    if (lang === 'sl') {
      await host.invoke('set_language', { code: 'sl' });
      await page.evaluate(() => bootI18n());
    }
    const r = await run();
    const cur = await page.evaluate(() => CUR);
    MONEY.forEach(([c, en, sl, plainSl], i) => {
      const want = lang === 'en' ? en : sl;
      assert.equal(r.money[i][0], want, `fmtMoney(${c}) ${lang}`);
      assert.equal(r.money[i][2], cur + want, `money(${c}) ${lang}`);
      if (lang === 'sl') assert.equal(r.money[i][1], plainSl, `fmtPlain(${c})`);
      else assert.equal(r.money[i][1], plainSl.replace(',', '.'), `fmtPlain(${c}) en`);
    });
    PARSE.forEach(([txt, want], i) => assert.equal(r.parse[i], want, `parseNum(${JSON.stringify(txt)}) ${lang}`));
    assert.deepEqual(r.pm, [1234500, 1234, null, 435]);
    assert.deepEqual(r.rate, lang === 'en' ? ['22', '9.5', '22'] : ['22', '9,5', '22']);
    assert.equal(r.dec, lang === 'en' ? '2.50' : '2,50');
  }
  assert.deepEqual(s.errors, []);
});

test('toasts: text only, success 4 s, error 7 s, the newest lowest', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  // A paused clock: only runFor moves time, however slow the machine is.
  await page.clock.install({ time: new Date('2026-12-01T08:00:00Z') });
  await page.clock.pauseAt(new Date('2026-12-01T08:00:10Z'));
  await page.evaluate(() => {
    toast('<b>ok</b>');
    fail('went wrong');
  });
  const texts = () => page.$$eval('#toasts .toast', (els) => els.map((e) => [e.textContent, e.className]));
  assert.deepEqual(await texts(), [['<b>ok</b>', 'toast'], ['went wrong', 'toast bad']]);
  assert.equal(await page.$('#toasts b'), null, 'a toast is never markup');
  await page.clock.runFor(3900);
  assert.equal((await texts()).length, 2);
  await page.clock.runFor(200);
  assert.deepEqual(await texts(), [['went wrong', 'toast bad']]);
  await page.clock.runFor(2800);
  assert.equal((await texts()).length, 1);
  await page.clock.runFor(200);
  assert.deepEqual(await texts(), []);

  // A backend message arrives as a "toast" event.
  await s.host.invoke('cart_add', { product_id: 987654 });
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), 'Product not found');
});

test('the dialog closes by Escape, the backdrop and navigation; its callback runs once', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  const open = () => page.evaluate(() => {
    window.closedCount = (window.closedCount || 0);
    openModal('<h2>Test</h2><input class="inp" id="in" autofocus><div class="foot"><button class="btn" id="to-products" data-act="nav" data-view="products">📦</button>'
      + '<button class="btn" data-act="modal-close">Close</button></div>',
      () => { window.closedCount += 1; });
  });
  const isOpen = () => page.evaluate(() => modalOpen());

  await open();
  assert.equal(await isOpen(), true);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'in');
  await page.keyboard.press('Escape');
  assert.equal(await isOpen(), false);
  assert.equal(await page.evaluate(() => document.getElementById('modal').innerHTML), '');

  await open();
  await page.click('.dlg h2');  // a press inside the dialog keeps it
  assert.equal(await isOpen(), true);
  await page.mouse.click(1300, 20);  // the backdrop
  assert.equal(await isOpen(), false);

  await open();
  await page.click('#to-products');  // the backdrop covers the side bar; a nav inside the dialog
  assert.equal(await isOpen(), false);
  await page.waitForSelector('#side .nav.on[data-view="products"]');
  assert.equal(await page.evaluate(() => S.view), 'products');

  await open();
  await page.click('.dlg [data-act="modal-close"]');
  assert.equal(await isOpen(), false);
  assert.equal(await page.evaluate(() => window.closedCount), 4);

  // Replacing a dialog drops the old callback; closing a closed dialog does nothing.
  await open();
  await page.evaluate(() => { openModal('<p>second</p>'); closeModal(); closeModal(); });
  assert.equal(await page.evaluate(() => window.closedCount), 4);

  // F12 with a dialog open on the point-of-sale view does nothing; Escape closes it.
  await page.click('#side .logo');
  await page.waitForSelector('#side .nav.on[data-view="pos"]');
  await page.evaluate(() => { window.paid = 0; HOOKS.openPayment = () => { window.paid += 1; }; });
  await open();
  await page.keyboard.press('F12');
  assert.equal(await page.evaluate(() => window.paid), 0);
  await page.keyboard.press('Escape');
  await page.keyboard.press('F12');
  assert.equal(await page.evaluate(() => window.paid), 1);
  assert.deepEqual(s.errors, []);
});

test('a double click whose first click closes the dialog does not reach what lay under it', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  await page.evaluate(() => {
    window.hits = 0;
    ACTIONS['test-under'] = () => { window.hits += 1; };
    main.innerHTML = '<button id="under" data-act="test-under" style="position:fixed;inset:0">under</button>';
    openModal('<h2>Test</h2><div class="foot"><button class="btn" id="shut" data-act="modal-close">Close</button></div>');
  });
  const box = await page.locator('#shut').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  // The second click comes after the dialog is gone, as when a save answers quickly.
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  assert.equal(await page.evaluate(() => modalOpen()), false);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
  await page.mouse.down({ clickCount: 3 });
  await page.mouse.up({ clickCount: 3 });
  assert.equal(await page.evaluate(() => window.hits), 0);
  // A new click, and a double click begun on the page, reach the page as before.
  await page.mouse.click(x, y);
  await page.mouse.click(x, y, { clickCount: 2 });
  assert.equal(await page.evaluate(() => window.hits), 3);
  assert.deepEqual(s.errors, []);
});

test('click dispatch: an icon inside a button runs its action, a disabled button nothing', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  await page.evaluate(() => {
    window.hits = [];
    ACTIONS['test-hit'] = (el) => { window.hits.push(el.dataset.v); };
    ACTIONS['test-throw'] = () => Promise.reject('backend said no');
    main.innerHTML = '<div class="page">'
      + '<button class="btn" id="b1" data-act="test-hit" data-v="one">🗑 Delete</button>'
      + '<button class="btn" id="b2" data-act="test-hit" data-v="two" disabled>✔ Off</button>'
      + '<button class="btn" id="b3" data-act="test-throw">x</button>'
      + '<button class="btn" id="b4" data-act="folder" data-which="reports">📂</button></div>';
  });
  await page.waitForSelector('#b1 svg.ic');
  assert.equal(await page.textContent('#b1'), ' Delete', 'the emoji became an icon');
  await page.click('#b1 svg.ic');
  await page.click('#b2 svg.ic', { force: true });
  await page.evaluate(() => document.querySelector('#b2 svg').dispatchEvent(new MouseEvent('click', { bubbles: true })));
  assert.deepEqual(await page.evaluate(() => window.hits), ['one']);

  await page.click('#b3');
  await page.waitForSelector('#toasts .toast.bad');
  assert.equal(await page.textContent('#toasts .toast.bad'), 'backend said no');

  await page.click('#b4 svg');
  await eventually(async () => (await s.host.opened()).length > 0, 'the folder opened');
  assert.deepEqual(await s.host.opened(), [`${s.host.dataDir}/reports`]);
  assert.deepEqual(s.errors, []);
});

test('icons: emoji with U+FE0F replaced whole, inputs keep their emoji', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  await page.evaluate(() => {
    main.innerHTML = '<p id="p">⚠\uFE0F careful</p><input id="i" value="🛒">';
    toast(t('📋 Copy link') + ' ✔');
  });
  await page.waitForSelector('#p svg.ic');
  assert.equal(await page.textContent('#p'), ' careful');
  assert.equal(await page.inputValue('#i'), '🛒');
  const tst = await page.waitForSelector('#toasts .toast');
  assert.equal(await tst.evaluate((e) => e.querySelectorAll('svg.ic').length), 2);
  assert.equal(await tst.textContent(), ' Copy link ');
});

test('a view chosen in the side bar while start-up runs stays open', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  // Start-up is held at its last call until the side bar has been used.
  let release;
  const used = new Promise((r) => { release = r; });
  await routeCalls(page, async (route, call) => {
    if (call.cmd === 'connect_info') return answerAfter(route, used);
    return route.continue();
  });
  await page.reload();
  await page.click('#side [data-view="sales"]');
  await page.waitForSelector('.sales-tbl');
  release();
  await ready(page);
  await page.evaluate(() => startup);
  assert.equal(await page.evaluate(() => S.view), 'sales');
  assert.ok(await page.$('.sales-tbl'));
  assert.equal(await page.$('#main .pos'), null);
  assert.deepEqual(s.errors, []);
});

test('a failing boot replaces the page with the error block', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await routeCalls(page, async (route, body) => {
    if (body.cmd === 'boot') {
      return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: false, error: 'database <locked> & gone' }) });
    }
    return route.continue();
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="error"]', { state: 'attached' });
  const pre = await page.$('body > pre');
  assert.equal(await pre.textContent(), 'database <locked> & gone');
  assert.equal(await page.$$eval('body > *', (els) => els.length), 1);
  const style = await pre.evaluate((e) => { const c = getComputedStyle(e); return [c.paddingTop, c.color]; });
  assert.deepEqual(style, ['20px', 'rgb(187, 0, 0)']);
});

test('theme "system" follows the colour scheme live; start-up clears the payment flag', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await ready(page);
  // The media change reaches the page as an event, a moment after emulateMedia returns.
  const theme = async (want) => {
    if (want) await page.waitForFunction((v) => document.documentElement.dataset.theme === v, want, { timeout: 30000 }).catch(() => {});
    return page.evaluate(() => document.documentElement.dataset.theme);
  };
  const bg = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(await theme(), 'light');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await theme(), 'light', 'the light setting ignores the system');
  await page.evaluate(() => applyTheme('system'));
  assert.equal(await theme(), 'dark');
  assert.equal(await bg(), 'rgb(21, 24, 28)');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await theme('light'), 'light');
  assert.equal(await bg(), 'rgb(246, 247, 249)');
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await theme('dark'), 'dark');
  await page.evaluate(() => applyTheme('dark'));
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await theme(), 'dark');
  await page.evaluate(() => applyTheme(''));
  assert.equal(await page.evaluate(() => THEME), 'light');

  // The flag left set by an earlier page is cleared when the page starts again.
  await host.invoke('payment_open', { open: true });
  assert.equal((await host.invoke('pos_state')).payment_open, true);
  await page.reload();
  await ready(page);
  assert.equal((await host.invoke('pos_state')).payment_open, false);
});

test('connect opens its dialog and keeps the view; settings is marked on the database view', async (t) => {
  const s = await startSession(t);
  const { page } = s;
  await ready(page);
  await page.click('#side .nav[data-view="reports"]');
  await page.waitForSelector('#side .nav.on[data-view="reports"]');
  await page.click('#side .nav[data-view="connect"]');
  await page.waitForSelector('#modal .connect');  // after the server's links arrive
  assert.equal(await page.evaluate(() => modalOpen()), true);
  assert.equal(await page.evaluate(() => S.view), 'reports');
  assert.equal(await page.getAttribute('#side .nav.on', 'data-view'), 'reports');
  await page.keyboard.press('Escape');
  await page.evaluate(() => go('db'));
  assert.equal(await page.getAttribute('#side .nav.on', 'data-view'), 'settings');
  assert.deepEqual(s.errors, []);
});
