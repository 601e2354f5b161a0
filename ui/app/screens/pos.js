// Point-of-sale screen: the cart with its customer, seller, lines and totals, and the shelf with
// the search and scan field, category chips and product tiles. The backend owns the cart; every
// change answers the whole new state, and the screen re-renders from it.

defineView('pos', 'Point of sale', () => loadPos(true));

// The last tile request wins: an answer to an older search that arrives late is dropped.
let tilesAsked = 0;
// The search text the tiles in S.tiles were asked for; null before the first list.
let tilesFor = null;
let searchTimer = null;
// The codes at the start of the search field that Enter has sent: each stays where it was typed
// until its answer, which takes it out when it found a product (in the frame that draws the cart)
// and leaves it for the cashier to correct when not. What follows them in the field is the next
// code, and Enter sends that alone, so keys typed while a scan is answered are never lost and two
// codes are never sent as one. Editing the codes themselves, or typing after codes that found
// nothing once every scan is answered, makes the whole text one code again. A scanner's code is
// sent on its own whatever stands before it (`scannedInto`): that text is held in front of it as
// a code that found nothing, so one unknown code never holds up the next.
let scanned = [];  // {code, open}: open while its answer is awaited
const scannedText = () => scanned.map((x) => x.code).join('');
// The customer list shown, kept while the entries stay the same: with thousands of customers
// rebuilding it is the most costly part of a cart render, and most changes leave it as it was.
let shownCustomers = null;
let shownWalkIn = null;
// The markup of each tile shown, and each product's place in it. A cart change alters the
// counters of one or two tiles of up to 2000; only those are replaced.
let shownTiles = [];
let tileAt = new Map();
// Only the rows in sight and a few beside them are in the grid (shown tiles winFrom to winTo,
// rows winFirst to winLast, winCols columns); an empty row above and below stands for the rest. Every
// frame walks each tile the grid holds: two thousand made a scan's frame cost more than its
// round trip. The sizes are those of pos.css: tiles at least 132 px wide, 116 px high, 14 px apart.
const TILE_MIN = 132;
const TILE_GAP = 14;
const TILE_ROW = 116 + TILE_GAP;
const SPARE_ROWS = 3;
let winFrom = 0;
let winTo = 0;
let winFirst = 0;
let winLast = 0;
let winCols = 0;
// The markup of the cart lines and the totals now shown: an unchanged part is left alone, so a
// price being typed or a focused button keeps its state when another device changes the cart.
let shownLines = null;
let shownRows = null;
let shownHead = null;
let shownFoot = null;
let shownTotals = null;
let redrawingLines = false;
// What the side bar shows of the state; it is redrawn only when that changes.
let sideSeller;
// The categories the tiles were coloured with.
let tileCats = null;

async function loadPos(full, withTiles) {
  showPosState(await invoke('pos_state'));
  if (S.view !== 'pos') return;
  if (full || !$('#main .pos')) {
    renderPosLayout();
    renderCart();
  }
  // The tile list is asked for again only when the search, or the products, can have changed;
  // the counters on the tiles follow the cart without it.
  if (full || withTiles || tilesFor !== S.search) await refreshTiles();
}

// Draws the state taken last wherever it shows: the side bar's seller, the cart with the tiles'
// counters, and the payment dialog while it is open, so that the amount due it shows is always
// the cart's, whoever changed the cart. `payDraw` draws the dialog for the answer to its own call.
function drawPos(payDraw) {
  const v = S.pos;
  if (!v) return;
  const seller = v.seller ? `${v.seller.id}\u0000${v.seller.name}\u0000${v.seller.initials}` : '';
  if (seller !== sideSeller) {
    sideSeller = seller;
    renderSide();
  }
  if (S.view === 'pos' && $('#main .pos')) {
    renderCart();
    const cats = JSON.stringify(v.categories || []);
    if (tileCats !== null && cats !== tileCats) {
      // Categories changed elsewhere: the chips and the tiles' colours follow.
      renderChips();
      refreshTiles().catch(() => {});
    } else {
      countersAfterFrame();
    }
  }
  const pay = payDraw || HOOKS.renderPayment;
  if (S.pay && pay) pay();
}
HOOKS.drawPos = drawPos;

