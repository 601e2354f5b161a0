'use strict';
// Routes the browser tests put on a page's or a context's requests. Every route goes through
// here, so that a test's end never fails it: a request still in a handler when the page closes
// or its host stops can no longer be answered, and ends quietly (the page, if still there, sees
// the call fail as it would without the route). Any other fault in a handler while the test
// runs still fails the test.
//
//   await routeCalls(page, async (route, call) => { ...; await route.continue(); });  // bridge calls
//   await answerAfter(route, gate);   // the call runs now, its answer reaches the page after `gate`
//   const late = await holdFirstAnswer(page, (call) => call.cmd === 'x');  // late.asked(), late.release()
//   await route(context, (u) => u.pathname === '/api/display', (r) => r.fulfill({ json }));
//   await endRoutes(context);   // the browser's close does this before the context closes

// The page, its context or browser closed under the handler; or the host gone (a fetch of the
// route refused or cut). Playwright names the first kind "…has been closed".
const CLOSED = /has been closed|Target closed|Browser closed|Request context disposed/;
const HOST_GONE = /ECONNREFUSED|ECONNRESET|EPIPE|socket hang up/;
const unanswerable = (e) => CLOSED.test(String(e && e.message)) || HOST_GONE.test(String(e && e.message));

async function route(target, url, handler) {
  await target.route(url, async (r, request) => {
    try {
      await handler(r, request);
    } catch (e) {
      if (!unanswerable(e)) throw e;
      // Not answered by the handler: the call fails in the page, if the page is still there.
      await r.abort('connectionrefused').catch(() => {});
    }
  });
}

// The command of a bridge call and its arguments: {cmd, args}, {} when it has no JSON body.
function callOf(request) {
  try {
    return JSON.parse(request.postData() || '{}');
  } catch {
    return {};
  }
}

// A route on the page's bridge calls; the handler gets the route and the call.
const routeCalls = (page, handler) => route(page, '**/invoke', (r, request) => handler(r, callOf(request)));

// The backend runs the call at once, as it would unrouted; only its answer waits for `gate` (a
// promise, or a function giving one once the backend has answered). (A
// call held back before the host sees it would hold the page's later calls too: the host runs a
// page's calls in the order sent, and waits seconds for a missing one.)
async function answerAfter(r, gate) {
  const response = await r.fetch();
  await (typeof gate === 'function' ? gate() : gate);
  await r.fulfill({ response });
}

// The answer to the first bridge call that `match` picks is held until `release()`, which
// resolves once the page has it; every other call goes through. `asked()` is that call's
// request, or null while it has not been sent.
async function holdFirstAnswer(page, match) {
  let open;
  const gate = new Promise((r) => { open = r; });
  let request = null;
  await routeCalls(page, (r, call) => {
    if (!request && match(call)) {
      request = r.request();
      return answerAfter(r, gate);
    }
    return r.continue();
  });
  return {
    asked: () => request,
    async release() {
      const answered = page.waitForEvent('requestfinished', (q) => q === request);
      open();
      await answered;
    },
  };
}

// Stops every route of the context and its pages without waiting for the handlers under way:
// what they would still do, and any fault of theirs, is dropped. The test is over.
async function endRoutes(context) {
  for (const page of context.pages()) await page.unrouteAll({ behavior: 'ignoreErrors' }).catch(() => {});
  await context.unrouteAll({ behavior: 'ignoreErrors' }).catch(() => {});
}

module.exports = { route, routeCalls, callOf, answerAfter, holdFirstAnswer, endRoutes };
