// The keys rule: keys and presses land where they were aimed, and a scanner's code is an item,
// never a press or an answer. Joined right after shell.js, whose fields and dialog it reads.

/* ---------- Keys land where they were aimed ---------- */

// Keys and presses carry the time they were made (`timeStamp`: the X server's time in the
// window), not the time the page got them. The window's engine takes keys about one a frame and
// lets a press overtake the keys still queued: the last digits of a scanned code and its Enter
// would go to the field just pressed. So a key made before a press goes to the field that had the
// focus when that press came; a key made after it goes where the focus is now.
let pressesAhead = [];  // presses that keys made before them may still follow: {at, focus, key}

// Where the key was aimed: keys come in the order made, so a press made before this key is
// overtaken by no key after it either. A key made in the same millisecond as a press (the window's
// clock counts whole ones) was made before it: a press can overtake keys queued before it, a key
// cannot overtake a press.
function aimedAt(e) {
  while (pressesAhead.length && !(pressesAhead[0].at >= e.timeStamp)) pressesAhead.shift();
  const press = pressesAhead[0];
  if (!press) return document.activeElement || document.body;
  return liveField(press.focus, press.key) || document.body;
}

const textField = (f) => f.matches && f.matches('input:not([type=checkbox]):not([type=radio]):not([type=file])'
  + ':not([type=button]), textarea') && !f.disabled && !f.readOnly;

// Types one key into field `f`, which has not the focus, as the engine would: its handlers first,
// then the text at its caret.
function deliverKey(f, e) {
  const k = new KeyboardEvent('keydown', {
    key: e.key, code: e.code, location: e.location, repeat: e.repeat,
    shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey, metaKey: e.metaKey,
    bubbles: true, cancelable: true,
  });
  if (!f.dispatchEvent(k) || !textField(f) || e.ctrlKey || e.altKey || e.metaKey) return;
  let inputType = null;
  let data = null;
  if (e.key.length === 1) [inputType, data] = ['insertText', e.key];
  else if (e.key === 'Enter' && f.tagName === 'TEXTAREA') [inputType, data] = ['insertLineBreak', '\n'];
  else if (e.key === 'Backspace') inputType = 'deleteContentBackward';
  else if (e.key === 'Delete') inputType = 'deleteContentForward';
  if (!inputType) return;
  const value = f.value;
  let [from, to] = caretOf(f) || [value.length, value.length];
  if (from === to && inputType === 'deleteContentBackward') from = Math.max(0, from - 1);
  if (from === to && inputType === 'deleteContentForward') to = Math.min(value.length, to + 1);
  if (!f.dispatchEvent(new InputEvent('beforeinput', { inputType, data, bubbles: true, cancelable: true }))) return;
  f.value = value.slice(0, from) + (data || '') + value.slice(to);
  const at = from + (data || '').length;
  try {
    f.setSelectionRange(at, at);
  } catch (err) {
    // A field without a caret (an e-mail field) takes the text at its end.
  }
  f.dispatchEvent(new InputEvent('input', { inputType, data, bubbles: true }));
}

// A scanner types a code as keys made 1 to 10 ms apart, then Enter; a person's keys are 50 ms or
// more apart. Told apart by the times the keys were made, never by when they came: the window
// gets them a frame apart, or slower on a busy machine. A scanner presses Shift for a capital.
// A code ends at its Enter or any other key after it, at a key after a pause (a scanner that
// sends no Enter), or at a press made while its keys are on the screen (a press may overtake the
// last of them, which then still come as part of it). A code taken (`offerScan`) takes that key
// with it, and that press where its keys were on the screen; a code whose keys went to no field
// takes only a key made at its pace, so a person's Enter after a pause still presses.
const SCAN_GAP = 35;  // ms, the most between two keys of one code
const SCAN_MIN = 4;   // characters, the fewest of a code
// The keys since the last pause: {code, last, field, before: field → what it held (`heldBy`),
// taken: taken since its last character, shown: its keys were on the screen, due: its item waits
// for its end, to: the screen that took it}.
let burst = null;

/* ---------- A scanner's code is an item ---------- */