/* ---------- Lines by their place ---------- */

// The backend addresses a cart line by its place. A removal not yet answered moves every line
// below it up one place, while the cashier still sees the cart without it. `ahead` holds the
// page's own commands that the state shown does not have yet, in the order sent, each with what
// it does to the lines; a press on a line counts them, so that it acts on the line pressed, and
// a press on a line they take away (a second click on its ✖) does nothing.
let ahead = [];  // {sent: call number, apply(lines)}; lines are {line, product_id, qty}

// Where line `i` of `lines` is once `cmds` are done, or null when they take it away.
function placeAfter(lines, i, cmds) {
  const line = lines[i];
  if (!line) return null;
  const at = lines.map((l) => ({ line: l, product_id: l.product_id, qty: l.qty }));
  for (const c of cmds) c.apply(at);
  const p = at.findIndex((x) => x.line === line);
  return p < 0 ? null : p;
}

// Line `i` of the cart shown, as the backend will number it when the next call reaches it.
const placeNow = (i) => (S.pos ? placeAfter(S.pos.lines, i, ahead) : null);

const AHEAD = {
  add: (id) => (at) => {
    const l = at.find((x) => x.product_id === id);
    if (l) l.qty += 1;
    else at.push({ line: null, product_id: id, qty: 1 });
  },
  inc: (p) => (at) => { if (at[p]) at[p].qty += 1; },
  dec: (p) => (at) => {
    if (at[p] && at[p].qty > 1) at[p].qty -= 1;
    else at.splice(p, 1);
  },
  remove: (p) => (at) => { at.splice(p, 1); },
  clear: () => (at) => { at.length = 0; },
};

// A newer state has the commands sent before the call that read it: they leave `ahead`, and a
// price being typed stays with its line.
HOOKS.posTaken = (old, v) => {
  if (typeof v.callNo !== 'number') return;
  const done = ahead.filter((c) => c.sent <= v.callNo);
  if (!done.length) return;
  ahead = ahead.filter((c) => c.sent > v.callNo);
  if (S.priceEdit !== null) S.priceEdit = old ? placeAfter(old.lines, S.priceEdit, done) : null;
};

// A command on line `i` of the cart shown; `move(place)` says what it does to the lines.
function lineCmd(cmd, i, move) {
  const idx = placeNow(i);
  if (idx === null) return undefined;
  return cartCmd(cmd, { idx }, move && move(idx));
}

// The tiles' counters follow once the cart is on screen: drawn in the cart's frame, the tile's
// repaint made that frame later. A window without frames (hidden) still gets them.
let countersDue = false;
function countersAfterFrame() {
  if (countersDue) return;
  countersDue = true;
  const run = () => {
    if (!countersDue) return;
    countersDue = false;
    followCart();
  };
  requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, 100);
}

async function refreshTiles() {
  const asked = ++tilesAsked;
  const search = S.search;
  const tiles = await invoke('pos_products', { search });
  if (asked !== tilesAsked) return;
  S.tiles = tiles;
  tilesFor = search;
  tileCats = JSON.stringify((S.pos && S.pos.categories) || []);
  // The list may be older than the cart shown: its counters follow the cart.
  followCart(true);
  renderChips();
  renderTiles();
}

// The in-cart counters of the tiles from the cart shown: the first line of a product holds its
// quantity, as in the backend's tile list.
function followCart(listOnly) {
  if (!S.pos) return;
  const qty = new Map();
  for (const l of S.pos.lines) if (!qty.has(l.product_id)) qty.set(l.product_id, l.qty);
  const grid = listOnly ? null : $('#grid');
  for (const tl of S.tiles) {
    const n = qty.get(tl.id) || 0;
    if (tl.in_cart === n) continue;
    tl.in_cart = n;
    const at = tileAt.get(tl.id);
    if (!grid || at === undefined) continue;
    // The text kept is what a fresh drawing gives: a tile out of sight is drawn from it later.
    shownTiles[at] = tileHtml(tl);
    if (at < winFrom || at >= winTo) continue;
    // Only the counter and its mark change: set in place, which is cheaper than parsing the tile
    // again.
    const el = grid.children[at - winFrom];
    el.classList.toggle('incart', n > 0);
    const count = el.querySelector('.count');
    if (count) count.textContent = n ? String(n) : '';
  }
}

