'use strict';
// The page: basic functions, state, navigation, dialog, toasts, theme, keyboard, click actions
// and backend events. The build joins this file, then keys.js (where keys land, and scanned codes),
// then screens/*.js, then start.js into the one app.js the window loads. Each screen registers
// itself as one view with `defineView` and adds its click actions to ACTIONS; the shell itself
// knows no screen.

/* ---------- Backend ---------- */

// Every call is numbered as it is sent, and the backend runs a page's calls in that order: an
// answer reflects every call numbered below its own. The promise carries its call's number as
// `callNo`, and so does an answer that is an object or a list (not enumerable: it is never sent).
let callsSent = 0;

function invoke(cmd, args) {
  const no = ++callsSent;
  const answer = window.kestrova.invoke(cmd, args || {}).then((r) => {
    if (r !== null && typeof r === 'object') Object.defineProperty(r, 'callNo', { value: no });
    return r;
  });
  answer.callNo = no;
  return answer;
}

/* ---------- DOM and text ---------- */

const $ = (sel, root) => (root || document).querySelector(sel);
const $$ = (sel, root) => Array.from((root || document).querySelectorAll(sel));
const main = document.getElementById('main');

const ESC = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/[&<>"']/g, (c) => ESC[c]);
}

let I18N = {};
let LANG = 'en';
let LANGS = [];
let SEP = { th: ',', dec: '.' };
let CUR = '€';
let THEME = 'light';

function t(key, ...args) {
  let s = I18N[key] || key;
  args.forEach((a, i) => { s = s.split('{' + i + '}').join(String(a)); });
  return s;
}

/* ---------- Numbers and money (amounts are integer cents) ---------- */

function groupDigits(whole, th) {
  return String(whole).replace(/\B(?=(\d{3})+(?!\d))/g, th);
}

function moneyText(cents, th) {
  const sign = cents < 0 ? '-' : '';
  const mag = Math.abs(Math.round(cents));
  const whole = Math.floor(mag / 100);
  const rest = mag % 100;
  return sign + groupDigits(whole, th) + SEP.dec + (rest < 10 ? '0' : '') + rest;
}

const fmtMoney = (cents) => moneyText(cents, SEP.th);
const money = (cents) => CUR + fmtMoney(cents);
const fmtPlain = (cents) => moneyText(cents, '');
const dec = (n, d) => Number(n).toFixed(d === undefined ? 2 : d).replace('.', SEP.dec);

