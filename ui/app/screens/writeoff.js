// Goods write-off screen: the list of write-offs and the editor of one write-off.

Object.assign(S, {
  woReasons: [],  // fetched once per page load, labels included
  woList: [],
  wo: null,       // the open write-off, or null while the list is shown
});

// Search replies that arrive after a newer search, an added line or another write-off are stale.
let woSearchTimer = null;
let woSearchSeq = 0;

const woIsDraft = (wo) => wo.doc.header.status !== 'posted';

async function woReasonsOnce() {
  if (!S.woReasons.length) S.woReasons = await invoke('wo_reasons');
  return S.woReasons;
}

function woReasonLabel(key) {
  const r = S.woReasons.find((x) => x.key === key);
  return r ? r.label : key;
}

const woStatusTag = (status) => (status === 'posted'
  ? `<span class="tag green">${esc(t('Posted'))}</span>`
  : `<span class="tag amber">${esc(t('Draft'))}</span>`);

/* ---------- The list ---------- */

async function loadWriteoffs() {
  const [, rows] = await Promise.all([woReasonsOnce(), invoke('wo_list')]);
  S.woList = rows;
  // A reply that arrives after the user moved on must not draw over another screen or the editor.
  if (S.view !== 'writeoff' || S.wo) return;
  renderWriteoffList();
}

function renderWriteoffList() {
  const heads = ['Number', 'Date', 'Reason', 'Note'].map((h) => `<th>${esc(t(h))}</th>`).join('')
    + ['Items', 'Quantity', 'Value'].map((h) => `<th class="num">${esc(t(h))}</th>`).join('')
    + `<th>${esc(t('Status'))}</th><th></th>`;
  const open = esc(t('Open'));
  const body = S.woList.length
    ? S.woList.map((w) => `<tr data-id="${esc(w.id)}"><td><b>${esc(w.number)}</b></td><td>${esc(w.date)}</td>`
      + `<td>${esc(woReasonLabel(w.reason))}</td><td class="wo-note">${esc(w.note)}</td>`
      + `<td class="num">${esc(w.items)}</td><td class="num">${esc(w.total_qty)}</td>`
      + `<td class="num">${esc(money(w.total_value))}</td><td>${woStatusTag(w.status)}</td>`
      + `<td class="actions"><button class="btn sm" data-act="wo-open" data-id="${esc(w.id)}">${open}</button></td></tr>`)
      .join('')
    : `<tr><td colspan="9" class="muted wo-none">${esc(t('No write-offs yet'))}</td></tr>`;
  main.innerHTML = `<div class="page writeoff">
  <div class="page-head"><h1>${esc(t('Goods write-off'))}</h1><div class="tools">
    <button class="btn" data-act="folder" data-which="writeoff">📂</button>
    <button class="btn primary" data-act="wo-new">${esc(t('➕ New write-off'))}</button>
  </div></div>
  <div class="space"></div>
  <table class="tbl wo-list"><thead><tr>${heads}</tr></thead><tbody>${body}</tbody></table>
</div>`;
}

// The list is read once the presses of the editor left are answered, so that it shows what they
// stored.
async function showWriteoffs() {
  const left = S.wo;
  S.wo = null;
  if (left) await left.turn.idle();
  await loadWriteoffs();
}

/* ---------- Opening ---------- */

function woStockMap(products) {
  return new Map(products.map((p) => [p.id, p.stock]));
}

// Opens the write-off `asked` gives, on the visit of the list it was asked on: a view chosen
// since, this list again included, is where the user went after the editor would have opened.
// A failing call leaves the list as it is and reaches the caller.
async function openWo(asked) {
  const here = visitNow();
  const doc = await asked;
  const [, products] = await Promise.all([woReasonsOnce(), invoke('products_admin', { filter: '' })]);
  if (!here()) return;
  woSearchSeq += 1;
  S.wo = {
    doc, query: '', sugg: [], confirm: null, error: '', adding: null, stock: woStockMap(products),
    turn: inTurn(),  // save, post and delete, one after another
  };
  renderWo();
}

/* ---------- The editor ---------- */

function woTotals(lines) {
  let q = 0;
  let v = 0;
  for (const l of lines) {
    q += l.qty;
    v += l.qty * l.unit_cost;
  }
  return { q, v };
}

