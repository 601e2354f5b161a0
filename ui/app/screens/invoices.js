// Invoice screen: the invoice list, and the editor of one invoice with its lines, the sums by VAT
// rate, the note and the issue box. A draft lives in the page until it is saved or issued;
// issuing turns it into a sale, after which it is read-only and its outputs are the sale's.
//
// State: S.invList (the list rows), S.inv (the open invoice, null while the list is shown),
// S.invLastOut (the output of the last issue), S.invCustReturn (a customer dialog opened from
// the editor is pending: the invoice, its buyer and e-mail address as it opened; customers.js
// then makes the new buyer the invoice's and calls renderInvoiceEditor()).

// Sent as they are, shown translated.
const INV_METHODS = ['Bank Transfer', 'Cash', 'Card / POS'];
const INV_BANK = 'Bank Transfer';
const INV_OUTS = [['pos', 'POS'], ['pdf', 'PDF'], ['email', 'E-mail']];

Object.assign(S, { invList: [], inv: null, invLastOut: null, invCustReturn: false });

let invSearchTimer = null;

const invIsDraft = (inv) => !!inv && inv.doc.header.status !== 'issued';
const invBuyers = () => (S.customers || []).filter((c) => c.is_buyer);
const invBuyer = (inv) => {
  const id = inv.doc.header.customer_id;
  return id === null || id === undefined ? null : invBuyers().find((c) => c.id === id) || null;
};

// Whole units or cents from a typed text: null when it is no number, or a number that cannot be
// sent as a whole count (beyond 2^53 it would no longer read back as the same integer).
function invParseWhole(text, cents) {
  const v = cents ? parseMoney(text) : parseNum(text);
  if (v === null) return null;
  const r = cents ? v : Math.round(v);
  return Number.isSafeInteger(r) ? r + 0 : null;
}

/* ---------- Totals ---------- */

// Over the given lines: subtotal (Σ price × qty), VAT and total rounded to cents (halves upward),
// and the unrounded VAT per rate, whole-number rates first in ascending order, then the other
// rates in the order in which they first occur.
function invTotals(lines, incl) {
  const buckets = new Map();
  let base = 0;
  let vatSum = 0;
  for (const l of lines) {
    const amount = l.price * l.qty;
    const rate = Number(l.vat_rate) || 0;
    const vat = incl ? amount - amount / (1 + rate / 100) : (amount * rate) / 100;
    base += amount;
    vatSum += vat;
    buckets.set(rate, (buckets.get(rate) || 0) + vat);
  }
  const whole = (r) => Math.abs(r - Math.round(r)) < 1e-9;
  const list = [...buckets].map(([rate, vat]) => ({ rate, vat }));
  const ordered = list.filter((b) => whole(b.rate)).sort((a, b) => a.rate - b.rate)
    .concat(list.filter((b) => !whole(b.rate)));
  return {
    subtotal: base,
    vat: Math.round(vatSum),
    total: Math.round(incl ? base : base + vatSum),
    buckets: ordered,
  };
}

// A bucket that rounds to 0 is not shown; its VAT still counts in the total.
function invSumHtml(totals) {
  const pairs = totals.buckets.filter((b) => Math.round(b.vat) !== 0).map((b) =>
    `<span class="inv-pair"><span class="muted">${esc(t('VAT'))} ${esc(fmtRate(b.rate))}%</span>`
    + ` <b class="inv-vat">${esc(money(Math.round(b.vat)))}</b></span>`).join('');
  return `<b class="inv-sum-label">${esc(t('TOTAL:'))}</b>${pairs}`
    + `<span class="inv-pair inv-grand"><span class="muted">${esc(t('Total'))}</span>`
    + ` <b class="inv-total">${esc(money(totals.total))}</b></span>`;
}

/* ---------- The list ---------- */

function invStatusCell(r) {
  let html = r.status === 'draft'
    ? `<span class="tag amber">${esc(t('Draft'))}</span>`
    : `<span class="tag green">${esc(t('Issued'))}</span>`;
  if (r.fiscal_status === 'pending' || r.fiscal_status === 'error') {
    html += ` <span class="tag amber">FURS ${esc(r.fiscal_status)}</span>`;
  }
  return html;
}

