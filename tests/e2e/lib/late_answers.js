'use strict';
// The bridge's answers held back, as on a slow disk or with a long report holding the backend.
const assert = require('node:assert/strict');
const { routeCalls, answerAfter } = require('./routes');
const { watch, quiet } = require('./quiet');
const { sleep, eventually } = require('./wait');

const HOLD_MS = 500;

// From now on the backend still runs each call at once; only its answer reaches the page late:
// HOLD_MS later, and for calls sent after `hold()` no sooner than `release()`. A race the test
// checks is made by holding, never by the HOLD_MS: however slow the machine, what the test does
// between `hold()` and `release()` is done before the held answers come.
// `hold(which)` holds only the calls whose command name `which` accepts. `stillHeld()` waits
// until a held call has been sent, so that what was done meanwhile raced its answer, and then
// releases them; `idle()` waits until every answer is in and the page is quiet.
async function holdAnswers(page) {
  let held = 0;
  let gate = null;
  await watch(page);
  await routeCalls(page, async (route, call) => {
    held++;
    const waitFor = gate && gate.which(call.cmd || '') ? gate : null;
    if (waitFor) waitFor.sent.push(call.cmd);
    try {
      await answerAfter(route, () => sleep(HOLD_MS).then(() => waitFor && waitFor.promise));
    } finally {
      held--;
    }
  });
  return {
    open: () => held,
    hold: (which = () => true) => {
      let release;
      gate = { promise: new Promise((r) => { release = r; }), which, sent: [] };
      gate.release = release;
    },
    release: () => {
      if (gate) gate.release();
      gate = null;
    },
    // What was done raced an answer: the call whose answer is held was sent, and its answer
    // cannot have come before the release. It comes now.
    async stillHeld(what = '') {
      const g = gate;
      assert.ok(g, `${what}: answers are held`);
      await eventually(() => g.sent.length > 0, `${what}: a held call sent by the page`);
      this.release();
    },
    idle: () => quiet(page, () => held > 0),
  };
}

module.exports = { HOLD_MS, holdAnswers };
