'use strict';
// Shared helpers of the LAN page tests: a host plus a browser page on its LAN server, the
// backend's events, polling until a condition holds, and screenshots kept as test artifacts.
const fsp = require('node:fs/promises');
const path = require('node:path');
const { startHost, hostProgram } = require('./lib/host');
const { launchBrowser } = require('./lib/browser');
const wait = require('./lib/wait');
const { openEvents } = require('./lib/events');

const PHONE = { width: 390, height: 844 };
const DISPLAY = { width: 1280, height: 800 };
const TABLET = { width: 1024, height: 768 };

// The LAN pages poll every second or so; their waits give up sooner than the suite's default.
const eventually = (check, what, timeoutMs = 30000) => wait.eventually(check, what, timeoutMs);

// A host and a browser; pages are opened on the host's LAN server.
async function startLan(t, viewport) {
  const host = await startHost();
  let browser;
  try {
    browser = await launchBrowser({ viewport });
  } catch (e) {
    await host.stop();
    throw e;
  }
  // The events the backend sends to the PC's window, as {name, data}.
  let events;
  t.after(async () => {
    if (events) await events.close();
    await browser.close();
    await host.stop();
  });
  events = await openEvents(host);
  const errors = [];
  async function open(pathAndQuery, options = {}) {
    const page = options.context ? await options.context.newPage() : await browser.context.newPage();
    if (options.viewport) await page.setViewportSize(options.viewport);
    page.on('pageerror', (e) => errors.push(String(e)));
    if (options.initScript) await page.addInitScript(options.initScript);
    await page.goto(host.lanUrl.replace(/\/$/, '') + pathAndQuery, { waitUntil: 'load' });
    return page;
  }
  // The work link's token, after one refresh of the till so that a state is published.
  async function workToken() {
    await host.invoke('pos_state');
    const info = await host.invoke('connect_info');
    return new URL(info.work_url).searchParams.get('t');
  }
  return { host, browser, events, errors, open, workToken };
}

function artifactsDir() {
  return path.resolve(path.dirname(hostProgram()), '../../test-artifacts/lan-pages');
}

async function screenshot(page, name) {
  const dir = artifactsDir();
  await fsp.mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`) });
}

// The notices a state address shows, watched from now on: a notice stays in the state only its
// 4 s, so a check made once the commands are known to be done could come after it on a slow
// machine. Each distinct {notice, notice_id} is kept in the order seen; `next()` is the list
// once a poll that began after the call has ended.
function watchNotices(t, url) {
  const seen = [];
  let on = true;
  let polls = 0;
  let error = null;
  const loop = (async () => {
    while (on) {
      try {
        const s = await (await fetch(url)).json();
        const last = seen[seen.length - 1];
        if (!last || last.notice !== s.notice || last.notice_id !== s.notice_id) {
          seen.push({ notice: s.notice, notice_id: s.notice_id });
        }
      } catch (e) {
        if (on) error = e;
      }
      polls += 1;
      await wait.sleep(25);
    }
  })();
  const stop = async () => { on = false; await loop; };
  t.after(stop);
  async function next() {
    const from = polls;
    await eventually(() => polls >= from + 2, `a poll of ${url}`);
    if (error) throw error;
    return seen;
  }
  return { seen, next, stop };
}

async function cartLines(host) {
  const st = await host.invoke('pos_state');
  return st.lines.map((l) => ({ id: l.product_id, name: l.name, qty: l.qty }));
}

module.exports = { PHONE, DISPLAY, TABLET, eventually, startLan, screenshot, cartLines, watchNotices, artifactsDir };