// The outputs of an issued invoice's sale, as on the sales history.
function invSaleOutputs(saleId, number) {
  const id = esc(saleId);
  return `<span class="seg outs">`
    + `<button data-act="sale-receipt" data-id="${id}" title="${esc(t('Print receipt'))}">POS</button>`
    + `<button data-act="sale-pdf" data-id="${id}">PDF</button>`
    + `<button data-act="inv-mail" data-sale="${id}" data-no="${esc(number)}">${esc(t('E-mail'))}</button>`
    + `</span>`;
}

function invListRow(r) {
  const hasSale = r.sale_id !== null && r.sale_id !== undefined;
  const last = hasSale
    ? invSaleOutputs(r.sale_id, r.number)
    : `<button class="btn sm" data-act="inv-open" data-id="${esc(r.id)}">${esc(t('Open'))}</button>`;
  return `<tr data-id="${esc(r.id)}">`
    + `<td class="mono"><b>${r.number ? esc(r.number) : '–'}</b></td>`
    + `<td>${esc(r.issue_date)}</td>`
    + `<td>${esc(r.customer_name)}</td>`
    + `<td>${esc(t(r.payment_method))}</td>`
    + `<td>${r.payment_method === INV_BANK ? esc(r.due_date) : ''}</td>`
    + `<td class="num"><b>${esc(money(r.total))}</b></td>`
    + `<td class="inv-status">${invStatusCell(r)}</td>`
    + `<td class="actions">${last}</td></tr>`;
}

function renderInvList() {
  const heads = ['Number', 'Date', 'Customer', 'Payment', 'Due date']
    .map((h) => `<th>${esc(t(h))}</th>`).join('')
    + `<th class="num">${esc(t('Total'))}</th><th>${esc(t('Status'))}</th><th></th>`;
  const body = S.invList.length
    ? S.invList.map(invListRow).join('')
    : `<tr><td colspan="8" class="muted inv-empty">${esc(t('No invoices yet'))}</td></tr>`;
  main.innerHTML = `<div class="page inv-page">`
    + `<div class="page-head"><h1>${esc(t('Invoices'))}</h1><div class="tools">`
    + `<button class="btn primary" data-act="inv-new">${esc(t('➕ New invoice'))}</button></div></div>`
    + `<table class="tbl inv-tbl"><thead><tr>${heads}</tr></thead><tbody>${body}</tbody></table></div>`;
}

// The list, or the editor while an invoice is open. `left` is the editor just left: the list
// is read once its presses are answered, so that it shows what they stored.
async function loadInvoices(left) {
  if (S.inv) {
    renderInv();
    return;
  }
  if (left) await left.turn.idle();
  const rows = await invoke('invoice_list');
  // The user may have opened an invoice or left the screen while the list was on its way.
  if (S.view !== 'invoices' || S.inv) return;
  S.invList = rows;
  renderInvList();
}

/* ---------- Opening an invoice ---------- */

// Opens the invoice `asked` gives, on the visit of the list it was asked on: a view chosen since,
// this list again included, is where the user went after the editor would have opened. A
// failing call is the caller's error toast.
async function openInv(asked) {
  const here = visitNow();
  const doc = await asked;
  const [customers, info] = await Promise.all([invoke('customers_all'), invoke('settings_get')]);
  S.customers = customers;
  if (!here()) return;
  S.inv = {
    doc,
    query: '',
    sugg: [],
    error: '',
    busy: false,
    out: S.invLastOut || 'pdf',
    email: '',
    emailTouched: false,
    incl: !!(info && info.settings && info.settings.prices_include_vat),
    confirm: null,
    turn: inTurn(),  // save, issue and delete, one after another
  };
  renderInv();
}

/* ---------- The editor ---------- */

function invOption(value, text, on) {
  return `<option value="${esc(value)}"${on ? ' selected' : ''}>${esc(text)}</option>`;
}

function invBuyerLabel(c) {
  const name = c.company ? c.company : c.name;
  return c.vat_number ? `${name} · ${c.vat_number}` : name;
}

