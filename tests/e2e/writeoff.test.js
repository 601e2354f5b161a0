'use strict';
// The write-off screen in headless Chromium against the real backend on a seeded data folder:
// the list, a new write-off with search and quantities, saving, deleting and posting with their
// confirmations, refusals in the error box, the PDF at the opener recorder, the e-mail at an
// SMTP server on loopback, and screenshots in both themes.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { hostProgram } = require('./lib/host');
const { sql, seededDataFolder, backofficeSession, openScreen } = require('./lib/backoffice');

const { eventually } = require('./lib/wait');
const { startSmtpPeer, receivedMail } = require('./lib/smtp');
const { quiet } = require('./lib/quiet');
const PEERS = path.resolve(__dirname, '../peers');


const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES ('${k}', '${v}');`;

// Purchase prices 150, 220, 80 and 120 cents; Yogurt has neither barcode nor unit.
const SEED = `DELETE FROM products;
  INSERT INTO products(id, name, barcode, price, stock, low_stock, unit, purchase_price) VALUES
    (1, 'Milk 1 l', '3830101', 129, 10, 5, 'l', 150),
    (2, 'Eggs 10', '3830102', 350, 3, 5, 'pak', 220),
    (3, 'Yogurt', NULL, 90, 0, 5, '', 80),
    (4, 'Milk chocolate', '3830104', 199, 7, 5, 'kos', 120);
  ${setting('currency_symbol', '€')}${setting('shop_name', 'Corner Shop')}`;

function localToday() {
  const d = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

const dataFolder = (t, extraSql = '') => seededDataFolder(t, 'kestrova-wo-', SEED + extraSql);
const session = backofficeSession;
const openList = (page) => openScreen(page, 'writeoff', '.wo-list');

async function newWriteoff(page) {
  await page.click('[data-act="wo-new"]');
  await page.waitForSelector('.wo-editor');
}

const listRows = (page) => page.$$eval('.wo-list tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (c) => c.textContent.trim())));
const lineRows = (page) => page.$$eval('.wo-lines tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (c) => {
  const input = c.querySelector('input');
  return input ? `[${input.value}]` : c.textContent.trim();
})));
const totals = (page) => page.$eval('#wo-totals', (e) => e.textContent.replace(/\s+/g, ' ').trim());
const stockClass = (page, i) => page.$eval(`.wo-lines tbody tr:nth-child(${i + 1}) .wo-stock`, (e) => e.className);
const focused = (page) => page.evaluate(() => {
  const a = document.activeElement;
  return { cls: a.className, i: a.dataset.i, start: a.selectionStart, end: a.selectionEnd, len: (a.value || '').length };
});
const toasts = (page) => page.$$eval('#toasts .toast', (els) => els.map((e) => [e.className, e.textContent.trim()]));
const hasButton = async (page, act) => (await page.$(`.wo-head [data-act="${act}"]`)) !== null;

async function addBySearch(page, text) {
  const before = (await page.$$('.wo-lines tbody tr .wo-qty')).length;
  await page.fill('#wo-search', text);
  await page.press('#wo-search', 'Enter');
  await page.waitForFunction(() => document.activeElement && document.activeElement.classList.contains('wo-qty'));
  return before;
}

test('list and a new write-off: reasons once, search, same product twice, quantities, save, delete', async (t) => {
  const dataDir = await dataFolder(t);
  const { page, errors, calls } = await session(t, dataDir);
  const year = localToday().slice(0, 4);
  await openList(page);

  assert.deepEqual(await page.$$eval('.wo-list thead th', (ths) => ths.map((th) => th.textContent)),
    ['Number', 'Date', 'Reason', 'Note', 'Items', 'Quantity', 'Value', 'Status', '']);
  const empty = await page.$eval('.wo-list tbody td', (td) => [td.colSpan, td.textContent, td.className, getComputedStyle(td).textAlign,
    getComputedStyle(td).paddingTop]);
  assert.deepEqual(empty, [9, 'No write-offs yet', 'muted wo-none', 'center', '30px']);

  // A new write-off: today's date, the number of this year, "shrinkage" shown by its label.
  await newWriteoff(page);
  assert.equal(await page.textContent('.wo-head h1'), `GOODS WRITE-OFF No. ${year}-0001`);
  assert.equal(await page.textContent('.wo-head .tag.amber'), 'Draft');
  assert.deepEqual([await page.inputValue('#wo-number'), await page.inputValue('#wo-date')], [`${year}-0001`, localToday()]);
  assert.deepEqual(await page.$$eval('#wo-reason option', (os) => os.map((o) => [o.value, o.textContent, o.selected])), [
    ['shrinkage', 'Shrinkage', true], ['spillage', 'Spillage', false], ['breakage', 'Breakage', false],
    ['defect', 'Defect', false], ['expiry', 'Expiry date', false], ['other', 'Other', false]]);
  assert.equal(await hasButton(page, 'wo-delete'), false, 'no Delete before the first save');
  assert.deepEqual(await lineRows(page), [['Search for items above and enter the quantities to write off.']]);
  assert.equal(await page.$eval('.wo-nolines', (td) => [td.colSpan, getComputedStyle(td).paddingTop].join()), '9,24px');

  // Suggestions after the pause: name, barcode and stock.
  await page.fill('#wo-search', 'milk');
  await page.waitForSelector('#wo-sugg [data-act="wo-add"]');
  assert.deepEqual(await page.$$eval('#wo-sugg button', (bs) => bs.map((b) => b.textContent)),
    ['Milk 1 l · 3830101 (10)', 'Milk chocolate · 3830104 (7)']);
  await page.click('#wo-sugg button:first-child');
  await page.waitForSelector('.wo-qty');
  assert.deepEqual(await lineRows(page), [['1.', '3830101', 'Milk 1 l', 'l', '10', '[1]', '€1.50', '€1.50', '']]);
  assert.deepEqual(await focused(page), { cls: 'inp wo-qty', i: '0', start: 0, end: 1, len: 1 });
  assert.equal(await page.inputValue('#wo-search'), '');
  assert.equal(await page.$$eval('#wo-sugg button', (bs) => bs.length), 0);

  // The same product again by Enter: one more unit on its line, no second line.
  await page.fill('.wo-qty', '9');
  await page.fill('#wo-search', '3830101');
  await page.press('#wo-search', 'Enter');
  await page.waitForFunction(() => document.activeElement.classList.contains('wo-qty'));
  assert.deepEqual(await lineRows(page), [['1.', '3830101', 'Milk 1 l', 'l', '10', '[10]', '€1.50', '€15.00', '']]);
  assert.deepEqual(await focused(page), { cls: 'inp wo-qty', i: '0', start: 0, end: 2, len: 2 });

  // Typing a quantity redraws the value and the totals only: the field stays the same element.
  await page.$eval('.wo-qty', (el) => { el.dataset.mark = 'kept'; });
  const cases = [
    ['3', 3, '€4.50', 'TOTAL: Quantity 3 Value €4.50'],
    ['5', 5, '€7.50', 'TOTAL: Quantity 5 Value €7.50'],
    ['1.5', 2, '€3.00', 'TOTAL: Quantity 2 Value €3.00'],
    ['2,5', 3, '€4.50', 'TOTAL: Quantity 3 Value €4.50'],
    ['abc', 3, '€4.50', 'TOTAL: Quantity 3 Value €4.50'],
    ['', 0, '€0.00', 'TOTAL: Quantity 0 Value €0.00'],
    ['1 000', 1000, '€1,500.00', 'TOTAL: Quantity 1000 Value €1,500.00'],
  ];
  for (const [typed, qty, value, sum] of cases) {
    await page.focus('.wo-qty');
    await page.fill('.wo-qty', typed);
    const got = await page.evaluate(() => [S.wo.doc.lines[0].qty, document.querySelector('.wo-value').textContent]);
    assert.deepEqual(got, [qty, value], `typed ${JSON.stringify(typed)}`);
    assert.equal(await totals(page), sum);
    assert.deepEqual(await page.evaluate(() => [document.activeElement.dataset.mark, document.activeElement.value]), ['kept', typed]);
  }
  await page.fill('.wo-qty', '2');

  // A held-down Enter adds one unit once; more than in stock turns the stock cell red only at
  // the next render.
  await page.fill('#wo-search', 'Eggs');
  for (let i = 0; i < 4; i++) await page.keyboard.down('Enter');
  await page.keyboard.up('Enter');
  await page.waitForFunction(() => document.activeElement.classList.contains('wo-qty'));
  await quiet(page);
  assert.deepEqual(await page.evaluate(() => S.wo.doc.lines.map((l) => [l.product_id, l.qty])), [[1, 2], [2, 1]]);
  await page.fill('.wo-qty[data-i="1"]', '5');
  assert.equal(await stockClass(page, 1), 'num wo-stock muted');
  await page.click('[data-act="wo-post-ask"]');
  assert.equal(await stockClass(page, 1), 'num wo-stock danger');
  assert.equal(await page.textContent('.wo-confirm .danger'),
    'Post this write-off? Stock will be decreased and it can no longer be edited.');
  await page.click('[data-act="wo-confirm-cancel"]');
  assert.equal(await page.$('.wo-confirm'), null);

  // A product without barcode or unit: an empty code and "kos".
  await addBySearch(page, 'yog');
  assert.deepEqual((await lineRows(page))[2], ['3.', '', 'Yogurt', 'kos', '0', '[1]', '€0.80', '€0.80', '']);
  await page.click('.wo-lines tbody tr:nth-child(3) [data-act="wo-del-line"]');
  assert.equal((await lineRows(page)).length, 2);

  // Enter without a match.
  await page.fill('#wo-search', 'zzz');
  await page.press('#wo-search', 'Enter');
  await eventually(async () => (await toasts(page)).some(([c, m]) => c === 'toast bad' && m === 'No item found'), 'the toast');
  assert.equal((await lineRows(page)).length, 2);

  // A refused save keeps the document as typed, and closes the confirmation.
  await page.selectOption('#wo-reason', 'expiry');
  await page.fill('#wo-note', 'Past the date');
  await page.fill('#wo-number', ' ');
  await page.click('[data-act="wo-post-ask"]');
  await page.click('[data-act="wo-save"]');
  await page.waitForSelector('.wo-err');
  assert.equal(await page.textContent('.wo-err'), 'Number is required');
  assert.equal(await page.$('.wo-confirm'), null);
  assert.deepEqual([await page.inputValue('#wo-number'), await page.inputValue('#wo-note'), await page.inputValue('#wo-reason')],
    [' ', 'Past the date', 'expiry']);
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM writeoff'), '0');

  await page.fill('#wo-number', `${year}-0001`);
  await page.fill('#wo-date', '2026-1-5');
  await page.click('[data-act="wo-save"]');
  await eventually(async () => (await page.textContent('.wo-err')) === 'Date must be in the format YYYY-MM-DD', 'the date error');
  await page.fill('#wo-date', localToday());
  await page.click('[data-act="wo-save"]');
  await page.waitForSelector('.wo-head [data-act="wo-delete"]');
  assert.equal(await page.$('.wo-err'), null);
  await eventually(async () => (await toasts(page)).some(([c, m]) => c === 'toast' && m === 'Saved'), 'the toast');
  assert.equal(sql(dataDir, "SELECT number || '|' || reason || '|' || note || '|' || status FROM writeoff"),
    `${year}-0001|expiry|Past the date|draft`);
  assert.equal(sql(dataDir, "SELECT group_concat(product_id || 'x' || qty, ' ') FROM (SELECT * FROM writeoff_items ORDER BY pos)"),
    '1x2 2x5');

  // Back to the list: one draft; open it again, delete it after the confirmation.
  await page.click('[data-act="wo-back"]');
  await page.waitForSelector('.wo-list');
  assert.deepEqual(await listRows(page), [[`${year}-0001`, localToday(), 'Expiry date', 'Past the date', '2', '7', '€14.00', 'Draft', 'Open']]);
  await page.click('[data-act="wo-open"]');
  await page.waitForSelector('.wo-editor');
  await page.click('.wo-head [data-act="wo-delete"]');
  assert.equal(await page.textContent('.wo-confirm .danger'), 'Delete this draft?');
  await page.click('[data-act="wo-confirm-cancel"]');
  await page.click('.wo-head [data-act="wo-delete"]');
  await page.click('[data-act="wo-delete-yes"]');
  await page.waitForSelector('.wo-none');
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM writeoff_items'), '0');

  // The reasons were asked for once, for the first list.
  assert.equal(calls.filter((c) => c.cmd === 'wo_reasons').length, 1);
  assert.deepEqual(errors, []);
});

test('posting: the confirmation, read-only afterwards with the new stock, refusals, list labels', async (t) => {
  const dataDir = await dataFolder(t, `INSERT INTO products(id, name, price, stock, purchase_price) VALUES
      (5, 'Tea <img src=x onerror="S.hacked=1">', 300, 4, 100);
    INSERT INTO writeoff(id, number, date, reason, note, status) VALUES
      (7, '2025-0007', '2025-03-01', 'theft', 'Stored <b>earlier</b>', 'posted');
    INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, unit, qty, unit_cost) VALUES
      (7, 0, 1, '3830101', 'Milk 1 l', 'l', 4, 150), (7, 1, 4, '3830104', 'Milk chocolate', 'kos', 1, 120);`);
  const { page, errors } = await session(t, dataDir);
  const year = localToday().slice(0, 4);
  await openList(page);
  // An unknown reason key shows the key; the note is text, not markup.
  assert.deepEqual(await listRows(page), [['2025-0007', '2025-03-01', 'theft', 'Stored <b>earlier</b>', '2', '5', '€7.20', 'Posted', 'Open']]);

  // Posting a write-off without lines is refused after the header checks.
  await newWriteoff(page);
  await page.click('[data-act="wo-post-ask"]');
  await page.click('[data-act="wo-post"]');
  await page.waitForSelector('.wo-err');
  assert.equal(await page.textContent('.wo-err'), 'Add at least one item');
  assert.equal(await page.$('.wo-confirm'), null);

  // 5 written off from a stock of 3.
  await addBySearch(page, 'eggs');
  await page.fill('.wo-qty', '5');
  await page.selectOption('#wo-reason', 'breakage');
  await page.fill('#wo-note', 'Dropped crate');
  await page.click('[data-act="wo-post-ask"]');
  await page.click('[data-act="wo-post"]');
  await page.waitForSelector('.wo-head .tag.green');
  assert.equal(await page.textContent('.wo-head .tag.green'), 'Posted');
  assert.equal(await page.$('.wo-err'), null);
  assert.equal(await page.$('.wo-confirm'), null);
  assert.equal(await page.$('#wo-search'), null);
  assert.equal(await page.$('.wo-qty'), null);
  assert.equal(await page.$('[data-act="wo-del-line"]'), null);
  for (const act of ['wo-save', 'wo-post-ask', 'wo-delete']) assert.equal(await hasButton(page, act), false, act);
  for (const act of ['wo-back', 'wo-pdf', 'wo-mail']) assert.equal(await hasButton(page, act), true, act);
  assert.deepEqual(await page.$$eval('.wo-block .inp', (els) => els.map((e) => e.disabled)), [true, true, true, true]);
  // The stock after the write-off, never red on a posted one.
  assert.deepEqual(await lineRows(page), [['1.', '3830102', 'Eggs 10', 'pak', '-2', '5', '€2.20', '€11.00', '']]);
  assert.equal(await stockClass(page, 0), 'num wo-stock muted');
  assert.equal(sql(dataDir, "SELECT stock FROM products WHERE id = 2"), '-2');
  await eventually(async () => (await toasts(page)).some(([, m]) => m === `Write-off ${year}-0001 posted – stock decreased`), 'the toast');

  // The list: newest date first, labels for known reasons.
  await page.click('[data-act="wo-back"]');
  await page.waitForSelector('.wo-list');
  assert.deepEqual((await listRows(page)).map((r) => r.slice(0, 8)), [
    [`${year}-0001`, localToday(), 'Breakage', 'Dropped crate', '1', '5', '€11.00', 'Posted'],
    ['2025-0007', '2025-03-01', 'theft', 'Stored <b>earlier</b>', '2', '5', '€7.20', 'Posted']]);

  // A stored posted write-off opens read-only.
  await page.click('tr[data-id="7"] [data-act="wo-open"]');
  await page.waitForSelector('.wo-editor');
  assert.equal(await page.textContent('.wo-head h1'), 'GOODS WRITE-OFF No. 2025-0007');
  assert.equal(await page.$('.wo-qty'), null);
  assert.deepEqual((await lineRows(page)).map((r) => r[5]), ['4', '1']);

  // A draft posted elsewhere meanwhile: the save is refused in the box, the delete by a toast
  // that leaves the confirmation in place.
  await page.click('[data-act="wo-back"]');
  await page.waitForSelector('.wo-list');
  await newWriteoff(page);
  await addBySearch(page, 'milk');
  // Names are text, never markup: in the suggestions and on the line.
  await page.fill('#wo-search', 'tea');
  await page.waitForSelector('#wo-sugg button');
  assert.equal(await page.textContent('#wo-sugg button'), 'Tea <img src=x onerror="S.hacked=1"> (4)');
  await page.click('#wo-sugg button');
  await page.waitForSelector('.wo-qty[data-i="1"]');
  assert.equal((await lineRows(page))[1][2], 'Tea <img src=x onerror="S.hacked=1">');
  assert.equal(await page.evaluate(() => S.hacked), undefined);
  await page.click('[data-act="wo-save"]');
  await page.waitForSelector('.wo-head [data-act="wo-delete"]');
  const id = await page.evaluate(() => S.wo.doc.header.id);
  sql(dataDir, `UPDATE writeoff SET status = 'posted' WHERE id = ${id}`);
  await page.click('[data-act="wo-save"]');
  await page.waitForSelector('.wo-err');
  assert.equal(await page.textContent('.wo-err'), 'A posted write-off can no longer be changed');
  await page.click('.wo-head [data-act="wo-delete"]');
  await page.click('[data-act="wo-delete-yes"]');
  await eventually(async () => (await toasts(page)).some(([c, m]) => c === 'toast bad' && m === 'Only drafts can be deleted'), 'the toast');
  assert.ok(await page.$('.wo-confirm [data-act="wo-delete-yes"]'), 'the confirmation stays');
  assert.equal(await page.isDisabled('[data-act="wo-delete-yes"]'), false);
  assert.deepEqual(errors, []);
});

test('PDF at the opener, e-mail at the SMTP server with the last address, the folder button', async (t) => {
  const { port: smtpPort, mailDir } = await startSmtpPeer(t, 'kestrova-wo-smtp-');

  const dataDir = await dataFolder(t, setting('mail_mode', 'smtp') + setting('smtp_host', '127.0.0.1')
    + setting('smtp_port', smtpPort) + setting('smtp_scheme', 'none') + setting('smtp_from_address', 'shop@example.si'));
  const { page, host, errors, calls } = await session(t, dataDir);
  const year = localToday().slice(0, 4);
  await openList(page);
  await page.click('[data-act="folder"][data-which="writeoff"]');
  await eventually(async () => (await host.opened()).includes(path.join(dataDir, 'writeoff')), 'the folder opened');

  // Never saved: the PDF and the mail take the document as it stands.
  await newWriteoff(page);
  await addBySearch(page, 'milk');
  await page.fill('.wo-qty', '3');
  await page.click('[data-act="wo-pdf"]');
  const pdf = path.join(dataDir, 'writeoff', `WO-${year}-0001.pdf`);
  await eventually(async () => (await host.opened()).includes(pdf), 'the PDF opened');
  assert.ok(fs.statSync(pdf).size > 0);
  assert.equal(calls.find((c) => c.cmd === 'wo_pdf').args.doc.lines[0].qty, 3);

  await page.click('[data-act="wo-mail"]');
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.textContent('.mail-title b'), `GOODS WRITE-OFF No. ${year}-0001`);
  assert.equal(await page.inputValue('#doc-mail-to'), '');
  await page.fill('#doc-mail-to', 'nobody');
  await page.press('#doc-mail-to', 'Enter');
  await page.waitForSelector('.mail-err');
  assert.equal(await page.textContent('.mail-err'), 'Invalid e-mail address');
  await page.fill('#doc-mail-to', ' ana@example.si ');
  await page.press('#doc-mail-to', 'Enter');
  await eventually(async () => !(await page.evaluate(() => modalOpen())), 'the dialog closed');
  const meta = await receivedMail(mailDir, 1);
  assert.deepEqual(meta.rcpt_tos, ['ana@example.si']);
  const mail = JSON.parse(execFileSync('/usr/bin/python3', [path.join(PEERS, 'check_mail.py'), path.join(mailDir, '1.eml')],
    { encoding: 'utf8' }));
  assert.equal(mail.subject, `Goods write-off ${year}-0001 – Corner Shop`);
  assert.ok(mail.parts.some((p) => p.filename === `WO-${year}-0001.pdf`), JSON.stringify(mail.parts.map((p) => p.filename)));
  assert.equal(sql(dataDir, 'SELECT COUNT(*) FROM writeoff'), '0', 'nothing stored');

  // The next dialog starts from the address that worked.
  await page.click('[data-act="wo-mail"]');
  await page.waitForSelector('#doc-mail-to');
  assert.equal(await page.inputValue('#doc-mail-to'), 'ana@example.si');
  assert.deepEqual(errors, []);
});

test('screenshots: list, draft and posted write-off, light and dark', async (t) => {
  const dataDir = await dataFolder(t, `INSERT INTO writeoff(id, number, date, reason, note, status) VALUES
      (1, '2026-0001', '2026-11-30', 'expiry', 'Past the date', 'posted'), (2, '2026-0002', '2026-12-01', 'breakage', '', 'draft');
    INSERT INTO writeoff_items(writeoff_id, pos, product_id, code, name, unit, qty, unit_cost) VALUES
      (1, 0, 1, '3830101', 'Milk 1 l', 'l', 4, 150), (2, 0, 2, '3830102', 'Eggs 10', 'pak', 5, 220),
      (2, 1, 4, '3830104', 'Milk chocolate', 'kos', 2, 120);`);
  const { page, errors } = await session(t, dataDir);
  const dir = path.resolve(path.dirname(hostProgram()), '../../test-artifacts/writeoff');
  await fsp.mkdir(dir, { recursive: true });
  for (const theme of ['light', 'dark']) {
    await page.evaluate((n) => applyTheme(n), theme);
    await openList(page);
    await page.screenshot({ path: path.join(dir, `list-${theme}.png`) });
    await page.click('tr[data-id="2"] [data-act="wo-open"]');
    await page.waitForSelector('.wo-qty');
    await page.fill('#wo-search', 'milk');
    await page.waitForSelector('#wo-sugg button');
    await page.click('[data-act="wo-post-ask"]');
    await page.screenshot({ path: path.join(dir, `draft-${theme}.png`) });
    await page.click('[data-act="wo-back"]');
    await page.waitForSelector('.wo-list');
    await page.click('tr[data-id="1"] [data-act="wo-open"]');
    await page.waitForSelector('.wo-head .tag.green');
    await page.screenshot({ path: path.join(dir, `posted-${theme}.png`) });
  }
  assert.deepEqual(errors, []);
});