function renderPosLayout() {
  main.innerHTML = `<div class="pos">
  <section class="cart">
    <div class="cart-top">
      <div class="row"><select class="inp grow" id="customer"></select>
        <button class="btn primary" data-act="customer-new" title="${esc(t('New customer'))}">➕</button></div>
      <div id="seller-line"></div>
    </div>
    <div class="cart-lines" id="cart-lines"></div>
    <div class="totals-bar">
      <div class="totals" id="totals"></div>
      <button class="pay-btn" id="pay-btn" data-act="pay" title="F12"><span class="pay-ic">💳</span><span>${esc(t('Payment'))}</span></button>
    </div>
  </section>
  <section class="shelf">
    <div class="search-box"><span class="muted">🔍</span>
      <input id="search" placeholder="${esc(t('Type product name or scan barcode'))}" autocomplete="off" value="${esc(S.search)}">
      <button class="btn ghost sm" data-act="search-clear" title="${esc(t('Clear search'))}">✖</button></div>
    <div class="chips" id="chips"></div>
    <div class="grid" id="grid"></div>
  </section>
</div>`;
  shownCustomers = null;
  shownLines = null;
  shownRows = null;
  shownTotals = null;
  shownTiles = [];
  tileAt = new Map();
  winFrom = winTo = winFirst = winLast = winCols = 0;
  const search = $('#search');
  search.addEventListener('beforeinput', (e) => {
    const held = scannedText().length;
    if (!held) return;
    const from = Math.min(search.selectionStart, search.selectionEnd);
    const collapsed = search.selectionStart === search.selectionEnd;
    const open = scanned.some((x) => x.open);
    if (from < held || (collapsed && from === held && /Backward/.test(e.inputType))
      || (!open && search.value.length === held)) scanned = [];
  });
  search.addEventListener('input', () => {
    if (!search.value.startsWith(scannedText())) scanned = [];
    setSearch(search.value);
  });
  search.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    // The field is left as it is: changed here, it would take a frame of its own that the scan's
    // answer would wait for.
    const text = search.value;
    const held = scannedText();
    const code = scannedInto(search);
    if (code && text.length > code.length) {
      if (!text.startsWith(held) || text.length - code.length < held.length) scanned = [];
      const front = text.slice(scannedText().length, text.length - code.length);
      if (front) scanned.push({ code: front, open: false });
      scan(code);
    } else if (scanned.length && text.startsWith(held) && text.length > held.length) {
      scan(text.slice(held.length));
    } else if (scanned.length && text === held && !scanned.some((x) => x.open)) {
      // Enter on codes that found nothing tries each again, on its own.
      const again = scanned.map((x) => x.code);
      scanned = [];
      for (const code of again) scan(code);
    } else if (!scanned.length || !text.startsWith(held)) {
      scanned = [];
      scan(text);
    }
  });
  $('#customer').addEventListener('change', (e) => chooseCustomer(e.target.value));
  const grid = $('#grid');
  grid.addEventListener('scroll', () => drawWindow(false), { passive: true });
  new ResizeObserver(() => drawWindow(false)).observe(grid);
  // A button pressed with the mouse (a tile, a chip, a quantity) leaves the focus in the search
  // field: a code scanned next goes there, where a focused tile would take the scanner's Enter
  // as a second press of itself. A price being typed still loses the focus, which commits it;
  // the keyboard still reaches the buttons.
  $('#main .pos').addEventListener('mousedown', (e) => {
    if (e.button === 0 && document.activeElement === search && e.target.closest('button')) e.preventDefault();
  });
  search.focus();
}

// The search text as typed: the tiles follow it 150 ms after the last change.
function setSearch(text) {
  S.search = text;
  clearTimeout(searchTimer);
  searchTimer = setTimeout(() => refreshTiles().catch(fail), 150);
}

function scan(code) {
  const entry = { code, open: true };
  scanned.push(entry);
  scanCode(entry);
}