// Address and country, then the e-mail; no separator is left hanging when a part is missing.
function invBuyerInfo(c) {
  const some = (v) => v !== null && v !== undefined && v !== '';
  const place = [c.address, c.country].filter(some).join(', ');
  return [place, c.email].filter(some).join(' · ');
}

function invHeadHtml(inv, draft) {
  const h = inv.doc.header;
  const dis = draft ? '' : ' disabled';
  const buyer = invBuyer(inv);
  const buyers = invOption('', `– ${t('select a buyer')} –`, !buyer)
    + invBuyers().map((c) => invOption(c.id, invBuyerLabel(c), buyer && c.id === buyer.id)).join('');
  const methods = INV_METHODS.map((m) => invOption(m, t(m), h.payment_method === m)).join('');
  const bank = h.payment_method === INV_BANK
    ? `<label for="inv-due">${esc(t('Due date:'))}</label>`
      + `<input class="inp inv-date" id="inv-due" placeholder="YYYY-MM-DD" inputmode="numeric" value="${esc(h.due_date)}"${dis}>`
      + `<label for="inv-ref">${esc(t('Reference:'))}</label>`
      + `<input class="inp inv-ref" id="inv-ref" placeholder="SI00 …" value="${esc(h.reference)}"${dis}>`
    : '';
  return `<div class="inv-head">`
    + `<div class="inv-left">`
    + `<label for="inv-cust">${esc(t('Customer *'))}</label>`
    + `<div class="row inv-cust-row"><select class="inp inv-cust" id="inv-cust"${dis}>${buyers}</select>`
    + (draft ? `<button class="btn" data-act="inv-cust-new" title="${esc(t('New customer'))}">➕</button>` : '')
    + `</div>`
    + (buyer ? `<div class="muted inv-buyer">${esc(invBuyerInfo(buyer))}</div>` : '')
    + `<label for="inv-method">${esc(t('Payment'))}</label>`
    + `<select class="inp inv-method" id="inv-method"${dis}>${methods}</select>`
    + `</div>`
    + `<div class="inv-right form">`
    + `<label>${esc(t('Date'))}</label><b class="inv-issue-date">${esc(h.issue_date)}</b>`
    + `<label for="inv-service">${esc(t('Service date:'))}</label>`
    + `<input class="inp inv-date" id="inv-service" placeholder="YYYY-MM-DD" inputmode="numeric" value="${esc(h.service_date)}"${dis}>`
    + bank
    + `</div></div>`;
}

// The figures of a line in boxes of fixed width (characters): an amount that gains a digit as a
// quantity or price is typed moves no field or button of the table.
const INV_ROOM = { qty: 6, price: 10, amount: 11 };

function invLineRow(l, i, draft) {
  const qty = draft
    ? `<input class="inp inv-qty" data-i="${i}" value="${esc(l.qty)}" inputmode="numeric">`
    : fitBox(l.qty, INV_ROOM.qty);
  const price = draft
    ? `<input class="inp inv-price" data-i="${i}" value="${esc(fmtPlain(l.price))}" inputmode="decimal">`
    : fitBox(money(l.price), INV_ROOM.price);
  return `<tr><td>${i + 1}.</td><td class="mono">${esc(l.code)}</td><td>${esc(l.name)}</td>`
    + `<td>${esc(l.unit)}</td><td class="num">${qty}</td><td class="num">${price}</td>`
    + `<td class="num">${esc(fmtRate(l.vat_rate))}%</td>`
    + `<td class="num inv-amount" data-i="${i}">${fitBox(money(l.price * l.qty), INV_ROOM.amount)}</td>`
    + (draft ? `<td class="actions"><button class="btn sm ghost" data-act="inv-del-line" data-i="${i}">🗑</button></td>` : '<td></td>')
    + `</tr>`;
}

