'use strict';
// The bridge's answers held back, as on a slow disk or with a long report holding the backend.
const assert = require('node:assert/strict');
const { sleep } = require('./wait');

const HOLD_MS = 500;

// From now on the backend still runs each call at once; only its answer reaches the page late:
// HOLD_MS later, and for calls sent after `hold()` no sooner than `release()`, so that however
// slow the machine, the typing a test does in between is done before the answer comes.
// `hold(which)` holds only the calls whose command name `which` accepts. `open()` counts the
// answers held; `stillHeld()` checks that one is and releases them; `idle()` waits until every
// answer is in and the page is quiet.
async function holdAnswers(page) {
  let held = 0;
  let gate = null;
  await page.route('**/invoke', async (route) => {
    held++;
    let cmd = '';
    try {
      cmd = route.request().postDataJSON().cmd;
    } catch (e) {
      // not a command call
    }
    const waitFor = gate && gate.which(cmd) ? gate : null;
    try {
      const response = await route.fetch();
      await sleep(HOLD_MS);
      if (waitFor) await waitFor.promise;
      await route.fulfill({ response });
    } finally {
      held--;
    }
  });
  return {
    open: () => held,
    hold: (which = () => true) => {
      let release;
      gate = { promise: new Promise((r) => { release = r; }), which };
      gate.release = release;
    },
    release: () => {
      if (gate) gate.release();
      gate = null;
    },
    // What was done raced an answer: one was still held when it was done. It comes now.
    stillHeld() {
      assert.ok(held > 0, 'done while an answer was held');
      this.release();
    },
    idle: async () => {
      for (let quiet = 0; quiet < 8;) {
        await sleep(25);
        quiet = held === 0 ? quiet + 1 : 0;
      }
    },
  };
}

module.exports = { HOLD_MS, holdAnswers };
