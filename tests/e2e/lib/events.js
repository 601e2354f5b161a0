'use strict';
// The test host's /events stream (server-sent events) as a growing list.
const assert = require('node:assert/strict');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Reads the server-sent events into a list as they arrive.
async function openEvents(host) {
  const controller = new AbortController();
  const res = await fetch(`${host.base}/events`, {
    headers: { 'X-Bridge-Token': host.token },
    signal: controller.signal,
  });
  assert.equal(res.status, 200);
  const events = [];
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  const pump = (async () => {
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return;
        buffer += decoder.decode(value, { stream: true });
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          const frame = buffer.slice(0, end);
          buffer = buffer.slice(end + 2);
          const name = /^event: (.*)$/m.exec(frame);
          const data = /^data: (.*)$/m.exec(frame);
          if (name) events.push({ name: name[1], data: data ? data[1] : '' });
        }
      }
    } catch {
      // aborted at the end of the test
    }
  })();
  return {
    events,
    // The events that arrived after `from`, once `count` of them are there.
    async after(from, count) {
      for (let i = 0; i < 200 && events.length < from + count; i++) await sleep(25);
      await sleep(150);  // nothing more should follow
      return events.slice(from);
    },
    close: async () => { controller.abort(); await pump; },
  };
}

module.exports = { openEvents };