function invLinesHtml(inv, draft) {
  const heads = ['No.', 'Code', 'Item name', 'Unit'].map((h) => `<th>${esc(t(h))}</th>`).join('')
    + ['Quantity', 'Price', 'VAT rate', 'Amount'].map((h) => `<th class="num">${esc(t(h))}</th>`).join('')
    + '<th></th>';
  const lines = inv.doc.lines;
  const body = lines.length
    ? lines.map((l, i) => invLineRow(l, i, draft)).join('')
    : `<tr><td colspan="9" class="muted inv-empty">${esc(t('Search for products above to add invoice lines.'))}</td></tr>`;
  return `<div class="inv-lines"><table class="tbl inv-lines-tbl"><thead><tr>${heads}</tr></thead>`
    + `<tbody>${body}</tbody></table></div>`;
}

function invIssueHtml(inv, draft) {
  const h = inv.doc.header;
  if (!draft) {
    if (h.sale_id === null || h.sale_id === undefined) return '';
    return `<div class="inv-issue row">${invSaleOutputs(h.sale_id, h.number)}</div>`;
  }
  const outs = INV_OUTS.map(([v, label]) =>
    `<button class="${inv.out === v ? 'on' : ''}" data-act="inv-out" data-v="${v}">${esc(v === 'email' ? t(label) : label)}</button>`).join('');
  const email = inv.out === 'email'
    ? `<input class="inp inv-email" id="inv-email" type="email" placeholder="${esc(MAIL_SAMPLE)}" value="${esc(inv.email)}">`
    : '';
  const fiscal = h.payment_method !== INV_BANK
    ? `<div class="muted inv-fiscal">${esc(t('Cash / card invoices are confirmed with FURS when fiscal verification is enabled.'))}</div>`
    : '';
  return `<div class="inv-issue">`
    + `<div class="muted">${esc(t('Issue the invoice and output it as:'))}</div>`
    + `<div class="row wrap inv-issue-row"><span class="seg inv-outs">${outs}</span>${email}`
    + `<button class="btn green inv-issue-btn" data-act="inv-issue"${inv.busy ? ' disabled' : ''}>${esc(t('✔ Issue invoice'))}</button></div>`
    + fiscal + `</div>`;
}

function renderInv() {
  const inv = S.inv;
  if (!inv || S.view !== 'invoices') return;
  const h = inv.doc.header;
  const draft = invIsDraft(inv);
  if (!inv.emailTouched) {
    const buyer = invBuyer(inv);
    inv.email = buyer && buyer.email ? buyer.email : '';
  }
  const tag = draft
    ? `<span class="tag amber">${esc(t('Draft'))}</span>`
    : `<span class="tag green">${esc(t('Issued'))}</span>`;
  const tools = draft
    ? (h.id ? `<button class="btn" data-act="inv-delete">${esc(t('Delete'))}</button>` : '')
      + `<button class="btn primary" data-act="inv-save">${esc(t('Save draft'))}</button>`
    : '';
  const confirm = inv.confirm === 'delete'
    ? `<div class="row inv-confirm"><span class="danger">${esc(t('Delete this draft?'))}</span>`
      + `<button class="btn" data-act="inv-confirm-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn red" data-act="inv-delete-yes">${esc(t('Delete'))}</button></div>`
    : '';
  const entry = draft
    ? `<div class="row inv-entry"><span class="inv-plus">➕</span>`
      + `<input class="inp inv-search" id="inv-search" autocomplete="off"`
      + ` placeholder="${esc(t('Add item: name or barcode (Enter = first match)'))}" value="${esc(inv.query)}"></div>`
      + `<div class="inv-sugg" id="inv-sugg"${placeAttrs(inv, 'sugg')}></div>`
    : '';
  // A redraw of the same editor keeps its scroll position; the list's is not carried over.
  const scroll = $('.inv-page .inv-sheet') ? $('.inv-page').scrollTop : 0;
  main.innerHTML = `<div class="page inv-page"><div class="inv-sheet">`
    + `<div class="page-head inv-title"><button class="btn" data-act="inv-back">${esc(t('← Back'))}</button>`
    + `<h1>${esc(t('Invoice'))} <span class="mono">${esc(draft ? '' : h.number)}</span></h1>${tag}`
    + `<div class="tools">${tools}</div></div>`
    + `<div class="ed-notice inv-notice"${placeAttrs(inv, 'notice')}>${confirm}`
    + (inv.error ? `<div class="err inv-error">${esc(inv.error)}</div>` : '') + '</div>'
    + invHeadHtml(inv, draft)
    + entry
    + invLinesHtml(inv, draft)
    + `<div class="inv-sum" id="inv-sum">${invSumHtml(invTotals(inv.doc.lines, inv.incl))}</div>`
    + `<label class="inv-note-label" for="inv-note">${esc(t('Note'))}</label>`
    + `<textarea class="inp inv-note" id="inv-note" rows="2" placeholder="${esc(t('Printed on the invoice'))}"${draft ? '' : ' disabled'}>${esc(h.note)}</textarea>`
    + invIssueHtml(inv, draft)
    + `</div></div>`;
  const page = $('.inv-page');
  if (page) page.scrollTop = scroll;
  if (draft) bindInv(inv);
  renderInvSugg();
}