// A code scanned where no text field had the caret (the cart, a tile, the customer list) or into
// a line's price is scanned as if into the search field, after what it holds: a price editor open
// closes with its price untouched.
scanTaker({
  here: () => S.view === 'pos' && !modalOpen() && !!$('#main .pos'),
  item: (code) => {
    if (S.priceEdit !== null) {
      S.priceEdit = null;
      renderCart();
    }
    const search = $('#search');
    if (!search) return;
    if (!search.value.startsWith(scannedText())) scanned = [];
    const front = search.value.slice(scannedText().length);
    if (front) scanned.push({ code: front, open: false });
    const text = scannedText() + code;
    search.value = text;
    search.focus();
    search.setSelectionRange(text.length, text.length);
    S.search = text;
    scan(code);
  },
});

// A code answered: taken out of the field when found; else kept for the cashier to correct,
// held apart from what follows only while something does.
function scanAnswered(entry, found) {
  const at = scanned.indexOf(entry);
  if (at < 0) return;
  entry.open = false;
  if (!found) {
    if (scanned.some((x) => x.open)) return;
    const search = $('#search');
    const text = search ? search.value : S.search;
    if (text === scannedText() && scanned.length === 1) scanned = [];
    return;
  }
  const from = scanned.slice(0, at).reduce((n, x) => n + x.code.length, 0);
  scanned.splice(at, 1);
  const search = $('#search');
  const text = search ? search.value : S.search;
  const value = text.slice(0, from) + text.slice(from + entry.code.length);
  if (search) cutField(search, from, entry.code.length);
  clearTimeout(searchTimer);
  S.search = value;
}

function scanCode(entry) {
  clearTimeout(searchTimer);
  return trackPos((async () => {
    // The state is asked for in the same breath: the backend runs a page's calls in the order
    // sent, so it answers with the cart after the scan, one round trip sooner.
    const asked = invoke('cart_scan', { code: entry.code }).then((found) => ({ found }), (e) => ({ e }));
    const state = invoke('pos_state').then((v) => ({ v }), (e) => ({ e }));
    const result = await asked;
    const answer = await state;
    if ('e' in result) fail(result.e);
    // The cart first, as it is what the cashier waits for; the code leaves the field in the same
    // frame.
    if ('e' in answer) fail(answer.e);
    else showPosState(answer.v);
    scanAnswered(entry, result.found === true);
    // The counters on the tiles and the tile list follow the cart in either case.
    if ('e' in answer || S.view !== 'pos') return;
    if (!$('#main .pos')) await loadPos().catch(fail);
    else if (tilesFor !== S.search) await refreshTiles().catch(fail);
  })());
}

function chooseCustomer(value) {
  return trackPos((async () => {
    try {
      showPosState(await invoke('set_customer', { customer_id: value === '' ? null : Number(value) }));
    } catch (e) {
      fail(e);
      renderCart();
    }
  })());
}

// `apply` is what the command does to the lines' places, for the presses made before its answer.
function cartCmd(cmd, args, apply) {
  const call = invoke(cmd, args || {});
  const mine = apply ? { sent: call.callNo, apply } : null;
  if (mine) ahead.push(mine);
  return trackPos((async () => {
    try {
      showPosState(await call);
    } catch (e) {
      fail(e);
    } finally {
      if (mine) ahead = ahead.filter((c) => c !== mine);
    }
  })());
}

/* ---------- Cart ---------- */

function renderCart() {
  const p = S.pos;
  if (!p || !$('#main .pos')) return;
  renderCustomers(p);
  const seller = !p.has_sellers ? ''
    : p.seller
      ? `<button class="seller" data-act="seller-dlg">${esc(t('Seller: {0}', p.seller.name))}</button>`
      : `<button class="seller missing" data-act="seller-dlg">${esc(t('⚠ No seller selected – click to choose'))}</button>`;
  const line = $('#seller-line');
  if (line.dataset.html !== seller) {
    line.innerHTML = seller;
    line.dataset.html = seller;
  }
  renderCartLines(p);
  renderTotals(p);
  $('#pay-btn').disabled = !!p.empty;
}

function sameCustomers(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i].id !== b[i].id || a[i].label !== b[i].label) return false;
  return true;
}

