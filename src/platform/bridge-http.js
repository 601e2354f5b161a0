// The page's bridge object in the test host: commands are posted to /invoke and events read
// from the /events stream, both with the launch token taken from the address's #t= fragment.
(() => {
  'use strict';
  if (window.kestrova) return;
  const KEY = 'kestrova-bridge-token';
  let token = null;
  const m = /(?:^#|&)t=([0-9a-f]{64})(?:&|$)/.exec(location.hash);
  if (m) {
    token = m[1];
    try { sessionStorage.setItem(KEY, token); } catch (e) { /* storage off: this load only */ }
    history.replaceState(history.state, '', location.pathname + location.search);
  } else {
    try { token = sessionStorage.getItem(KEY); } catch (e) { token = null; }
  }

  // Calls travel over several connections; their numbers let the host run them in the order
  // sent, as the window does.
  const page = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, '0')).join('');
  let sent = 0;

  async function invoke(name, args) {
    let res;
    try {
      res = await fetch('/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Bridge-Token': token || '', 'X-Bridge-Call': page + ':' + (++sent) },
        body: JSON.stringify({ cmd: String(name), args: args === undefined ? null : args }),
      });
    } catch (e) {
      throw String((e && e.message) || e);
    }
    if (res.status !== 200) throw 'Bridge error ' + res.status;
    let answer;
    try {
      answer = await res.json();
    } catch (e) {
      throw 'Malformed answer from the backend';
    }
    if (answer.ok) return answer.result === undefined ? null : answer.result;
    throw String(answer.error);
  }

  const listeners = new Map();
  function deliver(name, payload) {
    const set = listeners.get(name);
    if (!set) return;
    for (const fn of Array.from(set)) {
      try { fn({ event: name, payload }); } catch (e) { console.error(e); }
    }
  }

  let markOpen;
  const open = new Promise((resolve) => { markOpen = resolve; });

  async function stream() {
    for (;;) {
      try {
        const res = await fetch('/events', { headers: { 'X-Bridge-Token': token || '' }, cache: 'no-store' });
        if (res.status !== 200 || !res.body) throw new Error('events ' + res.status);
        const reader = res.body.getReader();
        const decoder = new TextDecoder();
        let buf = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          buf += decoder.decode(value, { stream: true });
          let cut;
          while ((cut = buf.indexOf('\n\n')) >= 0) {
            const frame = buf.slice(0, cut);
            buf = buf.slice(cut + 2);
            let event = null;
            const data = [];
            for (const line of frame.split('\n')) {
              if (line.startsWith(':')) { if (line === ': open') markOpen(); continue; }
              if (line.startsWith('event: ')) event = line.slice(7);
              else if (line.startsWith('data: ')) data.push(line.slice(6));
            }
            if (event !== null) deliver(event, JSON.parse(data.join('\n') || 'null'));
          }
        }
      } catch (e) {
        /* reconnect below */
      }
      await new Promise((r) => setTimeout(r, 500));
    }
  }
  stream();

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    const unlisten = () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
    return open.then(() => unlisten);
  }

  Object.defineProperty(window, 'kestrova', { value: Object.freeze({ invoke, listen }), enumerable: true });
})();
