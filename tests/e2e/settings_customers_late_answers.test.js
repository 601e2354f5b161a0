'use strict';
// The settings screen and the people and product dialogs when the backend answers late (a slow
// disk, a long report holding it): an answer acts where its press stood, so it draws nothing over
// a screen or a dialog the user opened after the press, undoes no choice made after it, and a
// press made before it (a Save after a VAT-number look-up) acts on what it gave.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { startWebPeer } = require('./lib/web_peer');
const { eventually } = require('./lib/wait');

// Two sellers, Ana at the till; customer 1 buys; one product for the invoice.
const SEED = `DELETE FROM products; DELETE FROM customers; DELETE FROM sellers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit) VALUES
    (1, 'Milk', '3831001', 199, 20, 2, 'kos');
  INSERT INTO customers(id, name, company, email, is_buyer, is_supplier) VALUES
    (1, 'Kupec', 'Kupec d.o.o.', 'kupec@example.si', 1, 0);
  INSERT INTO sellers(id, first_name, last_name) VALUES (1, 'Ana', 'Kos'), (2, 'Bor', 'Novak');
  INSERT OR REPLACE INTO settings(key, value) VALUES ('current_seller', '1');`;

async function session(t, env) {
  const dataDir = await seededDataFolder(t, 'kestrova-late-a-', SEED);
  const s = await backofficeSession(t, dataDir, env);
  s.page.on('dialog', (d) => d.accept());
  return { dataDir, ...s, h: await holdAnswers(s.page) };
}

// What the presses raced against: an answer was still held when they were made. It comes now.
async function answered(h) {
  await h.stillHeld();
  await h.idle();
}

const focus = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return [a.id || Object.entries(a.dataset).map(([k, v]) => `${k}=${v}`).join('&'), a.value, a.selectionStart];
});

// A 2 × 2 PNG for the logo.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==', 'base64');
const logoFile = { name: 'logo.png', mimeType: 'image/png', buffer: PNG };

test('settings: an answer for a screen left draws nothing over the screen opened after it', async (t) => {
  const { page, h, calls, errors } = await session(t);
  const logo = (cmd) => cmd.startsWith('logo_');
  const toDb = async () => {
    await page.click('#settings-page [data-act="nav"][data-view="db"]');
    await page.waitForSelector('.db-page');
  };
  const cases = [
    {
      what: 'Settings, then Products',
      hold: (cmd) => cmd === 'settings_get',
      press: async () => {
        await page.click('#side .nav[data-view="settings"]');
        await openScreen(page, 'products', '#pfilter');
      },
      shows: ['products', '#pfilter'],
    },
    {
      what: 'a logo chosen, then the database viewer',
      setup: () => openScreen(page, 'settings', '#settings-page'),
      hold: logo,
      press: async () => {
        await page.setInputFiles('#logo-file', logoFile);
        await eventually(() => calls.some((x) => x.cmd === 'logo_save'), 'the logo sent');
        await toDb();
      },
      shows: ['db', '.db-page'],
    },
    {
      what: 'the logo removed, then the database viewer',
      setup: async () => {
        await openScreen(page, 'settings', '#settings-page');
        await page.setInputFiles('#logo-file', logoFile);
        await page.waitForSelector('[data-act="logo-remove"]');
      },
      hold: logo,
      press: async () => {
        await page.click('[data-act="logo-remove"]');
        await toDb();
      },
      shows: ['db', '.db-page'],
    },
  ];
  for (const c of cases) {
    if (c.setup) await c.setup();
    await h.idle();
    h.hold(c.hold);
    await c.press();
    await answered(h);
    assert.equal(await page.evaluate(() => S.view), c.shows[0], c.what);
    assert.ok(await page.$(c.shows[1]), `${c.what}: the screen opened last is shown`);
    assert.equal(await page.$('#settings-page'), null, `${c.what}: no settings page over it`);
  }
  assert.deepEqual(errors, []);
});