function renderCustomers(p) {
  const select = $('#customer');
  if (p.walk_in !== shownWalkIn || !sameCustomers(shownCustomers, p.customers)) {
    select.innerHTML = `<option value="">${esc(p.walk_in)}</option>`
      + p.customers.map((c) => `<option value="${esc(c.id)}">${esc(c.label)}</option>`).join('');
    shownCustomers = p.customers;
    shownWalkIn = p.walk_in;
  }
  const value = p.customer_id === null || p.customer_id === undefined ? '' : String(p.customer_id);
  if (select.value !== value) select.value = value;
}

// A line's columns have fixed widths (pos.css), and its price, quantity and subtotal are drawn
// smaller when longer than their places (in characters): an answer that gives a figure one more
// digit moves none of the line's buttons.
const LINE_ROOM = { price: 8, qty: 3, subtotal: 10 };

function cartLineRow(l) {
  const editing = S.priceEdit === l.idx;
  const shown = `<span${fitStyle(l.price, LINE_ROOM.price)}>${esc(l.price)}</span>`;
  const price = editing
    ? `<input class="inp" id="price-inp" value="${esc(l.price_plain)}" inputmode="decimal" autocomplete="off">`
    : l.orig_price
      ? `<button class="price changed" data-act="price-edit" data-idx="${l.idx}" title="${esc(t('Price changed from {0}', l.orig_price))}">${shown}</button>`
      : `<button class="price" data-act="price-edit" data-idx="${l.idx}" title="${esc(t('Click to change price'))}">${shown}</button>`;
  return `<tr><td class="name">${esc(l.name)}</td><td class="l-price">${price}</td>
    <td class="qty"><button class="q" data-act="dec" data-idx="${l.idx}">−</button><b${fitStyle(l.qty, LINE_ROOM.qty)}>${esc(l.qty)}</b><button class="q" data-act="inc" data-idx="${l.idx}">+</button></td>
    <td class="num muted l-sub"><span${fitStyle(l.subtotal, LINE_ROOM.subtotal)}>${esc(l.subtotal)}</span></td>
    <td class="l-x"><button class="btn ghost sm" data-act="remove" data-idx="${l.idx}" title="${esc(t('Remove'))}">✖</button></td></tr>`;
}

function renderCartLines(p) {
  const box = $('#cart-lines');
  const rows = p.lines.map(cartLineRow);
  const head = `<table class="tbl cart-tbl"><thead><tr><th>${esc(t('Items'))}</th>`
    + `<th class="c-price">${esc(t('Price'))}</th><th class="c-qty">${esc(t('Qty'))}</th>`
    + `<th class="c-sub">${esc(t('Subtotal'))}</th>`
    + `<th class="c-x"><button class="btn ghost sm" data-act="clear" title="${esc(t('Clear cart'))}">🗑</button></th></tr></thead>`;
  const foot = p.empty ? `<div class="empty-cart"><div class="pic">🛒</div>${esc(t('Cart is empty – tap a product or scan a barcode'))}</div>` : '';
  const html = `${head}<tbody>${rows.join('')}</tbody></table>${foot}`;
  if (html === shownLines) return;
  const body = $('tbody', box);
  if (shownRows && head === shownHead && foot === shownFoot && body && body.children.length === shownRows.length
      && !$('#price-inp') && S.priceEdit === null) {
    // Only the rows that changed are replaced; a click adds or alters one line of many.
    const kept = body.children;
    const common = Math.min(rows.length, shownRows.length);
    for (let i = 0; i < common; i++) if (rows[i] !== shownRows[i]) kept[i].outerHTML = rows[i];
    while (kept.length > rows.length) kept[kept.length - 1].remove();
    if (rows.length > common) body.insertAdjacentHTML('beforeend', rows.slice(common).join(''));
    shownLines = html;
    shownRows = rows;
    return;
  }
  shownLines = html;
  shownRows = rows;
  shownHead = head;
  shownFoot = foot;
  // A re-render while a price is being typed (another device changed the cart) keeps the text,
  // the caret and the focus.
  const old = $('#price-inp');
  const typed = old ? { value: old.value, from: old.selectionStart, to: old.selectionEnd, focused: document.activeElement === old } : null;
  // Removing the focused input blurs it; that blur is no commit.
  redrawingLines = true;
  try {
    box.innerHTML = html;
  } finally {
    redrawingLines = false;
  }
  const inp = $('#price-inp');
  if (!inp) return;
  inp.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      commitPrice(inp.value);
    } else if (e.key === 'Escape') {
      // Only the edit is cancelled; an open dialog behind it stays.
      e.stopPropagation();
      S.priceEdit = null;
      renderCart();
    }
  });
  inp.addEventListener('blur', () => { if (inp.isConnected && !redrawingLines) commitPrice(inp.value); });
  if (!typed) {
    // The edit begins: the price is ready to be typed over.
    inp.focus();
    inp.select();
    return;
  }
  inp.value = typed.value;
  if (typed.focused) {
    inp.focus();
    inp.setSelectionRange(typed.from, typed.to);
  }
}

