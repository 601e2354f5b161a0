'use strict';
// Waiting for the page to be quiet: every bridge call it made answered and handled, and no short
// timer of its own (a search's pause, a deferred focus) left to run. Counted in the page itself,
// as calls are made: a count taken from the network would miss a call that the answer to another
// one sends, in the moment between the two, and a slow machine makes that moment long.
//
//   await quiet(page);                      // the page's work is done
//   await quiet(page, () => held > 0);      // and so is the test's own (a route still answering)
const { sleep } = require('./wait');

// Timers this long or longer are not work the test waits for (a toast fading after 4 s).
const SHORT_MS = 1000;

// Counts the page's calls under way and its short timers. The page's `invoke` is a global of its
// script, so that every call of the page goes through the counting one. Again after a reload.
function watch(page) {
  return page.evaluate((shortMs) => {
    if (window.__quiet || typeof window.invoke !== 'function') return;
    const w = { calls: 0, timers: new Set() };
    window.__quiet = w;
    const call = window.invoke;
    window.invoke = function (cmd, args) {
      w.calls++;
      const answer = call(cmd, args);
      // Settled before the caller's own handlers of the answer run, in the same turn: a call
      // those handlers make is counted before this one is not.
      const done = () => { w.calls--; };
      answer.then(done, done);
      return answer;
    };
    const set = window.setTimeout;
    const clear = window.clearTimeout;
    // Only the page's own timers: a test's fake clock keeps timers of its own running.
    const own = () => /\/app\.js:/.test(new Error().stack);
    window.setTimeout = function (fn, ms, ...rest) {
      if (!(ms < shortMs) || typeof fn !== 'function' || !own()) return set.call(window, fn, ms, ...rest);
      const id = set.call(window, (...a) => {
        w.timers.delete(id);
        fn(...a);
      }, ms, ...rest);
      w.timers.add(id);
      return id;
    };
    window.clearTimeout = function (id) {
      w.timers.delete(id);
      return clear.call(window, id);
    };
  }, SHORT_MS);
}

// Nothing under way in the page (nor, by `busy`, in the test) at four checks in a row, a frame or
// more apart: what one answer starts in a later task of the page is seen as under way.
async function quiet(page, busy = () => false) {
  for (let still = 0; still < 4;) {
    await sleep(25);
    let open = busy() ? 1 : 0;
    if (!open) {
      open = await page.evaluate(() => {
        const w = window.__quiet;
        if (!w) return -1;
        return w.calls + w.timers.size;
      });
      if (open === -1) await watch(page);
    }
    still = open === 0 ? still + 1 : 0;
  }
}

module.exports = { watch, quiet };
