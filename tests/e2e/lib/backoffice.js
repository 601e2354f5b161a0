'use strict';
// What the back-office screen tests start with: a data folder seeded with the sqlite3 tool, a
// host and a page on it that record every command the page sends, and a screen opened from the
// side bar.
//
//   const dataDir = await seededDataFolder(t, 'kestrova-goods-', SEED);
//   const { page, host, errors, calls } = await backofficeSession(t, dataDir);
//   await openScreen(page, 'goods', '.grn-list');
const { execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('./host');
const { startSession } = require('./session');

// Runs SQL on the folder's database with the sqlite3 tool, waiting up to 5 s for a lock.
const sql = (dataDir, text) =>
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', path.join(dataDir, 'kestrova.sqlite3'), text], { encoding: 'utf8' }).trim();

// A data folder made by a first start of the host, then seeded while no host runs (settings
// and lookup lists are read at start); removed when the test ends.
async function seededDataFolder(t, prefix, seed) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), prefix));
  t.after(() => fsp.rm(dir, { recursive: true, force: true }));
  const dataDir = path.join(dir, 'data');
  await (await startHost({ dataDir })).stop();
  sql(dataDir, seed);
  return dataDir;
}

// A host on `dataDir` and a ready page on it, both ended with the test; `calls` holds every
// command the page sends, as {cmd, args}.
async function backofficeSession(t, dataDir, env = {}) {
  const { host, page, errors, context } = await startSession(t, { host: { dataDir, env } });
  const calls = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/invoke') calls.push(JSON.parse(r.postData()));
  });
  await page.waitForSelector('body[data-ready="1"]');
  return { host, page, errors, calls, context };
}

// Opens the side bar's `view` and waits for `selector`, which shows the screen is there.
async function openScreen(page, view, selector) {
  await page.click(`#side .nav[data-view="${view}"]`);
  await page.waitForSelector(selector);
}

module.exports = { sql, seededDataFolder, backofficeSession, openScreen };
