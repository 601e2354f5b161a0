'use strict';
// One host, one browser and the page loaded from the host: what most page tests start with.
//
//   const s = await startSession(t, { host: {...}, browser: {...} });  // closes itself when the test ends
//   await s.page.click(...);                 // the real page, bridged to the real backend
//   await s.host.invoke('pos_state');        // seeding and checks from Node
//   s.errors                                 // uncaught page errors, for a final assert
const { startHost } = require('./host');
const { launchBrowser } = require('./browser');
const { watch } = require('./quiet');

async function openPage(host, context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(host.url, { waitUntil: 'load' });
  await watch(page);
  return { page, errors };
}

// At the end the browser closes before its host stops: a call the page still makes then never
// reaches a stopped host.
async function startSession(t, options = {}) {
  const host = await startHost(options.host || {});
  let browser;
  try {
    browser = await launchBrowser(options.browser || {});
  } catch (e) {
    await host.stop();
    throw e;
  }
  const close = async () => {
    await browser.close();
    await host.stop();
  };
  if (t && typeof t.after === 'function') t.after(close);
  const { page, errors } = await openPage(host, browser.context);
  return { host, browser, context: browser.context, page, errors, close };
}

module.exports = { startSession, openPage };