// An amount drawn in a place `room` characters wide: a longer one is drawn smaller (by `--fit`,
// base.css), so that a figure gaining a digit never widens its place and moves the buttons beside
// it. Digits, letters and the currency count as one character ("0" wide), marks and spaces as half.
function fitScale(text, room) {
  let wide = 0;
  for (const c of String(text)) wide += /[.,'\s]/.test(c) ? 0.5 : 1;
  return wide > room ? Number((room / wide).toFixed(3)) : 1;
}

function fitStyle(text, room) {
  const fit = fitScale(text, room);
  return fit < 1 ? ` style="--fit:${fit}"` : '';
}

// The same amount in a box `room` characters wide of its own (`.fit`, base.css): a table column
// holding it keeps its width whatever the amount.
const fitBox = (text, room) =>
  `<span class="fit" style="width:${room}ch"><span${fitStyle(text, room)}>${esc(text)}</span></span>`;

function fmtRate(r) {
  const whole = Math.round(r);
  const s = Math.abs(r - whole) < 1e-9 ? String(whole) : String(r);
  return s.replace('.', SEP.dec);
}

// The last "." or "," is the decimal mark unless exactly three digits follow it and something
// stands before it; then it groups thousands. Spaces and apostrophes are ignored.
function parseNum(text) {
  let s = String(text === null || text === undefined ? '' : text).replace(/[\s']/g, '');
  if (s === '') return 0;
  const neg = s.startsWith('-');
  if (neg) s = s.slice(1);
  const at = Math.max(s.lastIndexOf('.'), s.lastIndexOf(','));
  if (at >= 0) {
    const before = s.slice(0, at).replace(/[.,]/g, '');
    const after = s.slice(at + 1);
    s = /^\d{3}$/.test(after) && before !== '' ? before + after : before + '.' + after;
  }
  if (!/^\d*(\.\d*)?$/.test(s) || s === '.') return null;
  const v = Number(s === '' ? '0' : s);
  if (!Number.isFinite(v)) return null;
  return neg && v !== 0 ? -v : v;
}

function parseMoney(text) {
  const v = parseNum(text);
  if (v === null) return null;
  // toPrecision first, so that 1.005 × 100 rounds as the decimal text reads.
  return Math.round(Number((v * 100).toPrecision(15)));
}

/* ---------- Toasts ---------- */

function toast(msg, ok) {
  const good = ok === undefined ? true : !!ok;
  const el = document.createElement('div');
  el.className = good ? 'toast' : 'toast bad';
  el.textContent = String(msg === null || msg === undefined ? '' : msg);
  $('#toasts').appendChild(el);
  setTimeout(() => el.remove(), good ? 4000 : 7000);
}

function errorText(e) {
  if (typeof e === 'string') return e;
  if (e && typeof e.message === 'string') return e.message;
  return String(e);
}

function fail(e) {
  toast(errorText(e), false);
}

/* ---------- Typing kept across a redraw ---------- */

// An answer may come long after its call was sent (a slow disk, a long report holding the
// backend), and the cashier goes on typing meanwhile. A redraw for that answer must not wipe what
// was typed since: `markFields` notes what the fields of a box hold when the call is sent, and
// `keepTyped` runs the redraw and gives each field drawn again what was typed into it since, with
// its caret, and the focus where the cashier put it. The screen's own handlers hear of the kept
// text as of any typing, so the state behind the field follows. A redraw for a change made
// elsewhere passes the mark of the last drawing with no focus in it: the focus then stays too.
const FIELDS = 'input:not([type=file]):not([type=button]), textarea, select';

// A field is found again by its id, or by its data attributes (an editor's cell).
function fieldKey(f) {
  if (f.id) return '#' + f.id;
  const data = Object.entries(f.dataset).map(([k, v]) => `${k}=${v}`).sort().join('&');
  return data ? `${f.tagName}?${data}` : null;
}

const checkable = (f) => f.type === 'checkbox' || f.type === 'radio';
const fieldValue = (f) => (checkable(f) ? String(f.checked) : f.value);

function fieldsOf(box) {
  const at = new Map();
  if (box) {
    for (const f of box.querySelectorAll(FIELDS)) {
      const key = fieldKey(f);
      if (key) at.set(key, f);
    }
  }
  return at;
}

// Field `f`, or where it was drawn again since (an answer's redraw) the field of the same name in
// `box`; null when there is none.
const liveField = (f, key, box = document) => (f.isConnected ? f : (key && fieldsOf(box).get(key)) || null);

function markFields(box) {
  const at = new Map();
  for (const [key, f] of fieldsOf(box)) at.set(key, fieldValue(f));
  const a = document.activeElement;
  return { at, focus: box && a && box.contains(a) ? fieldKey(a) : null };
}

function caretOf(f) {
  try {
    return typeof f.selectionStart === 'number' ? [f.selectionStart, f.selectionEnd] : null;
  } catch (e) {
    return null;
  }
}

// Takes the text from `at` to `at + len` out of a field; the caret stays with the text around it.
function cutField(field, at, len) {
  const caret = caretOf(field);
  field.value = field.value.slice(0, at) + field.value.slice(at + len);
  if (caret && document.activeElement === field) {
    const move = (p) => (p <= at ? p : Math.max(at, p - len));
    field.setSelectionRange(move(caret[0]), move(caret[1]));
  }
}

function keepTyped(sel, mark, draw) {
  const typed = [];
  let focus = null;
  const a = document.activeElement;
  for (const [key, f] of fieldsOf($(sel))) {
    const value = fieldValue(f);
    if (f === a) focus = { key, caret: caretOf(f), moved: key !== mark.focus };
    if (mark.at.get(key) !== value) typed.push({ key, value });
  }
  draw();
  const now = fieldsOf($(sel));
  for (const { key, value } of typed) {
    const f = now.get(key);
    // A field drawn read-only (a note just posted) takes nothing back.
    if (!f || f.disabled || f.readOnly || fieldValue(f) === value) continue;
    if (checkable(f)) f.checked = value === 'true';
    else f.value = value;
    f.dispatchEvent(new Event(checkable(f) || f.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  }
  const f = focus && (focus.moved || typed.some((x) => x.key === focus.key)) ? now.get(focus.key) : null;
  if (!f) return;
  f.focus();
  if (focus.caret) {
    try {
      f.setSelectionRange(focus.caret[0], focus.caret[1]);
    } catch (e) {
      // A field without a caret (a select, an e-mail field in some engines).
    }
  }
}

/* ---------- One press, one action ---------- */

// A first save gives a new document its id and number. A Save, Post, Issue or Delete pressed
// before that answer came would act without them and store the document twice, or act on what
// the page held when pressed and be overwritten by the answer. So the presses that act on one
// document go through that document's turn: each runs once the press before it is answered, on
// the document as that answer left it, with every edit made since. Nothing is refused or greyed
// out meanwhile, and what needs no answer (typing, adding a line) never waits.
function inTurn() {
  let tail = Promise.resolve();
  let waiting = 0;
  const turn = (act) => {
    waiting++;
    const run = tail.then(() => act()).finally(() => { waiting--; });
    tail = run.catch(() => {});
    return run;
  };
  // Whether a press waits behind the one being answered: a dialog then stays open for it.
  turn.more = () => waiting > 1;
  // Settles once every press so far is answered: a list read after that shows what they stored.
  turn.idle = () => tail;
  return turn;
}

/* ---------- The one dialog ---------- */

const modal = document.getElementById('modal');
let modalOnClose = null;

// The dialog opens centred; its top is then pinned where it opened, so that a row appearing or
// going (a discount, the cash fields) moves no button above it under the pointer. Pinned after
// the opener's synchronous drawing, which usually fills the dialog right after this call.
function pinModal(dlg) {
  if (modal.firstElementChild !== dlg || !modalOpen()) return;
  modal.style.setProperty('--dlg-top', Math.max(0, Math.round(dlg.getBoundingClientRect().top)) + 'px');
  modal.classList.add('pinned');
}

function openModal(html, onClose) {
  modal.innerHTML = '<div class="dlg"></div>';
  modal.classList.remove('hidden');
  modalOnClose = onClose || null;
  fillModal(modal.firstElementChild, html);
}

// Draws `html` into the open dialog `dlg` as opening it does, centred again, but as the same
// dialog: an answer to a press made in it still finds it its own (`dialogNow`).
function fillModal(dlg, html) {
  modal.classList.remove('pinned');
  dlg.innerHTML = html;
  const first = $('[autofocus]', dlg);
  if (first) first.focus();
  queueMicrotask(() => pinModal(dlg));
}

// A dialog's refusal line, in a place kept while there is none: a refusal answered after the press
// moves no button below it.
const errSlot = (error, cls) =>
  `<div class="err-slot">${error ? `<div class="err${cls ? ' ' + cls : ''}">${esc(error)}</div>` : ''}</div>`;

function closeModal() {
  if (modal.classList.contains('hidden')) return;
  modal.classList.add('hidden');
  modal.classList.remove('pinned');
  modal.innerHTML = '';
  const cb = modalOnClose;
  modalOnClose = null;
  if (cb) cb();
  // At the till the caret goes back to the search field, however the dialog closed: the next
  // code is scanned there.
  if (S.view === 'pos' && !modalOpen() && $('#search')) $('#search').focus();
}

const modalOpen = () => !modal.classList.contains('hidden');

// The dialog open when a press is made in it: `mine()` says whether that very dialog is still
// open (every opening makes a new one). An answer closes or draws again only its own dialog: had
// it come before the next press, a dialog opened after that press would have opened after it.
function dialogNow() {
  const dlg = modalOpen() ? modal.firstElementChild : null;
  return () => dlg !== null && modalOpen() && modal.firstElementChild === dlg;
}

// Only a press on the backdrop itself closes; a drag that starts inside the dialog does not. The
// press moves no focus: at the till the caret goes back to the search field.
modal.addEventListener('mousedown', (e) => {
  if (e.target !== modal) return;
  e.preventDefault();
  closeModal();
});

// The rest of a double click belongs to the screen its first press was made on: the dialog open
// then, or none. A later press of the same multi-click (the system counts them in `detail`) that
// finds another dialog, or none, is dropped with its release and click: after a first press that
// closed its dialog (a save answered within the double-click time, "Pay", "Later") it would act
// on what lay under the button, an edit button or a tile that starts the next sale; after a first
// press that opened one, even one that opens only as that press is answered, it would act on the
// new dialog or, on its backdrop, close it again. A press made after the double-click time starts
// from 1 and acts, and presses repeated on one screen ("+" ten times) act each.
let firstPress = null;  // {dlg}: the dialog shown at the first press of the multi-click
let dropsPress = false; // the press under way is dropped, and so are its release and click

const dialogShown = () => (modalOpen() ? modal.firstElementChild : null);

function dropsOtherScreen(e) {
  if (e.type === 'mousedown') {
    if (e.detail <= 1 || !firstPress) {
      firstPress = { dlg: dialogShown() };
      dropsPress = false;
    } else {
      dropsPress = dialogShown() !== firstPress.dlg;
    }
  }
  if (!dropsPress || e.detail <= 1) return false;
  e.preventDefault();
  e.stopImmediatePropagation();
  return true;
}
for (const type of ['mousedown', 'mouseup', 'click', 'dblclick']) {
  document.addEventListener(type, dropsOtherScreen, true);
}

/* ---------- Page state ---------- */

const S = {
  view: 'pos',
  pos: null,
  tiles: [],
  search: '',
  cat: null,
  priceEdit: null,
  pay: null,
  sales: [],
  products: [],
  pfilter: '',
  customers: [],
  grnList: [],
  grn: null,
  settings: null,
  db: { table: null, filter: '', page: 0, tab: 'tables', sql: '', data: null, tables: [], result: null },
  connected: false,
  shop: '',
};

/* ---------- Views ---------- */

// view name -> { title, load }: `load` renders #main and may be async.
const VIEWS = {};

function defineView(name, title, load) {
  VIEWS[name] = { title, load };
}

// What a screen offers the shell beyond its view; each screen sets its own member.
const HOOKS = {
  openConnect: null,   // the connect dialog
  openPayment: null,   // the payment dialog (F12, "open-payment")
  renderPayment: null, // the open payment dialog, after a change of the cart
  drawPos: null,       // what shows a point-of-sale state just taken: side bar, cart, payment dialog
  posTaken: null,      // (old, new) as a newer point-of-sale state is taken, before it is drawn
  afterStart: null,    // the update check and, failing that, the welcome banner
};

function placeholderView(title, note) {
  main.innerHTML = `<div class="page"><div class="page-head"><h1>${esc(t(title))}</h1></div>`
    + `<div class="placeholder">${esc(note || 'This screen is not part of this version yet.')}</div></div>`;
}

function placeholder(title) {
  return () => placeholderView(title);
}

// Set once a view is opened: one chosen in the side bar while start-up runs is kept.
let viewChosen = false;
// Each opening of a view is a visit. An answer to a press made on one visit draws nothing on a
// later one: `visitNow()` at the press, and the answer asks the function it gave.
let visits = 0;
function visitNow() {
  const at = visits;
  return () => visits === at;
}

async function go(view) {
  if (view === 'connect') {
    if (HOOKS.openConnect) HOOKS.openConnect();
    return;
  }
  viewChosen = true;
  visits++;
  S.view = view;
  renderSide();
  try {
    const v = VIEWS[view];
    if (v) await v.load();
    else main.innerHTML = '';
  } catch (e) {
    fail(e);
  }
}

/* ---------- Side bar ---------- */

const NAV_UPPER = [
  ['pos', '🛒', 'Point of sale  (F2 search · F12 pay)'],
  ['invoices', '📄', 'Invoices'],
  ['sales', '🗒', 'Sales history'],
  ['reports', '📊', 'Reports'],
  '-',
  ['goods', '📥', 'Goods received'],
  ['writeoff', '📤', 'Goods write-off'],
  '-',
  ['products', '📦', 'Products'],
  ['customers', '👥', 'Customers'],
];
const NAV_LOWER = [
  ['connect', '📱', 'Connect mobile work screen / customer display (QR)'],
  ['settings', '⚙', 'Settings'],
];

function navButton(entry) {
  if (entry === '-') return '<div class="nav-sep"></div>';
  const [view, emoji, tip] = entry;
  const on = S.view === view || (view === 'settings' && S.view === 'db');
  return `<button class="nav${on ? ' on' : ''}" data-act="nav" data-view="${view}" title="${esc(t(tip))}">${emoji}</button>`;
}

function renderSide() {
  const seller = S.pos && S.pos.seller;
  const avatar = seller
    ? `<button class="avatar" data-act="seller-dlg" title="${esc(t('Seller: {0}', seller.name))}">${esc(seller.initials)}</button>`
    : `<button class="avatar none" data-act="seller-dlg" title="${esc(t('Select seller'))}">👤</button>`;
  $('#side').innerHTML =
    `<div class="logo" data-act="nav" data-view="pos" title="Kestrova"><img src="logo.png" alt="Kestrova">`
    + `<span class="dot${S.connected ? ' on' : ''}"></span></div>`
    + NAV_UPPER.map(navButton).join('')
    + `<div class="bottom">${NAV_LOWER.map(navButton).join('')}${avatar}</div>`;
}

/* ---------- Theme ---------- */

const DARK_QUERY = window.matchMedia('(prefers-color-scheme: dark)');

function applyTheme(theme) {
  THEME = theme || 'light';
  const dark = THEME === 'dark' || (THEME === 'system' && DARK_QUERY.matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

DARK_QUERY.addEventListener('change', () => { if (THEME === 'system') applyTheme(THEME); });

/* ---------- Start-up values ---------- */

async function bootI18n() {
  // The first one takes the answer to the call index.html sent as the page began to load.
  const early = window.earlyBoot;
  window.earlyBoot = null;
  const b = await (early || invoke('boot'));
  I18N = b.translations || {};
  LANG = b.lang;
  LANGS = b.languages;
  SEP = { th: b.thousands, dec: b.decimal };
  CUR = b.currency;
  S.shop = b.shop_name;
  document.documentElement.lang = LANG;
  applyTheme(b.theme);
}

/* ---------- Click actions ---------- */

const num = (el, name) => Number(el.getAttribute('data-' + name));

const ACTIONS = {
  nav: (el) => {
    closeModal();
    return go(el.dataset.view);
  },
  'modal-close': () => closeModal(),
  copy: async (el) => {
    // The check mark is shown only once the text really is on the clipboard.
    await navigator.clipboard.writeText(el.dataset.text || '');
    toast(t('📋 Copy link') + ' ✔');
  },
  folder: (el) => invoke('open_folder', { which: el.dataset.which || '' }).catch(fail),
};

const actionOf = (node) => (node && node.closest ? node.closest('[data-act]') : null);

// An action with its data, as a press names it: a button drawn again for an answer is the same.
function actionKey(el) {
  return el ? Object.entries(el.dataset).map(([k, v]) => `${k}=${v}`).sort().join('&') : null;
}

// Runs the action of `el`; false when it has none (or is disabled), the default then kept.
function runAction(el, e) {
  if (!el || el.matches(':disabled')) return false;
  const fn = ACTIONS[el.dataset.act];
  if (!fn) return false;
  if (el.tagName !== 'INPUT') e.preventDefault();
  try {
    Promise.resolve(fn(el, e)).catch(fail);
  } catch (err) {
    fail(err);
  }
  return true;
}

// A press of the mouse acts on the action it went down on. An answer drawn while the button is
// held replaces the button under the pointer: the browser then gives the click to no button, and
// the press would be lost. So a release on a button showing the action and data pressed acts
// there, once, and the click that follows it is dropped; a release on another action never acts.
// Clicks without a press (the keyboard's) act as they come.
let pressed = null;   // the action the primary button went down on: {el, key}
let released = null;  // the release just handled, for the click that follows it in the same task

document.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  const el = actionOf(e.target);
  pressed = { el, key: actionKey(el) };
}, true);

document.addEventListener('mouseup', (e) => {
  if (e.button !== 0 || !pressed) return;
  const press = pressed;
  pressed = null;
  const el = actionOf(e.target);
  const release = { key: press.key, acted: false };
  released = release;
  setTimeout(() => { if (released === release) released = null; }, 0);
  // A check box is left to its click, which toggles it before the action reads it.
  if (el && el !== press.el && el.tagName !== 'INPUT' && press.key !== null && actionKey(el) === press.key) {
    release.acted = runAction(el, e);
  }
}, true);

document.addEventListener('click', (e) => {
  const release = released;
  released = null;
  const el = actionOf(e.target);
  if (release && e.detail > 0) {
    if (release.acted) {
      e.preventDefault();
      return;
    }
    if (actionKey(el) !== release.key) return;
  }
  runAction(el, e);
});

/* ---------- Presses on a field's cell ---------- */

// An editable cell shows its field: a press on its edge, beside or below the field, puts the caret
// in the field (at its end), so that what is typed next is not lost.
document.addEventListener('mousedown', (e) => {
  if (e.button !== 0 || e.defaultPrevented || !e.target.closest) return;
  const cell = e.target.closest('td');
  if (!cell || e.target.closest('input, textarea, select, button, a, label, [data-act]')) return;
  const fields = cell.querySelectorAll('input, textarea');
  if (fields.length !== 1 || !textField(fields[0])) return;
  const f = fields[0];
  e.preventDefault();
  f.focus();
  try {
    f.setSelectionRange(f.value.length, f.value.length);
  } catch (err) {
    // A field without a caret.
  }
});

// A file dropped on the window must never replace the page.
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => e.preventDefault());

/* ---------- Keyboard ---------- */

document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && modalOpen()) {
    closeModal();
    return;
  }
  if (S.view !== 'pos' || modalOpen()) return;
  if (e.key === 'F2') {
    e.preventDefault();
    const search = $('#search');
    if (search) search.focus();
  } else if (e.key === 'F12') {
    e.preventDefault();
    if (HOOKS.openPayment) HOOKS.openPayment();
  }
});

/* ---------- Backend events ---------- */

// The point-of-sale state shown is the newest one the backend answered. Every state carries the
// number of the "pos-changed" event that announces it (`seq`), so an answer overtaken by a later
// one is dropped, and an event whose change is already shown needs no new reading.
function takePos(v) {
  if (!v) return false;
  if (S.pos && typeof S.pos.seq === 'number' && typeof v.seq === 'number' && v.seq < S.pos.seq) return false;
  const old = S.pos;
  S.pos = v;
  if (HOOKS.posTaken) HOOKS.posTaken(old, v);
  return true;
}

// Takes a state answered by the backend and draws it wherever it shows. A state older than the
// one shown (an answer overtaken by a later one) is dropped: false.
function showPosState(v) {
  if (!takePos(v)) return false;
  if (HOOKS.drawPos) HOOKS.drawPos();
  else renderSide();
  return true;
}

// The page's own calls under way that will show a new state (cart commands, scans, price and
// discount changes). An event that arrives meanwhile waits for them: the change it announces
// is most often theirs, drawn from their answers.
const posCalls = new Set();

function trackPos(promise) {
  posCalls.add(promise);
  const done = () => posCalls.delete(promise);
  promise.then(done, done);
  return promise;
}

let refreshWanted = 0;
let refreshing = false;

async function refreshAfterChange(payload) {
  // An event without a number is always read again.
  const seq = payload && typeof payload.seq === 'number' ? payload.seq : Infinity;
  refreshWanted = Math.max(refreshWanted, seq);
  if (refreshing) return;
  refreshing = true;
  try {
    for (;;) {
      const want = refreshWanted;
      if (posCalls.size) await Promise.allSettled([...posCalls]);
      if (!S.pos || !(S.pos.seq >= want)) {
        // A change made elsewhere (a phone, a worker, the heartbeat): read the state again.
        if (S.view === 'pos' && !S.pay) {
          await loadPos();
        } else {
          showPosState(await invoke('pos_state'));
        }
      }
      if (refreshWanted <= want) break;
    }
  } catch (e) {
    // The next change refreshes again.
  } finally {
    refreshing = false;
  }
}

const EVENTS = [
  ['toast', (e) => { const p = e.payload || {}; toast(p.msg, p.ok !== false); }],
  ['pos-changed', (e) => refreshAfterChange(e && e.payload)],
  ['sales-changed', async () => {
    // Stock may have moved: the till's tiles are read again.
    if (S.view === 'pos' && typeof refreshTiles === 'function') refreshTiles().catch(() => {});
    if (S.view !== 'sales') return;
    try { await VIEWS.sales.load(); } catch (e) { /* ignored */ }
  }],
  ['open-payment', async () => {
    if (S.view !== 'pos') await go('pos');
    try { showPosState(await invoke('pos_state')); } catch (e) { fail(e); return; }
    closeModal();
    if (HOOKS.openPayment) HOOKS.openPayment();
  }],
];

