'use strict';
// Debian's Chromium, headless, driven by playwright-core; never downloads a browser.
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { endRoutes } = require('./routes');

const CHROMIUM = process.env.KESTROVA_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// A browser context on a fresh user-data folder; close() ends its routes first (a call they still
// hold can no longer be answered), then closes it and removes the folder.
async function launchBrowser(options = {}) {
  const profile = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: options.viewport || { width: 1360, height: 820 },
    locale: options.locale || 'en-US',
    timezoneId: options.timezoneId,
  });
  // KESTROVA_E2E_CPU_SLOWDOWN=N runs every page's scripts N times slower, as on a slow machine:
  // a test that depends on the machine's speed fails under it, one that does not only slows.
  const slowdown = Number(process.env.KESTROVA_E2E_CPU_SLOWDOWN || 1);
  if (slowdown > 1) {
    const slow = async (page) => {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: slowdown });
    };
    context.on('page', (page) => { slow(page).catch(() => {}); });
    for (const page of context.pages()) await slow(page);
  }
  return {
    context,
    async close() {
      await endRoutes(context);
      await context.close().catch(() => {});
      await fsp.rm(profile, { recursive: true, force: true });
    },
  };
}

module.exports = { launchBrowser, CHROMIUM, FLAGS };