// Enter followed by the blur of the removed input must not commit twice: the first commit
// clears S.priceEdit and the second finds nothing to do.
function commitPrice(text) {
  if (S.priceEdit === null) return undefined;
  const idx = placeNow(S.priceEdit);
  S.priceEdit = null;
  if (idx === null) {
    renderCart();
    return undefined;
  }
  return trackPos((async () => {
    try {
      if (showPosState(await invoke('cart_set_price', { idx, text }))) return;
    } catch (e) {
      fail(e);
    }
    renderCart();
  })());
}

function renderTotals(p) {
  const row = (label, value) => `<div class="trow"><span class="muted">${esc(label)}</span><span>${esc(value)}</span></div>`;
  const vat = p.vat_lines.length
    ? p.vat_lines.map((v) => row(v.label, v.value)).join('')
    : row(t('VAT') + ':', money(0));
  const html = row(p.discount_label, p.discount) + vat
    + `<div class="grand"><span>${esc(t('Total'))}</span><span class="amount"${fitStyle(p.total, 10)}>${esc(p.total)}</span></div>`;
  if (html === shownTotals) return;
  shownTotals = html;
  $('#totals').innerHTML = html;
}

/* ---------- Shelf ---------- */

function renderChips() {
  const cats = (S.pos && S.pos.categories) || [];
  const box = $('#chips');
  if (!box) return;
  if (!cats.length) {
    box.innerHTML = '';
    return;
  }
  box.innerHTML = `<button class="chip${S.cat === null ? ' on' : ''}" data-act="cat" data-id="">${esc(t('All'))}</button>`
    + cats.map((c) => `<button class="chip${S.cat === c.id ? ' on' : ''}" data-act="cat" data-id="${esc(c.id)}"`
      + ` style="background:${esc(c.color)};color:${esc(c.text)}">${esc(c.name)}</button>`).join('');
}

function tileHtml(tl) {
  const cls = 'tile' + (tl.sellable ? '' : ' off') + (tl.in_cart ? ' incart' : '');
  const act = tl.sellable ? ` data-act="add" data-id="${esc(tl.id)}"` : ` title="${esc(t('Out of stock'))}"`;
  const style = tl.color && tl.sellable ? ` style="background:${esc(tl.color)};color:${esc(tl.text)}"` : '';
  return `<button class="${cls}"${act}${style}>`
    + `<span class="count">${tl.in_cart ? esc(tl.in_cart) : ''}</span>`
    + `<span class="nm">${esc(tl.name)}</span><span class="pr">${esc(tl.price)}</span>`
    + `<span class="badge ${esc(tl.badge)}">${esc(tl.stock)}</span></button>`;
}

function renderTiles() {
  const grid = $('#grid');
  if (!grid) return;
  const shown = S.cat === null ? S.tiles : S.tiles.filter((tl) => tl.category_id === S.cat);
  const html = shown.map(tileHtml);
  tileAt = new Map();
  shown.forEach((tl, i) => tileAt.set(tl.id, i));
  const kept = grid.children;
  if (html.length && html.length === shownTiles.length && kept.length === winTo - winFrom) {
    const changed = [];
    for (let i = winFrom; i < winTo; i++) if (html[i] !== shownTiles[i]) changed.push(i);
    if (changed.length * 4 < kept.length) {
      for (const i of changed) kept[i - winFrom].outerHTML = html[i];
      shownTiles = html;
      return;
    }
  }
  shownTiles = html;
  if (!html.length) {
    winFrom = winTo = winFirst = winLast = winCols = 0;
    grid.classList.remove('above', 'below');
    grid.style.gridTemplateColumns = '';
    grid.innerHTML = `<div class="none muted">${esc(t('No products found'))}</div>`;
    return;
  }
  drawWindow(true);
}

