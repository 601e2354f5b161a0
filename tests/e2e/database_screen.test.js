'use strict';
// The database screen in headless Chromium against the real backend and its database file:
// paging, the row editor's fields, NULL toggling, deleting the last page, the console and the
// fresh-start dialog.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const path = require('node:path');
const { startSession } = require('./lib/session');
const { eventually } = require('./lib/wait');
const { holdFirstAnswer } = require('./lib/routes');
const { quiet } = require('./lib/quiet');

const dbFile = (host) => path.join(host.dataDir, 'kestrova.sqlite3');
const sql = (host, text) => execFileSync('sqlite3', [dbFile(host), text], { encoding: 'utf8' }).trim();

async function shot(page, name) {
  const host = process.env.KESTROVA_E2E_HOST || path.resolve(__dirname, '../../build/src/app/kestrova-e2e-host');
  const dir = path.resolve(path.dirname(host), '../../test-artifacts/database');
  await fsp.mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// The page's bridge calls as posted, [command, arguments], in order.
function recordCalls(page) {
  const calls = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/invoke') {
      const body = JSON.parse(r.postData());
      calls.push([body.cmd, body.args || {}]);
    }
  });
  return { take: () => calls.splice(0) };
}

// Once start-up is done, the update check and the banner included: they are not the screen's calls.
async function openDb(page, table) {
  await page.waitForSelector('body[data-ready="1"]');
  await page.evaluate(() => startup);
  await page.evaluate(() => go('db'));
  await page.waitForSelector('.db-tbl');
  if (table) {
    await page.click(`.db-tbl[data-name="${table}"]`);
    await page.waitForSelector(`.db-tbl.on[data-name="${table}"]`);
  }
}

const range = (page) => page.textContent('.db-range');

test('tables: pages, filter, row editor, NULL and deleting the last page', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  sql(host, "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT, n INT, data BLOB);"
    + "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 250) "
    + "INSERT INTO notes(id, body, n) SELECT i, 'note ' || i, i FROM k;"
    + `UPDATE notes SET body = '${'x'.repeat(81)}', data = x'00112233' WHERE id = 1;`);
  await openDb(page, 'notes');
  const calls = recordCalls(page);

  assert.equal(await range(page), '1–100 of 250');
  assert.ok(await page.isDisabled('[data-act="db-page"][data-d="-1"]'));
  const first = await page.$eval('.db-grid tbody tr td.db-cell:nth-child(3)', (e) => [e.textContent, e.title]);
  assert.deepEqual(first, ['x'.repeat(80) + '…', 'x'.repeat(81)]);
  // The second click comes before the first one's page arrives: that late page must not come back.
  const late = await holdFirstAnswer(page, (call) => call.cmd === 'db_browse' && call.args.page === 1);
  await page.click('[data-act="db-page"][data-d="1"]');
  await eventually(() => late.asked(), 'the second page asked for');
  await page.click('[data-act="db-page"][data-d="1"]');
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '201–250 of 250');
  await late.release();
  await quiet(page);
  assert.equal(await range(page), '201–250 of 250');
  await page.unroute('**/invoke');
  assert.ok(await page.isDisabled('[data-act="db-page"][data-d="1"]'));

  // Editing without a change sends no field; NULL toggling sends null, then the text again.
  calls.take();
  await page.click('[data-act="db-edit"][data-i="0"]');
  assert.equal(await page.textContent('#modal h2'), 'Edit row (rowid 201)');
  await page.click('[data-act="db-row-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  const sent = (await calls.take()).filter(([c]) => c === 'db_update_row');
  assert.deepEqual(sent, [['db_update_row', { table: 'notes', rowid: 201, fields: [] }]]);
  await page.click('[data-act="db-edit"][data-i="0"]');
  await page.check('[data-null="1"]');
  assert.ok(await page.isDisabled('[data-col="1"]'));
  await page.click('[data-act="db-row-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  assert.equal(sql(host, 'SELECT quote(body) FROM notes WHERE id = 201'), 'NULL');
  await page.click('[data-act="db-edit"][data-i="0"]');
  await page.uncheck('[data-null="1"]');
  await page.fill('[data-col="1"]', 'back');
  await page.click('[data-act="db-row-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  assert.equal(sql(host, 'SELECT body FROM notes WHERE id = 201'), 'back');
  const updates = (await calls.take()).filter(([c]) => c === 'db_update_row').map(([, a]) => a.fields);
  assert.deepEqual(updates, [[{ column: 'body', value: null }], [{ column: 'body', value: 'back' }]]);

  // A refused save keeps the dialog and what was typed.
  await page.click('[data-act="db-edit"][data-i="0"]');
  await page.fill('[data-col="0"]', '1');
  await page.click('[data-act="db-row-save"]');
  await page.waitForFunction(() => document.querySelector('#db-row-err').textContent !== '');
  assert.match(await page.textContent('#db-row-err'), /UNIQUE constraint failed/);
  assert.equal(await page.inputValue('[data-col="0"]'), '1');
  await page.click('[data-act="modal-close"]');

  // A blob cell is shown read-only and never sent; a new row starts from empty text cells, which
  // the backend leaves out so the columns take their defaults.
  calls.take();
  sql(host, "UPDATE notes SET data = x'00' WHERE id = 202");
  await page.click('[data-act="db-reload"]');
  // The editor is filled from the rows on screen: open it once the reload has drawn the blob.
  await page.waitForFunction(() =>
    document.querySelector('.db-grid tbody tr:nth-child(2) td.db-cell:nth-child(5)').textContent === '<blob 1 bytes>');
  await page.click('[data-act="db-edit"][data-i="1"]');
  assert.equal(await page.$('#modal [data-col="3"]'), null);
  assert.match(await page.textContent('#modal .db-form'), /<blob – read only>/);
  await page.fill('[data-col="1"]', 'with blob');
  await page.click('[data-act="db-row-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  assert.deepEqual((await calls.take()).filter(([c]) => c === 'db_update_row').map(([, a]) => a.fields),
    [[{ column: 'body', value: 'with blob' }]]);
  assert.equal(sql(host, 'SELECT hex(data) FROM notes WHERE id = 202'), '00');
  await page.click('[data-act="db-new"]');
  assert.equal(await page.getAttribute('[data-col="1"]', 'placeholder'), '(default)');
  await page.fill('[data-col="1"]', 'fresh');
  await page.click('[data-act="db-row-save"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  const inserted = (await calls.take()).filter(([c]) => c === 'db_insert_row').map(([, a]) => a.fields);
  assert.deepEqual(inserted, [[{ column: 'id', value: '' }, { column: 'body', value: 'fresh' },
    { column: 'n', value: '' }, { column: 'data', value: '' }]]);
  // The table reloads after the dialog closes.
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '201–251 of 251');

  // Deleting rows of the last page keeps the range valid.
  sql(host, 'DELETE FROM notes WHERE id > 202');
  page.on('dialog', (d) => d.accept());
  await page.click('[data-act="db-del"][data-i="1"]');
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '201–201 of 201');
  await page.click('[data-act="db-del"][data-i="0"]');
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '101–200 of 200');
  assert.ok(await page.isDisabled('[data-act="db-page"][data-d="1"]'));

  // A filter that matches nothing.
  await page.fill('#db-filter', 'no such text');
  await page.waitForFunction(() => document.querySelector('.db-range').textContent === '0–0 of 0');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'db-filter');
  assert.ok(await page.isDisabled('[data-act="db-page"][data-d="-1"]'));
  assert.ok(await page.isDisabled('[data-act="db-page"][data-d="1"]'));
  await page.fill('#db-filter', 'note 1');
  await page.waitForFunction(() => /of \d+$/.test(document.querySelector('.db-range').textContent)
    && document.querySelector('.db-range').textContent !== '0–0 of 0');
  await shot(page, 'database-tables-light');
  await page.evaluate(() => applyTheme('dark'));
  await shot(page, 'database-tables-dark');
  assert.deepEqual(s.errors, []);
});

