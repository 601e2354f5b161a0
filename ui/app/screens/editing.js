// What the editors (goods received, write-off, invoice, settings, the dialogs) share when their
// own calls are answered late, the user typing on meanwhile: which fields were typed into since a
// call was sent, the model an answer leaves behind, the add-item field after an added line, and
// the records a dialog saved while its list is read again.

/* ---------- Fields typed into since a call was sent ---------- */

// `keepTyped` takes a field as typed into when its text differs from the mark. An editor also
// writes into fields itself: the goods table rewrites the figures that follow from the cell being
// typed in, the invoice fills the buyer's address. Given back over an answer, such a figure would
// be applied as if typed. So a mark also notes the fields that heard an `input` or `change` since:
// only those give their text back.
const typingMarks = new Set();

for (const type of ['input', 'change']) {
  document.addEventListener(type, (e) => {
    if (!typingMarks.size || !(e.target instanceof Element)) return;
    const key = fieldKey(e.target);
    if (key) for (const m of typingMarks) m.typedIn.add(key);
  }, true);
}

// Call right before sending; `forgetTyping` once the answer is handled, drawn or not.
function markTyping(box) {
  const mark = { ...markFields(box), typedIn: new Set() };
  typingMarks.add(mark);
  return mark;
}

function forgetTyping(mark) {
  typingMarks.delete(mark);
}

// `keepTyped` for the fields typed into since `mark`: any other field is taken as it shows now,
// so the redraw's text stands there.
function keepTypedIn(sel, mark, draw) {
  forgetTyping(mark);
  const at = new Map(mark.at);
  for (const [key, f] of fieldsOf($(sel))) {
    if (!mark.typedIn.has(key)) at.set(key, fieldValue(f));
  }
  keepTyped(sel, { at, focus: mark.focus }, draw);
}

/* ---------- The model an answer leaves ---------- */

const sameValue = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Takes `answer` into `now`, the page's record, in place, except where the user changed `now`
// since `sent` (a copy made when the call was sent): there the user's value stays. Members the
// answer does not have (the page's own, such as a remembered purchase price) stay too.
function keepEdits(sent, now, answer, skip) {
  for (const [k, a] of Object.entries(answer)) {
    if (k === skip) continue;
    const was = sent ? sent[k] : undefined;
    if (isRecord(a) && isRecord(now[k]) && isRecord(was)) keepEdits(was, now[k], a);
    else if (sameValue(now[k], was)) now[k] = a;
  }
  return now;
}

// A document as sent to be saved: a copy, and its lines as the objects the page edits, so that
// each line of the answer is matched with its line even after lines were removed or added.
function docSent(doc) {
  return { copy: JSON.parse(JSON.stringify(doc)), lines: doc.lines.slice() };
}

// The document once the save answered `answer`: what the save gave back (ids, numbers, names),
// with what the user changed since the send kept, lines removed since left out and lines added
// since kept. The lines stay the objects the page edits, so that a save sent before this answer
// came finds its lines too. An answer whose lines do not match those sent is taken as it is.
function docAnswered(sent, current, answer) {
  if (!Array.isArray(answer.lines) || answer.lines.length !== sent.lines.length) return answer;
  const doc = keepEdits(sent.copy, JSON.parse(JSON.stringify({ ...current, lines: [] })), answer, 'lines');
  sent.lines.forEach((line, k) => keepEdits(sent.copy.lines[k], line, answer.lines[k]));
  doc.lines = current.lines;
  return doc;
}

/* ---------- The add-item field ---------- */

// The add-item field once the line asked for with `asked` is in: that text leaves the field,
// what was typed before or after it since stays, with the caret. A text typed over it stays
// whole. Returns the field's text.
function queryAfterAdd(field, asked) {
  if (!field) return '';
  const text = field.value;
  if (text === asked) return '';
  let at = -1;
  if (asked !== '' && text.startsWith(asked)) at = 0;
  else if (asked !== '' && text.endsWith(asked)) at = text.length - asked.length;
  if (at < 0) return text;
  cutField(field, at, asked.length);
  return field.value;
}

/* ---------- Records saved while their list is read again ---------- */

// A dialog saved closes and its list is read again. A dialog opened from the list before that
// answer came (or from a list read before the save) must show what was saved, never the older
// row, or its next save would store the older values again. `note` keeps a saved record with the
// number of its save's call; `shown` gives a row of a list as a dialog opens it: with the record
// saved after that list was read.
function savedRecords() {
  const saved = new Map();
  return {
    note: (id, values, call) => saved.set(id, { values, call }),
    shown: (row, list) => {
      const s = row ? saved.get(row.id) : null;
      return s && !(list && list.callNo > s.call) ? { ...row, ...s.values } : row;
    },
  };
}

