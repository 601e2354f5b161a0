/* ---------- Start-up ---------- */

// Resolves once a frame has been drawn (after the next animation frame, in a task of its own),
// or after 50 ms: a hidden window draws no frames and must not hold start-up back.
const nextFrame = () => new Promise((resolve) => {
  requestAnimationFrame(() => setTimeout(resolve, 0));
  setTimeout(resolve, 50);
});

async function start() {
  try {
    await bootI18n();
    // The side bar needs nothing more than the texts: draw it before the remaining calls.
    renderSide();
    // Let the side bar reach the screen before the rest of start-up: otherwise its first frame
    // waits for the point-of-sale screen's calls and drawing.
    await nextFrame();
    // Subscribed in this order; the subscriptions are asked for at once.
    await Promise.all(EVENTS.map(([name, handler]) => window.kestrova.listen(name, handler)));
  } catch (e) {
    document.body.innerHTML =
      `<pre class="boot-error" style="padding:20px;color:#b00">${esc(errorText(e))}</pre>`;
    document.body.dataset.ready = 'error';
    return;
  }
  // A payment dialog left open by an earlier page must not keep the cart locked.
  try { await invoke('payment_open', { open: false }); } catch (e) { /* nothing to clear */ }
  try { S.connected = !!(await invoke('connect_info')).running; } catch (e) { S.connected = false; }
  // The till, unless the side bar was used while start-up ran.
  if (!viewChosen) await go('pos');
  document.body.dataset.ready = '1';
  if (HOOKS.afterStart) await HOOKS.afterStart();
}

// Settles once start-up is done, the update check and the banner included.
const startup = start();