// A code is an item wherever it is scanned. A field made for codes or text (the till's search,
// the add-item fields, a product's code, filters, names, notes, addresses) keeps what is scanned
// into it, and its own Enter does what it does. A field that holds a figure (`inputmode` decimal
// or numeric, a number or a date) gets back what it held before the code's first key, and the
// screen takes the code as an item; one that takes no items says that a code was scanned. Where
// no text field had the keys (the body, a button that kept the caret after a press, a dialog's
// button given it, a list), a screen that takes items takes it too; anywhere else, a question
// open among them, the code is named and its Enter presses nothing: the screen or its dialog stays
// as it was. Each screen that takes items adds itself with `scanTaker`:
//   here(field): whether it is shown, and a code whose keys went to `field` is its own
//   all: it takes codes typed into any of its fields, text fields too (the payment dialog)
//   keep(field): as a code's first key goes into `field`, what gives back the state the screen
//     keeps of that field, or null: then the field's own events tell the screen of its old text
//   item(code): the code, once it has ended
const SCAN_TAKERS = [];
const scanTaker = (taker) => SCAN_TAKERS.push(taker);
const takerFor = (field) => SCAN_TAKERS.find((s) => s.here(field)) || null;

const figureField = (f) => textField(f)
  && (/^(decimal|numeric)$/.test(f.getAttribute('inputmode') || '') || f.type === 'number' || f.type === 'date');

// What field `f` held as a code's first key went into it; null for what holds no text.
function heldBy(f) {
  if (!textField(f) && f.tagName !== 'SELECT') return null;
  const to = takerFor(f);
  return { key: fieldKey(f), value: f.value, caret: caretOf(f), keep: to && to.keep ? to.keep(f) : null };
}

// The fields the keys of `b` went into get back what they held before its first key, with their
// caret. A screen that keeps its own state of a field takes that back itself; else the field's
// events tell it, as typing would.
function giveBack(b) {
  const keeps = [];
  for (const [el, was] of b.before) {
    if (!was) continue;
    const f = liveField(el, was.key);
    if (was.keep) keeps.push(was.keep);
    if (!f) continue;
    const changed = f.value !== was.value;
    if (changed) f.value = was.value;
    if (was.caret && document.activeElement === f) f.setSelectionRange(was.caret[0], was.caret[1]);
    if (!changed || was.keep) continue;
    f.dispatchEvent(new Event('input', { bubbles: true }));
    if (f.tagName === 'SELECT' || f.type === 'date') f.dispatchEvent(new Event('change', { bubbles: true }));
  }
  // The state from before the first key is the one that stays.
  for (const keep of keeps.reverse()) keep();
}

function scanItem(to, code, figure) {
  if (to) to.item(code);
  else if (figure) toast(t('Scanned code {0}: not taken as a figure', code), false);
  else toast(t('Scanned code {0}: not taken here', code), false);
}

// Offers `b`, whose last key went to `field`, as a code; true when it was taken, and with it the
// key or press that ended it. `early`: at a press that may have overtaken the rest of its keys
// (`overtakes`), even before it is a code's length. The fields are given back then; the item
// waits for the code's end, which its keys still to come bring.
function offerScan(b, field, early) {
  if (!b || (b.code.length < SCAN_MIN && !early)) return false;
  if (b.taken) {
    // A later press goes with it as the first did; its end, come without a key of its own,
    // brings its item.
    if (early || !b.due) return early;
    b.due = false;
    scanItem(b.to, b.code);
    return true;
  }
  let to = takerFor(field);
  // A field drawn again under the code (a report read again as its date changed) may drop the
  // caret: the keys that went nowhere after it are the code of the field the first ones went into.
  if (!to && !textField(field)) {
    const typed = [...b.before].filter(([, was]) => was).pop();
    if (typed) field = liveField(typed[0], typed[1].key) || typed[0];
    to = takerFor(field);
  }
  const all = !!(to && to.all);
  const figure = figureField(field);
  if (!all && textField(field) && !figure) return false;
  // Keys that went nowhere leave a press made as they come to act on what it was made on.
  const shown = all || figure;
  if (early && !shown) return false;
  giveBack(b);
  Object.assign(b, { taken: true, shown, to, due: early && !all });
  if (!b.due) scanItem(to, b.code, figure);
  return true;
}