test('settings: what is typed into the page while it is read again stays', async (t) => {
  const { page, h, calls, errors } = await session(t);
  await openScreen(page, 'settings', '#settings-page');
  await h.idle();

  // Settings pressed again on its own page: the page shown is typed in until the reading answers.
  h.hold();
  await page.click('#side .nav[data-view="settings"]');
  await page.focus('[data-s="shop_name"]');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('Corner');
  await answered(h);
  assert.equal(await page.inputValue('[data-s="shop_name"]'), 'Corner');
  assert.deepEqual(await focus(page), ['s=shop_name', 'Corner', 6]);
  assert.equal(await page.evaluate(() => S.sf.shop_name), 'Corner');

  // Settings, Products, Settings: only the last visit's reading draws the page, so what is typed
  // once it is shown stays.
  h.hold();
  await page.click('#side .nav[data-view="settings"]');
  await page.click('#side .nav[data-view="products"]');
  await page.click('#side .nav[data-view="settings"]');
  h.release();
  await page.waitForSelector('#settings-page');
  await page.fill('[data-s="shop_phone"]', '01 234 567');
  await h.idle();
  assert.equal(await page.inputValue('[data-s="shop_phone"]'), '01 234 567');
  await page.click('.fab-save');
  await h.idle();
  assert.equal(calls.filter((c) => c.cmd === 'settings_save').at(-1).args.settings.shop_phone, '01 234 567');
  assert.deepEqual(errors, []);
});

test('settings: a theme picked and a section opened after Save was pressed stay', async (t) => {
  const { page, h, calls, errors } = await session(t);
  await openScreen(page, 'settings', '#settings-page');
  await page.click('[data-act="theme-pick"][data-v="dark"]');
  await h.idle();
  h.hold();
  await page.click('.fab-save');
  await page.click('[data-act="theme-pick"][data-v="light"]');
  await page.click('details.premise > summary');
  await answered(h);
  assert.equal(calls.filter((c) => c.cmd === 'settings_save').at(-1).args.settings.theme, 'dark');
  assert.deepEqual(await page.evaluate(() => [document.documentElement.dataset.theme, S.sf.theme,
    $('#theme-seg .on').dataset.v, $('details.premise').open]), ['light', 'light', 'light', true]);
  assert.deepEqual(errors, []);
});

test('customer dialog: a Save pressed while the VAT number is looked up stores what the look-up filled in', async (t) => {
  const web = await startWebPeer();
  t.after(() => web.stop());
  const { page, h, dataDir, errors } = await session(t, web.env);
  await openScreen(page, 'customers', '.cust-tbl');
  const stored = () => sql(dataDir, "SELECT company || ' | ' || vat_number || ' | ' || replace(address, char(10), ' / ')"
    + " || ' | ' || ifnull(phone, '-') FROM customers WHERE id > 1");
  const cases = [
    {
      what: 'the name left to the look-up',
      typed: () => page.fill('#c-phone', '040 111 222'),
      stored: 'Test Company SI12345678 | SI12345678 | Testna ulica 1 / 1000 Ljubljana | 040 111 222',
    },
    {
      what: 'a name typed after the look-up was pressed',
      typed: () => page.fill('#c-company', 'Novak s.p.'),
      stored: 'Novak s.p. | SI12345678 | Testna ulica 1 / 1000 Ljubljana | -',
    },
  ];
  for (const c of cases) {
    sql(dataDir, 'DELETE FROM customers WHERE id > 1');
    await page.click('[data-act="customer-new-page"]');
    await page.fill('#c-vat', 'SI 12345678');
    await h.idle();
    h.hold();
    await page.click('[data-act="vies-lookup"]');
    await c.typed();
    await page.click('[data-act="customer-save"]');
    await answered(h);
    assert.ok(await page.$('#modal.hidden'), `${c.what}: saved and closed`);
    assert.equal(stored(), c.stored, c.what);
  }
  assert.deepEqual(errors, []);
});

