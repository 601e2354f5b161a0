'use strict';
// The test host's /events stream (server-sent events) as a growing list.
const assert = require('node:assert/strict');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Reads the server-sent events into a list as they arrive; resolves once the host has the
// stream as a listener (its ": open" line), so that no event sent after that is missed.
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
  let markOpen;
  const open = new Promise((r) => { markOpen = r; });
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
          if (/^: open$/m.test(frame)) markOpen();
          const name = /^event: (.*)$/m.exec(frame);
          const data = /^data: (.*)$/m.exec(frame);
          if (name) events.push({ name: name[1], data: data ? data[1] : '' });
        }
      }
    } catch {
      // aborted at the end of the test
    } finally {
      markOpen();
    }
  })();
  await open;
  return {
    events,
    // The events that arrived after `from`, once `count` of them are there (30 s at the most,
    // however slow the machine), and a moment more: nothing more should follow.
    async after(from, count) {
      const deadline = Date.now() + 30000;
      while (events.length < from + count && Date.now() < deadline) await sleep(25);
      await sleep(150);
      return events.slice(from);
    },
    close: async () => { controller.abort(); await pump; },
  };
}

module.exports = { openEvents };