// Draws the rows of tiles in sight (and SPARE_ROWS beside them) when they are not all drawn yet,
// or always with `all`.
function drawWindow(all) {
  const grid = $('#grid');
  if (!grid || !shownTiles.length) return;
  // The columns the grid's own rule would make, set on it so that rows and tiles agree.
  const cols = Math.max(1, Math.floor((grid.clientWidth + TILE_GAP) / (TILE_MIN + TILE_GAP)));
  const rows = Math.ceil(shownTiles.length / cols);
  // A shorter list than the last (a chip, a search) is scrolled where the grid will clamp to.
  const scroll = Math.max(0, Math.min(grid.scrollTop, rows * TILE_ROW - TILE_GAP - grid.clientHeight));
  const top = Math.floor(scroll / TILE_ROW);
  const bottom = Math.min(rows, Math.ceil((scroll + grid.clientHeight) / TILE_ROW));
  // Redrawn before the last drawn row comes into sight, so that the keyboard's next tile is there.
  const room = top >= winFirst + (winFirst > 0 ? 1 : 0) && bottom <= winLast - (winLast < rows ? 1 : 0);
  if (!all && cols === winCols && room) return;
  // A focused tile keeps the focus: Tab walks the whole list.
  const active = document.activeElement;
  const focused = active && active.parentElement === grid
    ? winFrom + Array.prototype.indexOf.call(grid.children, active) : -1;
  winCols = cols;
  winFirst = Math.max(0, top - SPARE_ROWS);
  winLast = Math.min(rows, bottom + SPARE_ROWS);
  winFrom = winFirst * cols;
  winTo = Math.min(shownTiles.length, winLast * cols);
  grid.style.gridTemplateColumns = `repeat(${cols}, minmax(0, 1fr))`;
  // Each stand-in row is one row of the grid: its own gap is taken off its height.
  grid.style.setProperty('--above', `${winFirst * TILE_ROW - TILE_GAP}px`);
  grid.style.setProperty('--below', `${(rows - winLast) * TILE_ROW - TILE_GAP}px`);
  grid.classList.toggle('above', winFirst > 0);
  grid.classList.toggle('below', winLast < rows);
  grid.innerHTML = shownTiles.slice(winFrom, winTo).join('');
  if (focused >= winFrom && focused < winTo && !all) grid.children[focused - winFrom].focus({ preventScroll: true });
}

/* ---------- Actions ---------- */

Object.assign(ACTIONS, {
  'search-clear': async () => {
    clearTimeout(searchTimer);
    scanned = [];
    S.search = '';
    const search = $('#search');
    if (search) search.value = '';
    await refreshTiles();
    if ($('#search')) $('#search').focus();
  },
  cat: (el) => {
    S.cat = el.dataset.id === '' ? null : Number(el.dataset.id);
    renderChips();
    renderTiles();
  },
  add: (el) => cartCmd('cart_add', { product_id: num(el, 'id') }, AHEAD.add(num(el, 'id'))),
  inc: (el) => lineCmd('cart_inc', num(el, 'idx'), AHEAD.inc),
  dec: (el) => lineCmd('cart_dec', num(el, 'idx'), AHEAD.dec),
  remove: (el) => lineCmd('cart_remove', num(el, 'idx'), AHEAD.remove),
  clear: () => cartCmd('cart_clear', {}, AHEAD.clear()),
  'price-edit': (el) => {
    if (placeNow(num(el, 'idx')) === null) return;
    S.priceEdit = num(el, 'idx');
    renderCart();
  },
  pay: () => HOOKS.openPayment && HOOKS.openPayment(),
});

// The seller and customer dialogs belong to the customers screen; where that screen already
// set these actions, its own stay.
ACTIONS['customer-new'] = ACTIONS['customer-new'] || (() => {
  if (typeof openCustomerDialog === 'function') {
    openCustomerDialog(null, { selectNew: true, onSaved: () => loadPos() });
  }
});
ACTIONS['seller-dlg'] = ACTIONS['seller-dlg'] || (() => {
  if (typeof openSellerDialog === 'function') openSellerDialog();
});