function woTotalsHtml(wo) {
  const { q, v } = woTotals(wo.doc.lines);
  return `<b>${esc(t('TOTAL:'))}</b> <span class="muted">${esc(t('Quantity'))}</span> <b>${esc(q)}</b> `
    + `<span class="muted">${esc(t('Value'))}</span> <b>${esc(money(v))}</b>`;
}

// The figures of a line in boxes of fixed width (characters): a stock that comes with an answer,
// or a value that gains a digit as a quantity is typed, moves no field or button of the table.
const WO_ROOM = { stock: 6, qty: 6, cost: 10, value: 11 };

function woRow(wo, l, i, draft) {
  const has = wo.stock.has(l.product_id);
  const stock = has ? wo.stock.get(l.product_id) : '';
  const short = draft && has && stock < l.qty;
  const qty = draft
    ? `<input class="inp wo-qty" data-i="${i}" value="${esc(l.qty)}" inputmode="numeric">`
    : fitBox(l.qty, WO_ROOM.qty);
  const del = draft
    ? `<button class="btn sm" data-act="wo-del-line" data-i="${i}" title="${esc(t('Delete'))}">🗑</button>`
    : '';
  return `<tr><td>${i + 1}.</td><td class="mono">${esc(l.code)}</td><td>${esc(l.name)}</td><td>${esc(l.unit)}</td>`
    + `<td class="num wo-stock ${short ? 'danger' : 'muted'}">${fitBox(stock, WO_ROOM.stock)}</td>`
    + `<td class="num">${qty}</td><td class="num">${fitBox(money(l.unit_cost), WO_ROOM.cost)}</td>`
    + `<td class="num wo-value">${fitBox(money(l.qty * l.unit_cost), WO_ROOM.value)}</td><td class="actions">${del}</td></tr>`;
}

function renderWo() {
  const wo = S.wo;
  if (!wo || S.view !== 'writeoff') return;
  const h = wo.doc.header;
  const draft = woIsDraft(wo);
  const off = draft ? '' : ' disabled';

  const tools = (draft && h.id ? `<button class="btn" data-act="wo-delete">${esc(t('Delete'))}</button>` : '')
    + `<button class="btn" data-act="wo-pdf">📄 PDF</button>`
    + `<button class="btn" data-act="wo-mail" title="${esc(t('Send as PDF by e-mail'))}">✉ ${esc(t('E-mail'))}</button>`
    + (draft
      ? `<button class="btn primary" data-act="wo-save">${esc(t('Save'))}</button>`
        + `<button class="btn red" data-act="wo-post-ask">${esc(t('📤 Post write-off'))}</button>`
      : '');

  let confirm = '';
  if (wo.confirm === 'post') {
    confirm = `<div class="row wo-confirm"><span class="danger">${esc(t('Post this write-off? Stock will be decreased and it can no longer be edited.'))}</span>`
      + `<button class="btn" data-act="wo-confirm-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn red" data-act="wo-post">${esc(t('📤 Post write-off'))}</button></div>`;
  } else if (wo.confirm === 'delete') {
    confirm = `<div class="row wo-confirm"><span class="danger">${esc(t('Delete this draft?'))}</span>`
      + `<button class="btn" data-act="wo-confirm-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn red" data-act="wo-delete-yes">${esc(t('Delete'))}</button></div>`;
  }

  const reasons = S.woReasons.map((r) =>
    `<option value="${esc(r.key)}"${r.key === h.reason ? ' selected' : ''}>${esc(r.label)}</option>`).join('');

  const search = draft
    ? `<div class="row wo-add"><span class="wo-plus">➕</span>`
      + `<input class="inp" id="wo-search" placeholder="${esc(t('Add item: name or barcode (Enter = first match)'))}" value="${esc(wo.query)}"></div>`
      + `<div class="wo-sugg" id="wo-sugg"${placeAttrs(wo, 'sugg')}></div>`
    : '';

  const heads = ['No.', 'Code', 'Item name', 'Unit'].map((x) => `<th>${esc(t(x))}</th>`).join('')
    + ['Stock', 'Quantity', 'Purchase price', 'Value'].map((x) => `<th class="num">${esc(t(x))}</th>`).join('')
    + '<th></th>';
  const rows = wo.doc.lines.length
    ? wo.doc.lines.map((l, i) => woRow(wo, l, i, draft)).join('')
    : `<tr><td colspan="9" class="muted wo-nolines">${esc(t('Search for items above and enter the quantities to write off.'))}</td></tr>`;

  main.innerHTML = `<div class="page writeoff wo-editor">
  <div class="page-head wo-head">
    <button class="btn" data-act="wo-back">${esc(t('← Back'))}</button>
    <h1>${esc(t('GOODS WRITE-OFF No.'))} ${esc(h.number)}</h1>${woStatusTag(h.status)}
    <div class="tools">${tools}</div>
  </div>
  <div class="ed-notice wo-notice"${placeAttrs(wo, 'notice')}>${confirm}${wo.error ? `<div class="err wo-err">${esc(wo.error)}</div>` : ''}</div>
  <div class="wo-block">
    <div class="form">
      <label for="wo-number">${esc(t('Number'))}</label><input class="inp" id="wo-number" value="${esc(h.number)}"${off}>
      <label for="wo-date">${esc(t('dated'))}</label><input class="inp" id="wo-date" placeholder="YYYY-MM-DD" inputmode="numeric" value="${esc(h.date)}"${off}>
    </div>
    <div class="form">
      <label for="wo-reason">${esc(t('Reason:'))}</label><select class="inp" id="wo-reason"${off}>${reasons}</select>
      <label for="wo-note">${esc(t('Note:'))}</label><input class="inp" id="wo-note" value="${esc(h.note)}"${off}>
    </div>
  </div>
  ${search}
  <div class="wo-scroll"><table class="tbl wo-lines"><thead><tr>${heads}</tr></thead><tbody id="wo-body">${rows}</tbody></table></div>
  <div class="wo-totals" id="wo-totals">${woTotalsHtml(wo)}</div>
</div>`;
  bindWo(wo);
  renderWoSugg();
}

