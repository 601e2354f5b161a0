'use strict';
// The dialogs and the database screen when the backend answers late: an answer closes or draws
// again only the dialog it was pressed in, never one the user opened after closing it, and a
// filter's answer never takes back a page pressed after it. Every answer of the bridge is held
// back 500 ms, the one raced against until `release()`.
const test = require('node:test');
const assert = require('node:assert/strict');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');
const { holdAnswers } = require('./lib/late_answers');
const { startSmtpPeer } = require('./lib/smtp');
const { startWebPeer } = require('./lib/web_peer');
const { eventually } = require('./lib/wait');

const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES ('${k}', '${v}');`;

// Two customers for the row editors; a write-off to mail; mail through the SMTP stand-in.
const SEED = (smtpPort) => `DELETE FROM customers;
  INSERT INTO products(id, name, barcode, price, stock, low_stock) VALUES (900, 'Bread', '9001', 1000, 50, 5);
  INSERT INTO customers(id, name, phone) VALUES (1, 'Kupec', '01 111'), (2, 'Novak', '01 222');
  INSERT INTO writeoff(id, number, date, reason, note, status) VALUES
    (1, '2026-0001', '2026-12-01', 'breakage', '', 'draft');
  INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, unit, qty, unit_cost) VALUES
    (1, 0, 900, '9001', 'Bread', 'kos', 1, 500);`
  + setting('mail_mode', 'smtp') + setting('smtp_host', '127.0.0.1') + setting('smtp_port', smtpPort)
  + setting('smtp_scheme', 'none') + setting('smtp_from_address', 'shop@example.si');

// Offered at start, so that the update dialog opens.
const OFFER = {
  update: true, version: '0.3.0', released_at: '2026-12-01',
  download_url: 'https://dl.localhost/Kestrova_0.3.0_setup.exe', releases: [],
};

let web;
test.before(async () => { web = await startWebPeer(); });
test.after(async () => { if (web) await web.stop(); });

// The value of the field at `sel`, null when there is none (the dialog was closed over it).
const valueAt = (page, sel) => page.evaluate((s) => {
  const f = document.querySelector(s);
  return f ? f.value : null;
}, sel);
const textAt = (page, sel) => page.evaluate((s) => {
  const e = document.querySelector(s);
  return e ? e.textContent : '';
}, sel);
const badToasts = (page) => page.$$eval('#toasts .toast.bad', (els) => els.map((e) => e.textContent));

async function openDb(page) {
  await openScreen(page, 'settings', '#settings-page');
  await page.click('[data-act="nav"][data-view="db"]');
  await page.click('.db-tbl[data-name="customers"]');
  await page.waitForSelector('.db-tbl.on[data-name="customers"]');
}

test('a dialog closed while its press is answered: its answer leaves the dialog opened since, or none', async (t) => {
  const { port } = await startSmtpPeer(t, 'kestrova-late-smtp-');
  const dataDir = await seededDataFolder(t, 'kestrova-late-b-', SEED(port));
  await web.reset();
  await web.routes({ '/version.php': { body: JSON.stringify(OFFER) } });
  const { page, host, errors } = await backofficeSession(t, dataDir, web.env);
  for (let i = 0; i < 2; i++) {
    await host.invoke('cart_add', { product_id: 900 });
    const r = await host.invoke('complete_sale', { method: 'Cash', tendered: '', output: 'pdf', email: null });
    assert.equal(r.ok, true, JSON.stringify(r));
  }
  const h = await holdAnswers(page);

  const saleMail = (id) => async () => {
    await page.click(`.sales-tbl tr[data-id="${id}"] [data-act="sale-email"]`);
    await page.waitForSelector('#mail-to');
  };
  const openSales = () => openScreen(page, 'sales', '.sales-tbl');
  const openWo = async () => {
    await openScreen(page, 'writeoff', '.wo-list');
    await page.click('.wo-list [data-act="wo-open"][data-id="1"]');
    await page.click('[data-act="wo-mail"]');
    await page.waitForSelector('#doc-mail-to');
  };
  const woMail = async () => {
    await page.click('[data-act="wo-mail"]');
    await page.waitForSelector('#doc-mail-to');
  };
  const repMail = async () => {
    await page.click('[data-act="rep-email"]');
    await page.waitForSelector('#rep-mail-to');
  };
  const openConnect = async () => {
    await page.click('#side [data-view="connect"]');
    await page.waitForSelector('.connect');
  };
  const dbEditor = (act) => async () => {
    await page.click(act);
    await page.waitForSelector('#modal [data-act="db-row-save"]');
  };
  const dbResetAsk = async (word) => {
    await openDb(page);
    await page.click('[data-act="reset-ask"]');
    await page.fill('#reset-word', word);
  };
  // b: the dialog opened after Escape and what is typed into it (none: nothing is opened).
  const cases = [
    {
      what: 'update, skip', held: 'update_skip',
      a: () => page.waitForSelector('#modal [data-act="update-skip"]'), press: '[data-act="update-skip"]',
      b: { open: openConnect, shown: '.connect' },
      after: async () => {
        await page.waitForSelector('#toasts .toast:has-text("Version 0.3.0 skipped")');
      },
    },
    {
      what: 'invoice e-mail, sent', held: 'sale_email',
      a: async () => { await openSales(); await saleMail(1)(); await page.fill('#mail-to', 'one@example.si'); },
      press: '[data-act="mail-send"]',
      b: { open: saleMail(2), field: '#mail-to', text: 'two@example.si' },
    },
    {
      what: 'invoice e-mail, refused', held: 'sale_email',
      a: async () => { await saleMail(1)(); await page.fill('#mail-to', 'nobody'); },
      press: '[data-act="mail-send"]',
      b: { open: saleMail(2), field: '#mail-to', text: 'two@example.si' },
      refusal: /^Invalid e-mail address$/,
    },
    {
      what: 'write-off e-mail, sent', held: 'wo_email',
      a: async () => { await openWo(); await page.fill('#doc-mail-to', 'one@example.si'); },
      press: '[data-act="doc-mail-send"]',
      b: { open: woMail, field: '#doc-mail-to', text: 'two@example.si' },
      // The answer still remembers the address it sent to.
      after: async () => assert.deepEqual(await page.evaluate(() => S.lastDocMail), { wo: 'one@example.si' }),
    },
    {
      what: 'write-off e-mail, refused', held: 'wo_email',
      a: async () => { await woMail(); await page.fill('#doc-mail-to', 'nobody'); },
      press: '[data-act="doc-mail-send"]',
      b: { open: woMail, field: '#doc-mail-to', text: 'two@example.si' },
      refusal: /^Invalid e-mail address$/,
    },
    {
      what: 'report e-mail, sent', held: 'report_email',
      a: async () => {
        await openScreen(page, 'reports', '.rep-body');
        await repMail();
        await page.fill('#rep-mail-to', 'one@example.si');
      },
      press: '[data-act="rep-email-send"]',
      b: { open: repMail, field: '#rep-mail-to', text: 'two@example.si' },
    },
    {
      what: 'report e-mail, refused', held: 'report_email',
      a: async () => { await repMail(); await page.fill('#rep-mail-to', 'nobody'); },
      press: '[data-act="rep-email-send"]',
      b: { open: repMail, field: '#rep-mail-to', text: 'two@example.si' },
      refusal: /^Invalid e-mail address$/,
    },
    {
      what: 'new link', held: 'connect_new_token',
      a: openConnect, press: '[data-act="new-token"]', b: null,
    },
    {
      what: 'connect dialog', held: 'connect_info',
      a: async () => {}, press: '#side [data-view="connect"]', b: null,
    },
    {
      what: 'database row, saved', held: 'db_update_row',
      a: async () => {
        await openDb(page);
        await dbEditor('[data-act="db-edit"][data-i="0"]')();
        await page.fill('#modal [data-col="2"]', '01 555');
      },
      press: '[data-act="db-row-save"]',
      b: { open: dbEditor('[data-act="db-edit"][data-i="1"]'), field: '#modal [data-col="2"]', text: '040 123' },
      after: async () => assert.equal(sql(dataDir, 'SELECT phone FROM customers WHERE id = 1'), '01 555'),
    },
    {
      what: 'database row, refused', held: 'db_update_row',
      a: async () => {
        await dbEditor('[data-act="db-edit"][data-i="0"]')();
        await page.check('#modal [data-null="1"]');
      },
      press: '[data-act="db-row-save"]',
      b: { open: dbEditor('[data-act="db-new"]'), field: '#modal [data-col="1"]', text: 'Zupan' },
      refusal: /NOT NULL constraint failed/,
    },
    {
      what: 'fresh start, refused', held: 'data_reset',
      a: () => dbResetAsk('NO'), press: '[data-act="reset-do"]',
      b: { open: dbEditor('[data-act="db-new"]'), field: '#modal [data-col="1"]', text: 'Zupan' },
      refusal: /^Type DELETE to confirm$/,
    },
    {
      what: 'fresh start, done', held: 'data_reset',
      a: () => dbResetAsk('DELETE'), press: '[data-act="reset-do"]',
      b: { open: dbEditor('[data-act="db-new"]'), field: '#modal [data-col="1"]', text: 'Zupan' },
      after: async () => assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM sales'), '0'),
    },
  ];
  for (const c of cases) {
    await c.a();
    await h.idle();
    await page.evaluate(() => { document.getElementById('toasts').innerHTML = ''; });
    h.hold((cmd) => cmd === c.held);
    await page.click(c.press);
    await page.keyboard.press('Escape');
    if (c.b) {
      await c.b.open();
      if (c.b.field) await page.fill(c.b.field, c.b.text);
    }
    await h.stillHeld(c.what);
    await h.idle();
    if (!c.b) {
      assert.equal(await page.evaluate(() => modalOpen()), false, `${c.what}: nothing opens`);
    } else if (c.b.field) {
      assert.equal(await valueAt(page, c.b.field), c.b.text, `${c.what}: the dialog opened since stays`);
      assert.equal(await page.$('#modal .mail-err, #modal .db-error'), null, c.what);
      assert.equal(await textAt(page, '#modal #db-row-err'), '', `${c.what}: no error in the editor opened since`);
    } else {
      assert.ok(await page.$(c.b.shown), `${c.what}: the dialog opened since stays`);
    }
    if (c.refusal) {
      const told = async () => (await badToasts(page)).some((m) => c.refusal.test(m));
      await eventually(told, `${c.what}: the refusal as a toast`);
    }
    if (c.after) await c.after();
    await page.keyboard.press('Escape');
  }
  assert.deepEqual(errors, []);
});

test('a page pressed while the filter typed before it is answered: the page stays', async (t) => {
  const dataDir = await seededDataFolder(t, 'kestrova-late-db-',
    'CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);'
    + 'WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 250) '
    + "INSERT INTO notes(id, body) SELECT i, 'note ' || i FROM k;"
    + "INSERT INTO notes(id, body) VALUES (251, 'other');");
  const { page, calls, errors } = await backofficeSession(t, dataDir);
  await openScreen(page, 'settings', '#settings-page');
  await page.click('[data-act="nav"][data-view="db"]');
  await page.click('.db-tbl[data-name="notes"]');
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '1–100 of 251');
  const h = await holdAnswers(page);
  const sent = (cmd) => calls.filter((c) => c.cmd === cmd).length;

  h.hold((cmd) => cmd === 'db_browse' || cmd === 'db_tables');
  const browses = sent('db_browse');
  const tables = sent('db_tables');
  await page.fill('#db-filter', 'note');
  await eventually(() => sent('db_browse') > browses, 'the filter sent');
  await page.click('[data-act="db-page"][data-d="1"]');
  await eventually(() => sent('db_tables') > tables, 'the page asked for');
  await h.stillHeld('the filter');
  await h.idle();
  assert.equal(await page.textContent('.db-range'), '101–200 of 250');
  assert.deepEqual(calls.filter((c) => c.cmd === 'db_browse').at(-1).args, { table: 'notes', filter: 'note', page: 1 });
  assert.equal(await page.inputValue('#db-filter'), 'note');
  assert.deepEqual(errors, []);
});