// customers.js calls this after a buyer was made from the editor.
window.renderInvoiceEditor = renderInv;

function renderInvSugg() {
  const box = $('#inv-sugg');
  const inv = S.inv;
  if (!box || !inv) return;
  box.innerHTML = inv.sugg.map((p) =>
    `<button class="btn sm inv-sugg-item" data-act="inv-add" data-id="${esc(p.id)}">${esc(p.name)}`
    + (p.barcode ? `<span class="muted"> · ${esc(p.barcode)}</span>` : '')
    + ` <span class="muted">${esc(money(p.price))}</span></button>`).join('');
  holdPlaces(inv);
}

// The header as shown: a field whose input is not on screen keeps its value.
function invReadHeader() {
  const inv = S.inv;
  if (!inv || !invIsDraft(inv)) return;
  const h = inv.doc.header;
  const el = (id) => document.getElementById(id);
  if (el('inv-cust')) {
    const v = el('inv-cust').value;
    h.customer_id = v === '' ? null : Number(v);
  }
  if (el('inv-method')) h.payment_method = el('inv-method').value;
  if (el('inv-service')) h.service_date = el('inv-service').value.trim();
  if (el('inv-due')) h.due_date = el('inv-due').value.trim();
  if (el('inv-ref')) h.reference = el('inv-ref').value;
  if (el('inv-note')) h.note = el('inv-note').value;
  if (el('inv-email')) inv.email = el('inv-email').value.trim();
}

// Only the line's amount and the sums change while a quantity or price is typed, so the input
// keeps its focus.
function invLineTyped(inv, input, cents) {
  const i = Number(input.dataset.i);
  const line = inv.doc.lines[i];
  if (!line) return;
  const v = invParseWhole(input.value, cents);
  if (v === null) return;
  if (cents) line.price = v;
  else line.qty = v;
  const cell = $(`.inv-amount[data-i="${i}"]`);
  if (cell) cell.innerHTML = fitBox(money(line.price * line.qty), INV_ROOM.amount);
  const sum = $('#inv-sum');
  if (sum) sum.innerHTML = invSumHtml(invTotals(inv.doc.lines, inv.incl));
}

async function invSearch(inv) {
  if (S.inv !== inv) return;
  const text = inv.query;
  if (text.trim() === '') {
    inv.sugg = [];
    renderInvSugg();
    return;
  }
  let rows;
  try {
    rows = await invoke('products_admin', { filter: text });
  } catch (e) {
    return;  // the suggestions stay as they were
  }
  // An answer for a query that was since emptied (a line was added) shows nothing.
  if (S.inv !== inv || inv.query.trim() === '') return;
  inv.sugg = (rows || []).slice(0, 8);
  renderInvSugg();
}

// The first product found for `text` becomes a line: `asked` is the add-item field's text that
// then leaves it ('' for a code scanned elsewhere).
async function invAddFirst(inv, text, asked) {
  const sent = { mark: markTyping(main), asked };
  try {
    let rows = [];
    try {
      rows = (await invoke('products_admin', { filter: text })) || [];
    } catch (e) {
      rows = [];
    }
    if (S.inv !== inv) return;
    const first = rows.slice(0, 8)[0];
    if (!first) {
      toast(t('No item found'), false);
      return;
    }
    await invAddProduct(first.id, sent);
  } finally {
    forgetTyping(sent.mark);
  }
}