test('console: examples, counts, truncation, errors and the open transaction', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  await openDb(page);
  await page.click('[data-act="db-tab"][data-tab="sql"]');
  const calls = recordCalls(page);
  await page.focus('#db-sql');
  await page.keyboard.press('Control+Enter');
  assert.deepEqual(await calls.take(), []);

  await page.click('[data-act="db-example"][data-i="0"]');
  await page.waitForFunction(() => /row\(s\)/.test(document.querySelector('.db-sql').textContent));
  assert.match(await page.inputValue('#db-sql'), /^SELECT id, name, stock, low_stock FROM products/);

  await page.fill('#db-sql', 'WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1200) SELECT i FROM k');
  await page.keyboard.press('Control+Enter');
  // The example's result stays on screen until this one arrives.
  await page.waitForFunction(() => /^1000 /.test(document.querySelector('.db-summary')?.textContent));
  assert.match(await page.textContent('.db-summary'), /^1000 row\(s\) \(truncated\) · \d+ ms$/);
  assert.equal(await page.$$eval('.db-result tbody tr', (r) => r.length), 1000);

  await page.fill('#db-sql', "UPDATE products SET unit = unit");
  await page.click('[data-act="db-run"]');
  await page.waitForSelector('.db-sql .ok');
  assert.match(await page.textContent('.db-sql .ok'), /^ ?OK – \d+ row\(s\) affected · \d+ ms$/);
  assert.ok(await page.$('.db-sql .ok svg.ic'), 'the check mark is drawn as an icon');

  await page.fill('#db-sql', 'BEGIN');
  await page.click('[data-act="db-run"]');
  await page.waitForSelector('.db-error');
  assert.match(await page.textContent('.db-error'), /^Error: The SQL left a transaction open; it was rolled back/);
  await host.invoke('cart_clear');  // the connection is usable for the till at once
  await shot(page, 'database-sql-light');
  assert.deepEqual(s.errors, []);
});

test('fresh start: the word, the error and the emptied tables', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  sql(host, "INSERT INTO grn(number, date, status) VALUES ('2026-0001', '2026-01-02', 'draft')");
  await openDb(page, 'grn');
  await page.click('[data-act="reset-ask"]');
  await page.fill('#reset-word', 'delete');
  await page.click('[data-act="reset-do"]');
  await page.waitForSelector('.db-reset .db-error');
  assert.equal(await page.textContent('.db-reset .db-error'), 'Type DELETE to confirm');
  assert.equal(await page.inputValue('#reset-word'), '');
  await page.fill('#reset-word', '  DELETE ');
  await page.click('[data-act="reset-do"]');
  await page.waitForSelector('#modal.hidden', { state: 'attached' });
  await page.waitForFunction(() => document.querySelector('.db-tbl.on[data-name="grn"] .muted').textContent === '(0)');
  await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((e) => e.textContent.startsWith('Fresh start: 0 sales and 1 goods received notes deleted. Backup: ')));
  const backups = await fsp.readdir(path.join(host.dataDir, 'backups'));
  assert.equal(backups.length, 1);
  assert.equal(sql(host, 'SELECT COUNT(*) FROM grn'), '0');
  await page.click('[data-act="reset-ask"]');
  await shot(page, 'database-reset-light');
  await page.evaluate(() => applyTheme('dark'));
  await shot(page, 'database-reset-dark');
  assert.deepEqual(s.errors, []);
});