function renderWoSugg() {
  const box = $('#wo-sugg');
  const wo = S.wo;
  if (!box || !wo) return;
  box.innerHTML = wo.sugg.map((p) => `<button class="btn sm" data-act="wo-add" data-id="${esc(p.id)}">${esc(p.name)}`
    + (p.barcode ? `<span class="muted"> · ${esc(p.barcode)}</span>` : '')
    + ` <span class="muted">(${esc(p.stock)})</span></button>`).join('');
  holdPlaces(wo);
}

/* ---------- Input ---------- */

function bindWo(wo) {
  const h = wo.doc.header;
  const onInput = (id, field) => {
    const el = $('#' + id);
    if (el) el.addEventListener('input', () => { h[field] = el.value; });
  };
  onInput('wo-number', 'number');
  onInput('wo-date', 'date');
  onInput('wo-note', 'note');
  const reason = $('#wo-reason');
  if (reason) reason.addEventListener('change', () => { h.reason = reason.value; });
  if (!woIsDraft(wo)) return;

  const search = $('#wo-search');
  search.addEventListener('input', () => {
    wo.query = search.value;
    clearTimeout(woSearchTimer);
    woSearchTimer = setTimeout(() => woSuggest(wo), 150);
  });
  search.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' || e.repeat || wo.query.trim() === '') return;
    e.preventDefault();
    // A scanner's code goes on its own, past a code before it that found nothing.
    const text = scannedInto(search) || wo.query;
    woAddFirstMatch(wo, text, text).catch(fail);
  });

  // Typing a quantity changes only its own value cell and the totals: the field keeps its focus
  // and caret, and the stock cell its colour until the next full render.
  $('#wo-body').addEventListener('input', (e) => {
    const el = e.target;
    if (!el.classList.contains('wo-qty')) return;
    const line = wo.doc.lines[Number(el.dataset.i)];
    const v = parseNum(el.value);
    if (!line || v === null) return;
    line.qty = Math.round(v);  // an exact half rounds upward
    const cell = el.closest('tr').querySelector('.wo-value');
    if (cell) cell.innerHTML = fitBox(money(line.qty * line.unit_cost), WO_ROOM.value);
    const totals = $('#wo-totals');
    if (totals) totals.innerHTML = woTotalsHtml(wo);
  });
}

async function woSuggest(wo) {
  const seq = ++woSearchSeq;
  const text = wo.query;
  let sugg = [];
  if (text.trim() !== '') {
    try {
      sugg = (await invoke('products_admin', { filter: text })).slice(0, 8);
    } catch (e) {
      return;  // a failed look-up shows nothing
    }
  }
  if (seq !== woSearchSeq || S.wo !== wo) return;
  wo.sugg = sugg;
  renderWoSugg();
}