function bindInv(inv) {
  const on = (id, ev, fn) => { const el = document.getElementById(id); if (el) el.addEventListener(ev, fn); };
  on('inv-cust', 'change', () => {
    invReadHeader();
    inv.emailTouched = false;  // the address follows the new buyer
    renderInv();
  });
  on('inv-method', 'change', () => {
    invReadHeader();
    renderInv();
  });
  for (const id of ['inv-service', 'inv-due', 'inv-ref', 'inv-note']) on(id, 'input', () => invReadHeader());
  on('inv-email', 'input', (e) => {
    inv.email = e.target.value;
    inv.emailTouched = true;
  });
  on('inv-search', 'input', (e) => {
    inv.query = e.target.value;
    clearTimeout(invSearchTimer);
    invSearchTimer = setTimeout(() => invSearch(inv), 150);
  });
  on('inv-search', 'keydown', (e) => {
    if (e.key !== 'Enter' || e.repeat) return;
    if (e.target.value.trim() === '') return;
    e.preventDefault();
    clearTimeout(invSearchTimer);
    // A scanner's code goes on its own, past a code before it that found nothing.
    const text = scannedInto(e.target) || e.target.value;
    invAddFirst(inv, text, text).catch(fail);
  });
  $$('.inv-qty').forEach((el) => el.addEventListener('input', () => invLineTyped(inv, el, false)));
  $$('.inv-price').forEach((el) => el.addEventListener('input', () => invLineTyped(inv, el, true)));
}

/* ---------- Lines, saving and issuing ---------- */

// `sent` is the mark and the search text of an Enter in the search field, which looked the
// product up first; a suggestion clicked is marked here.
async function invAddProduct(id, sent) {
  const inv = S.inv;
  if (!inv || inv.busy) return;
  inv.busy = true;
  const added = startAdding(inv);
  // The issue button is disabled without redrawing, so typing elsewhere is not disturbed.
  const issueBtn = $('.inv-issue-btn');
  if (issueBtn) issueBtn.disabled = true;
  invReadHeader();
  const { mark, asked } = sent || { mark: markTyping(main), asked: inv.query };
  try {
    const line = inv.doc.lines.find((l) => l.product_id === id);
    if (line) line.qty += 1;
    else inv.doc.lines.push(await invoke('invoice_line_for', { product_id: id }));
  } catch (e) {
    inv.busy = false;
    added();
    const btn = $('.inv-issue-btn');
    if (btn && S.inv === inv) btn.disabled = false;
    forgetTyping(mark);
    fail(e);
    return;
  }
  inv.sugg = [];
  inv.busy = false;
  added();
  if (S.inv !== inv) {
    inv.query = '';
    forgetTyping(mark);
    return;
  }
  inv.query = queryAfterAdd($('#inv-search'), asked);
  keepTypedIn('#main', mark, () => {
    renderInv();
    const search = $('#inv-search');
    if (search) search.focus();
  });
  // Suggestions for what was typed since, the search text it was typed after gone.
  clearTimeout(invSearchTimer);
  if (inv.query.trim() !== '') invSearch(inv);
}

// A code scanned into a quantity, a price or a date, or where no field had the caret, is the next
// item.
scanLines(() => (S.view === 'invoices' && invIsDraft(S.inv) && $('.inv-sheet') ? S.inv : null),
  (inv, code) => invAddFirst(inv, code, ''));

function invSave() {
  const inv = S.inv;
  if (!inv) return undefined;
  invReadHeader();
  return inv.turn(async () => {
    if (S.inv === inv) invReadHeader();
    const mark = markTyping(main);
    const sent = docSent(inv.doc);
    try {
      inv.doc = docAnswered(sent, inv.doc, await invoke('invoice_save', { doc: inv.doc }));
      inv.error = '';
    } catch (e) {
      inv.error = errorText(e);
    }
    if (S.inv === inv) keepTypedIn('#main', mark, renderInv);
    forgetTyping(mark);
  });
}