/* ---------- Places that answers fill ---------- */

// An editor's question and refusal line, and its item suggestions, are filled and emptied by
// answers. Each sits in a place that keeps the tallest height it has had since the editor was
// opened (`ed.places`): an answer that empties it, or fills it with less, moves nothing below it.
// The place of a refusal line is kept from the start (the editors' style sheets).
function placeAttrs(ed, name) {
  const h = ed.places && ed.places[name];
  return ` data-place="${name}"${h ? ` style="min-height:${h}px"` : ''}`;
}

function holdPlaces(ed) {
  if (!ed) return;
  ed.places = ed.places || {};
  for (const el of $$('[data-place]', main)) {
    const h = el.offsetHeight;
    if (h > (ed.places[el.dataset.place] || 0)) {
      ed.places[el.dataset.place] = h;
      el.style.minHeight = h + 'px';
    }
  }
}

/* ---------- An editor's save, post and delete ---------- */

// The editor's question before a post or a delete (null for none). Each question asked is a new
// one: the end of a save closes the question open when the save was pressed, never one asked
// after it, which stays to be confirmed in the editor's turn.
function askEditor(ed, question) {
  ed.confirm = question;
  ed.asked = (ed.asked || 0) + 1;
}

// The goods received note's and the write-off's save or post (`cmd`), in the editor's turn: a
// saved draft keeps what was typed since it was sent, a posted document is taken as posted;
// `posted` runs after a post. `open()` says whether the editor still shows `ed`.
function saveDocument(ed, cmd, post, { open, render, posted }) {
  const asked = ed.confirm ? ed.asked : null;
  return ed.turn(async () => {
    const mark = markTyping(main);
    const sent = docSent(ed.doc);
    try {
      const doc = await invoke(cmd, { doc: ed.doc });
      ed.doc = post ? doc : docAnswered(sent, ed.doc, doc);
      ed.error = '';
      if (post && posted) await posted();
    } catch (e) {
      ed.error = errorText(e);
    }
    // A posted document asks nothing more.
    if (ed.confirm && (ed.asked === asked || ed.doc.header.status === 'posted')) ed.confirm = null;
    if (open()) keepTypedIn('#main', mark, render);
    forgetTyping(mark);
  });
}

// Deletes the editor's saved draft in its turn, after any save pressed before; `toList` runs
// when the editor still shows it.
function deleteDraft(ed, cmd, open, toList) {
  return ed.turn(async () => {
    try {
      await invoke(cmd, { id: ed.doc.header.id });
    } catch (e) {
      fail(e);
      return;
    }
    if (open()) await toList();
  });
}

/* ---------- A dialog's record ---------- */

// Saves a dialog's record (`send()` sends it) unless the press before stored it as it is: the
// dialog takes the id the save gave, and `saved` keeps the record, as `shownAs` gives it, for
// dialogs opened before the list is read again. False when the save was refused:
// `refused(error, mark)` has then drawn the dialog again.
async function storeOnce(edit, record, send, saved, refused, shownAs = (r) => r) {
  if (edit.stored && sameValue(record, edit.stored)) return true;
  const mark = markTyping(modal);
  const sending = send();
  try {
    edit.id = Number(await sending) || edit.id;
  } catch (e) {
    await refused(errorText(e), mark);
    return false;
  } finally {
    forgetTyping(mark);
  }
  edit.stored = { ...record, id: edit.id };
  saved.note(edit.id, shownAs(edit.stored), sending.callNo);
  return true;
}

/* ---------- Scanned codes as lines ---------- */

// Marks an add of a line under way (a suggestion pressed, Enter in the add-item field) until the
// function it returns is called: `ed.adding` holds a promise that settles then.
function startAdding(ed) {
  let done;
  ed.adding = new Promise((r) => { done = r; });
  return () => {
    ed.adding = null;
    done();
  };
}

// Codes scanned into the editor `shown()` gives (null while none is shown that takes them)
// become its lines: `add(ed, code)` adds the first product found, as its add-item field does, that
// field keeping its own text. Each runs once the codes scanned before it are added and an add under
// way has ended, so that none is lost to another. `keep` is the editor's, as `scanTaker` has it.
function scanLines(shown, add, keep) {
  scanTaker({
    here: () => !modalOpen() && !!shown(),
    keep,
    item: (code) => {
      const ed = shown();
      if (!ed.scans) ed.scans = inTurn();
      ed.scans(async () => {
        while (ed.adding) await ed.adding;
        if (shown() === ed) await add(ed, code);
      }).catch(fail);
    },
  });
}