// A scanner's code that the key being handled ends, left in the field made for codes or text that
// its keys went into (`scannedInto`); null once that key is handled.
let codeEnded = null;

// The code a scanner typed into text field `f` that the key being handled ends (its Enter), when
// all its keys went into `f` and its text ends with it; null for a person's keys. A field made for
// codes sends that code on its own, whatever stands before it: a code that found nothing, the tail
// of one, a person's text. So one code that finds nothing never holds up the next.
function scannedInto(f) {
  const b = codeEnded;
  if (!b || !f.value.endsWith(b.code)) return null;
  for (const [el, was] of b.before) if (el !== f && !(was && was.key !== null && was.key === fieldKey(f))) return null;
  return b.code;
}

// Notes key `e`, aimed at `field`; true when it ended a code and was taken with it.
function noteKey(e, field) {
  codeEnded = null;
  const at = e.timeStamp;
  const going = burst !== null && at - burst.last < SCAN_GAP;
  if (e.key === 'Shift') {
    if (going) burst.last = at;
    return false;
  }
  if (e.key.length === 1 && !e.ctrlKey && !e.altKey && !e.metaKey && !e.repeat) {
    if (!going) {
      offerScan(burst, burst && burst.field);
      burst = { code: '', before: new Map() };
    }
    if (!burst.before.has(field)) burst.before.set(field, heldBy(field));
    // When each key came, and the one before it was made and came (`came`, page time).
    Object.assign(burst, {
      code: burst.code + e.key, prevAt: burst.last, last: at, prevCame: burst.came, came: performance.now(),
      field, taken: false,
    });
    return false;
  }
  const b = burst;
  burst = null;
  // A key made at the code's pace is its end (its Enter), taken with it even when a press that
  // overtook it already took the code. The code is its keys' field's, wherever this key went.
  const took = offerScan(b, b && b.field);
  if (going && !took && b.code.length >= SCAN_MIN) {
    codeEnded = b;
    setTimeout(() => { if (codeEnded === b) codeEnded = null; }, 0);
  }
  // A code that went to no field is named whatever key ends it, but takes only its own end: a
  // person's Enter after a pause presses the button that has the caret.
  return (took && (going || b.shown || !!b.to)) || (going && b.taken);
}

let pressTaken = false;  // a press taken as the end of a code: its release and click go with it

// Whether press `e` may have overtaken keys still queued of `b`, two keys or more made at a
// scanner's pace. Made less than a code's gap after its last key: no hand goes from the keys to
// the mouse that fast. Or come while its keys were coming slower than they were made (the engine
// behind on them) and sooner after the last of them than two of those steps: a person's keys reach
// the page as they are made, and a person's press comes long after.
function overtakes(b, e) {
  if (b.code.length < 2) return false;
  if (e.timeStamp - b.last < SCAN_GAP) return true;
  const step = b.came - b.prevCame;
  return step > b.last - b.prevAt && performance.now() - b.came < 2 * step;
}

window.addEventListener('mousedown', (e) => {
  if (!e.isTrusted) return;
  const b = burst;
  pressTaken = b !== null && offerScan(b, b.field, overtakes(b, e)) && b.shown;
  if (pressTaken) {
    e.preventDefault();
    e.stopImmediatePropagation();
    return;
  }
  const f = document.activeElement || document.body;
  pressesAhead.push({ at: e.timeStamp, focus: f, key: f === document.body ? null : fieldKey(f) });
  if (pressesAhead.length > 16) pressesAhead.shift();
}, true);

for (const type of ['mouseup', 'click']) {
  window.addEventListener(type, (e) => {
    if (!pressTaken || !e.isTrusted) return;
    if (type === 'click') pressTaken = false;
    e.preventDefault();
    e.stopImmediatePropagation();
  }, true);
}

window.addEventListener('keydown', (e) => {
  if (!e.isTrusted) return;
  const aimed = aimedAt(e);
  const taken = noteKey(e, aimed);
  if (!taken && aimed === (document.activeElement || document.body)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (!taken) deliverKey(aimed, e);
}, true);
