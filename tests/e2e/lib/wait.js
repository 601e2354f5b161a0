'use strict';
// Waiting in tests: sleep, and polling a check until it gives something truthy.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The check's first truthy answer; a check that throws counts as not yet. After `timeoutMs`
// it fails naming `what` and the last answer or error.
async function eventually(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; last: ${last}`);
    await sleep(50);
  }
}

module.exports = { sleep, eventually };