function invIssue() {
  const inv = S.inv;
  if (!inv || inv.busy) return undefined;
  invReadHeader();
  const h = inv.doc.header;
  if (h.customer_id === null || h.customer_id === undefined) {
    inv.error = t('Select a customer (buyer) for the invoice');
    renderInv();
    return undefined;
  }
  const email = inv.email.trim();
  if (inv.out === 'email' && email === '') {
    inv.error = t('Enter a valid e-mail address');
    renderInv();
    return undefined;
  }
  inv.busy = true;
  renderInv();
  // The output and address as pressed; the invoice as its earlier save left it, with what was
  // typed since.
  return inv.turn(() => invIssueNow(inv, inv.out, email));
}

async function invIssueNow(inv, out, email) {
  if (S.inv === inv) invReadHeader();
  const mark = markTyping(main);
  try {
    // The backend stores the draft before its own checks; a never-saved invoice is saved first,
    // so a refused issue cannot leave one more unnamed draft behind at every retry. What is
    // issued is the invoice as it is when the issue goes out; what was typed since stays on a
    // draft that the issue leaves a draft.
    let doc = inv.doc;
    if (!doc.header.id) {
      const sent = docSent(doc);
      doc = await invoke('invoice_save', { doc });
      inv.doc = docAnswered(sent, inv.doc, doc);
    }
    inv.doc = await invoke('invoice_issue', { doc, output: out, email: out === 'email' ? email : null });
    inv.error = '';
    // An issued invoice has no draft to delete: a question asked while it was issued goes.
    inv.confirm = null;
    S.invLastOut = out;
  } catch (e) {
    inv.error = errorText(e);
  }
  inv.busy = false;
  // Left meanwhile: the backend's toasts tell how the issue went.
  if (S.inv === inv) keepTypedIn('#main', mark, renderInv);
  forgetTyping(mark);
}

/* ---------- View and actions ---------- */

defineView('invoices', 'Invoices', () => invCloseEditor());

// Entering the screen always shows a freshly loaded list.
function invCloseEditor() {
  const left = S.inv;
  S.inv = null;
  return loadInvoices(left);
}

Object.assign(ACTIONS, {
  'inv-new': () => openInv(invoke('invoice_new')),
  'inv-open': (el) => openInv(invoke('invoice_get', { id: num(el, 'id') })),
  'inv-back': () => invCloseEditor(),
  'inv-save': () => invSave(),
  'inv-issue': () => invIssue(),
  'inv-out': (el) => {
    if (!S.inv) return;
    invReadHeader();
    S.inv.out = el.dataset.v;
    renderInv();
  },
  'inv-add': (el) => invAddProduct(num(el, 'id')),
  'inv-del-line': (el) => {
    if (!S.inv) return;
    invReadHeader();
    S.inv.doc.lines.splice(num(el, 'i'), 1);
    renderInv();
  },
  'inv-delete': () => {
    if (!S.inv) return;
    invReadHeader();
    S.inv.confirm = 'delete';
    renderInv();
  },
  'inv-confirm-cancel': () => {
    if (!S.inv) return;
    invReadHeader();
    S.inv.confirm = null;
    renderInv();
  },
  'inv-delete-yes': () => {
    const inv = S.inv;
    if (!inv) return undefined;
    return deleteDraft(inv, 'invoice_delete', () => S.inv === inv, () => {
      S.inv = null;
      return loadInvoices();
    });
  },
  'inv-cust-new': () => {
    if (!S.inv) return;
    invReadHeader();
    // The invoice as the dialog opens: the new buyer becomes its buyer only where nothing was
    // chosen since.
    S.invCustReturn = {
      inv: S.inv, customer: S.inv.doc.header.customer_id, email: S.inv.email, emailTouched: S.inv.emailTouched,
    };
    openCustomerDialog(null, { selectNew: false });
  },
  'inv-mail': (el) => {
    const buyer = S.inv ? invBuyer(S.inv) : null;
    const no = el.dataset.no || '';
    openDocMailDialog('sale', `${t('Invoice')} ${no}`, buyer && buyer.email ? buyer.email : '', '', num(el, 'sale'));
  },
});