// The first product found for `text` becomes a line: `asked` is the add-item field's text that
// then leaves it ('' for a code scanned elsewhere).
async function woAddFirstMatch(wo, text, asked) {
  const sent = { mark: markTyping(main), asked };
  try {
    let found = [];
    try {
      found = await invoke('products_admin', { filter: text });
    } catch (e) {
      found = [];
    }
    if (S.wo !== wo) return;
    if (found.length) await woAddProduct(found[0].id, sent);
    else toast(t('No item found'), false);
  } finally {
    forgetTyping(sent.mark);
  }
}

// `sent` is the mark and the search text of an Enter in the search field, which looked the
// product up first; a suggestion clicked is marked here.
async function woAddProduct(id, sent) {
  const wo = S.wo;
  if (!wo || wo.adding) return;
  const added = startAdding(wo);
  const { mark, asked } = sent || { mark: markTyping(main), asked: wo.query };
  try {
    const lines = wo.doc.lines;
    let at = lines.findIndex((l) => l.product_id === id);
    if (at >= 0) {
      lines[at].qty += 1;
    } else {
      const line = await invoke('wo_line_for', { product_id: id });
      if (S.wo !== wo) return;
      lines.push(line);
      at = lines.length - 1;
    }
    wo.query = queryAfterAdd($('#wo-search'), asked);
    wo.sugg = [];
    woSearchSeq += 1;
    clearTimeout(woSearchTimer);
    keepTypedIn('#main', mark, () => {
      renderWo();
      const qty = $(`.wo-qty[data-i="${at}"]`);
      if (qty) {
        qty.focus();
        qty.select();
      }
    });
    // Suggestions for what was typed since, the search text it was typed after gone.
    if (wo.query.trim() !== '') woSuggest(wo);
  } catch (e) {
    fail(e);
  } finally {
    added();
    forgetTyping(mark);
  }
}

// A code scanned into a quantity or the date, or where no field had the caret, is the next item.
scanLines(() => (S.view === 'writeoff' && S.wo && woIsDraft(S.wo) && $('.wo-editor') ? S.wo : null),
  (wo, code) => woAddFirstMatch(wo, code, ''));

/* ---------- Saving, posting, deleting ---------- */

function woSave(post) {
  const wo = S.wo;
  if (!wo) return undefined;
  return saveDocument(wo, post ? 'wo_post' : 'wo_save', post, {
    open: () => S.wo === wo,
    render: renderWo,
    // A posted write-off shows the stock after it.
    posted: async () => { wo.stock = woStockMap(await invoke('products_admin', { filter: '' })); },
  });
}

/* ---------- Actions ---------- */

const woRerender = (change) => {
  if (!S.wo) return;
  change(S.wo);
  renderWo();
};

Object.assign(ACTIONS, {
  'wo-new': () => openWo(invoke('wo_new')),
  'wo-open': (el) => openWo(invoke('wo_get', { id: num(el, 'id') })),
  'wo-back': () => showWriteoffs(),
  'wo-save': () => woSave(false),
  'wo-post-ask': () => woRerender((wo) => askEditor(wo, 'post')),
  'wo-post': () => woSave(true),
  'wo-delete': () => woRerender((wo) => askEditor(wo, 'delete')),
  'wo-confirm-cancel': () => woRerender((wo) => askEditor(wo, null)),
  'wo-delete-yes': () => {
    const wo = S.wo;
    if (!wo) return undefined;
    return deleteDraft(wo, 'wo_delete', () => S.wo === wo, () => {
      S.wo = null;
      return loadWriteoffs();
    });
  },
  'wo-pdf': () => (S.wo ? invoke('wo_pdf', { doc: S.wo.doc }).catch(fail) : null),
  'wo-mail': () => {
    if (!S.wo) return;
    const title = t('GOODS WRITE-OFF No.') + ' ' + S.wo.doc.header.number;
    openDocMailDialog('wo', title, S.lastDocMail.wo || '', '');
  },
  'wo-add': (el) => woAddProduct(num(el, 'id')),
  'wo-del-line': (el) => woRerender((wo) => { wo.doc.lines.splice(num(el, 'i'), 1); }),
});

defineView('writeoff', 'Goods write-off', showWriteoffs);