test('a dialog closed before its answer came: the answer closes or draws over no dialog opened since', async (t) => {
  const { page, h, errors } = await session(t);
  const newProduct = async () => {
    await page.click('[data-act="product-new"]');
    return '.pdlg';
  };
  const newCustomer = async () => {
    await page.click('[data-act="customer-new-page"]');
    await page.fill('#c-phone', '01 111');
    return '#c-phone';
  };
  const sellers = async () => {
    await page.click('#side [data-act="seller-dlg"]');
    await page.waitForSelector('#modal .seller-dlg');
  };
  const cases = [
    {
      what: 'a customer saved', screen: ['customers', '.cust-tbl'],
      open: async () => {
        await page.click('[data-act="customer-new-page"]');
        await page.fill('#c-company', 'Novak');
      },
      press: '[data-act="customer-save"]', then: newCustomer,
    },
    {
      what: 'a customer refused', screen: ['customers', '.cust-tbl'],
      open: async () => {
        await page.click('[data-act="customer-new-page"]');
        await page.fill('#c-company', 'Novak');
        await page.fill('#c-email', 'novak@');
      },
      press: '[data-act="customer-save"]', then: newCustomer, toast: 'Invalid e-mail address',
    },
    {
      what: 'a product refused', screen: ['products', '#ptable'],
      open: async () => {
        await page.click('[data-act="product-new"]');
        await page.fill('#pd-name', 'Green tea');
        await page.fill('#pd-price', '2,5x');
      },
      press: '[data-act="product-save"]',
      then: async () => {
        await page.click('[data-act="categories"]');
        return '#cat-editor';
      },
      toast: 'Price, stock and low-stock must be valid numbers',
    },
    {
      what: 'a seller picked', screen: ['products', '#ptable'], open: sellers,
      press: '#modal .seller-pick[data-id="2"]', then: newProduct,
    },
    {
      what: 'a seller deleted', screen: ['products', '#ptable'], open: sellers,
      press: '#modal [data-act="seller-del"][data-id="2"]', then: newProduct,
    },
    {
      what: 'a seller saved', screen: ['products', '#ptable'],
      open: async () => {
        await sellers();
        await page.click('[data-act="seller-new"]');
        await page.fill('#s-first', 'Cene');
        await page.fill('#s-last', 'Bor');
      },
      press: '[data-act="seller-save"]', then: newProduct,
    },
    {
      what: 'a seller refused', screen: ['products', '#ptable'],
      open: async () => {
        await sellers();
        await page.click('[data-act="seller-new"]');
        await page.fill('#s-first', 'Cene');
      },
      press: '[data-act="seller-save"]', then: newProduct, toast: 'First and last name are required',
    },
    // The seller dialog asked for and closed before the sellers are read: nothing pops up.
    {
      what: 'the seller dialog opened', screen: ['products', '#ptable'],
      press: '#side [data-act="seller-dlg"]', then: async () => null,
    },
  ];
  for (const c of cases) {
    await openScreen(page, ...c.screen);
    if (c.open) await c.open();
    await h.idle();
    await page.evaluate(() => { $('#toasts').innerHTML = ''; });
    h.hold();
    await page.click(c.press);
    await page.keyboard.press('Escape');
    const shown = await c.then();
    await answered(h);
    if (shown) {
      assert.ok(await page.$(`#modal ${shown}`), `${c.what}: the dialog opened since stays`);
      if (shown === '#c-phone') {
        const fields = [await page.inputValue('#c-company'), await page.inputValue('#c-phone')];
        assert.deepEqual(fields, ['', '01 111'], c.what);
      }
    } else {
      assert.ok(await page.$('#modal.hidden'), `${c.what}: no dialog`);
    }
    assert.deepEqual(await page.$$eval('#toasts .toast.bad', (els) => els.map((e) => e.textContent)),
      c.toast ? [c.toast] : [], c.what);
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(errors, []);
});

test('invoice: a new buyer answered after the user chose a buyer or typed an address keeps that choice', async (t) => {
  const { page, h, dataDir, errors } = await session(t);
  const cases = [
    {
      what: 'another buyer picked',
      after: () => page.selectOption('#inv-cust', '1'),
      shows: { buyer: '1', email: 'kupec@example.si' },
    },
    {
      what: 'an address typed',
      after: async () => {
        await page.click('#inv-email');
        await page.keyboard.type('me@example.si');
      },
      shows: { buyer: 'new', email: 'me@example.si' },
      // An e-mail field has no caret to read.
      focus: ['inv-email', 'me@example.si'],
    },
  ];
  for (const c of cases) {
    await openScreen(page, 'invoices', '.inv-tbl');
    await page.click('[data-act="inv-new"]');
    await page.click('[data-act="inv-out"][data-v="email"]');
    await page.click('[data-act="inv-cust-new"]');
    await page.fill('#c-company', `Buyer ${c.what}`);
    await page.fill('#c-email', 'new@example.si');
    await h.idle();
    // The save is answered and closes the dialog; the list read after it is held.
    h.hold((cmd) => cmd === 'customers_all');
    await page.click('[data-act="customer-save"]');
    await page.waitForSelector('#modal', { state: 'hidden' });
    await c.after();
    await answered(h);
    const id = sql(dataDir, `SELECT id FROM customers WHERE company = 'Buyer ${c.what}'`);
    const buyer = c.shows.buyer === 'new' ? id : c.shows.buyer;
    const shows = [await page.inputValue('#inv-cust'), await page.inputValue('#inv-email')];
    assert.deepEqual(shows, [buyer, c.shows.email], c.what);
    assert.equal(await page.evaluate(() => String(S.inv.doc.header.customer_id)), buyer, c.what);
    if (c.focus) assert.deepEqual((await focus(page)).slice(0, 2), c.focus, c.what);
    await page.click('[data-act="inv-back"]');
  }
  assert.deepEqual(errors, []);
});
