// The page's bridge object in the window: commands go to the backend as script messages with
// a reply; events arrive through __kestrovaDeliver, called by the shell with the event name and
// its JSON text as arguments.
(() => {
  'use strict';
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrova;
  if (!channel || window.kestrova) return;
  const post = channel.postMessage.bind(channel);
  const listeners = new Map();

  const asText = (e) => (typeof e === 'string' ? e : String((e && e.message) || e));

  async function invoke(name, args) {
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const message = JSON.stringify(raw ? { cmd: String(name), raw: true } : { cmd: String(name), args: args === undefined ? null : args });
    let text;
    try {
      text = await post(message);
    } catch (e) {
      throw asText(e);
    }
    let answer;
    try {
      answer = JSON.parse(text);
    } catch (e) {
      throw 'Malformed answer from the backend';
    }
    if (answer.ok) return answer.result === undefined ? null : answer.result;
    throw String(answer.error);
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (e) => handler(e);
    listeners.get(name).add(entry);
    const unlisten = () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
    // The backend holds start-up messages until it knows the page listens.
    return post(JSON.stringify({ listen: name })).then(() => unlisten, () => unlisten);
  }

  function deliver(name, payloadText) {
    const set = listeners.get(name);
    if (!set || set.size === 0) return;
    const payload = JSON.parse(payloadText);
    for (const fn of Array.from(set)) {
      try {
        fn({ event: name, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  Object.defineProperty(window, '__kestrovaDeliver', { value: deliver });
  Object.defineProperty(window, 'kestrova', { value: Object.freeze({ invoke, listen }), enumerable: true });
})();
