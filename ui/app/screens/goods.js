// Goods received screen: the list of notes, the note editor and its pricing table.
//
// The editor holds the whole note in S.grn.doc and sends it whole to save, post, PDF and e-mail.
// Typing in the table changes only the edited row and the totals bar in place, so the cell being
// typed in keeps its text, caret and focus; the table is rebuilt only when lines are added,
// replaced or removed, and after a save or post. A rebuild for the answer to the editor's own call
// keeps what was typed since the call was sent (`keepTypedIn`).

if (!('vat' in S)) S.vat = null;  // shared with the products screen

/* ---------- The line calculation ---------- */

// A line's figures: `cost` and `meur` in currency units, unrounded; the rest in cents. The page
// rounds exact halves upward (Math.round); the backend rounds them away from zero, which agrees
// for every amount that is not negative.
function grnCalc(line) {
  const qty = Number(line.qty) || 0;
  const cost = qty !== 0 ? line.value / 100 / qty : 0;
  const meur = cost * line.margin_pct / 100;
  const net = Math.round((cost + meur) * 100);
  const vat = Math.round(net * line.vat_rate / 100);
  const gross = net + vat;
  return {
    cost, meur, net, vat, gross,
    t_margin: Math.round(meur * qty * 100),
    t_net: net * qty,
    t_vat: vat * qty,
    t_gross: gross * qty,
  };
}

// [heading, second line, group, field or figure]
const GRN_COLS = [
  ['No.', '1', 1, 'no'],
  ['Code', '2', 1, 'code'],
  ['Item name', '3', 1, 'name'],
  ['Unit of measure', '4', 1, 'unit'],
  ['Quantity', '5', 1, 'qty'],
  ['Purchase price', '6', 1, 'cost'],
  ['Purchase value', '7=(5*6)', 2, 'value'],
  ['Margin %', '8', 2, 'pct'],
  ['Margin EUR', '9', 2, 'meur'],
  ['Sale price excl. VAT', '10=(6+9)', 2, 'net'],
  ['VAT rate', '11', 2, 'rate'],
  ['VAT amount', '12', 2, 'vat'],
  ['Sale price incl. VAT', '13=(10+12)', 2, 'gross'],
  ['Margin', '14=(5*9)', 3, 't_margin'],
  ['Sale value excl. VAT', '15=(5*10)', 3, 't_net'],
  ['VAT amount', '16=(5*12)', 3, 't_vat'],
  ['Sale value incl. VAT', '17=(5*13)', 3, 't_gross'],
];
const GRN_INPUTS = ['qty', 'cost', 'pct', 'meur', 'net', 'gross'];
const GRN_SHOWN = ['value', 'vat', 't_margin', 't_net', 't_vat', 't_gross'];
const GRN_ASKING = new Set(['pct', 'meur', 'net', 'gross']);

function grnFieldValue(line, c, f) {
  switch (f) {
    case 'qty': return String(line.qty);
    case 'cost': return dec(c.cost);
    case 'pct': return dec(line.margin_pct);
    case 'meur': return dec(c.meur);
    case 'net': return fmtPlain(c.net);
    case 'gross': return fmtPlain(c.gross);
    default: return '';
  }
}

const grnShownValue = (line, c, f) => fmtMoney(f === 'value' ? line.value : c[f]);

const grnShownHtml = (text, room) => `<span${fitStyle(text, room)}>${esc(text)}</span>`;

// The shown figures sit in boxes of fixed width, in characters, so that a keystroke lays out
// only its own row's boxes, never the whole table. The widths are those of the note as opened
// and stay while its editor is open: a figure that outgrows its column is drawn smaller, and
// moves no field beside it.
function grnWidths(lines) {
  const w = {};
  for (const f of GRN_SHOWN) w[f] = 8;
  for (const line of lines) {
    const c = grnCalc(line);
    for (const f of GRN_SHOWN) w[f] = Math.max(w[f], grnShownValue(line, c, f).length);
  }
  return w;
}

const grnWidthStyle = (w) => GRN_SHOWN.map((f) => `--gw-${f}:${w[f]}ch`).join(';');

const sameRate = (a, b) => Math.abs(Number(a) - Number(b)) < 1e-9;

function grnVatChoice(line, i) {
  const classes = (S.vat && S.vat.classes) || [];
  let matched = false;
  const opts = classes.map((c) => {
    const on = !matched && sameRate(c.rate, line.vat_rate);
    if (on) matched = true;
    return `<option value="${esc(c.rate)}"${on ? ' selected' : ''}>${esc(fmtRate(c.rate))}%</option>`;
  });
  if (!matched) opts.push(`<option value="${esc(line.vat_rate)}" selected>${esc(fmtRate(line.vat_rate))}%</option>`);
  return `<select class="gvat" data-i="${i}" data-f="rate">${opts.join('')}</select>`;
}

// One table row; `del` is the delete button's HTML (drawn once per table), `widths` the boxes'.
function grnRow(line, i, draft, del, widths) {
  const c = grnCalc(line);
  const free = draft && (line.product_id === null || line.product_id === undefined);
  const text = (f, editable) => (editable
    ? `<td><input class="gin txt g-${f}" data-i="${i}" data-f="${f}" value="${esc(line[f])}"${draft ? '' : ' disabled'}></td>`
    : `<td class="gtext">${esc(line[f])}</td>`);
  const input = (f) =>
    `<td><input class="gin g-${f}" data-i="${i}" data-f="${f}" inputmode="decimal" value="${esc(grnFieldValue(line, c, f))}"${draft ? '' : ' disabled'}></td>`;
  const shown = (f) => `<td class="gnum"><div class="gv gv-${f}" data-c="${f}">${grnShownHtml(grnShownValue(line, c, f), widths[f])}</div></td>`;
  const cells = GRN_COLS.map(([, , , f]) => {
    if (f === 'no') return `<td class="gno">${i + 1}.</td>`;
    if (f === 'code' || f === 'name') return text(f, free);
    if (f === 'unit') return text(f, draft);
    if (f === 'rate') return draft ? `<td>${grnVatChoice(line, i)}</td>` : `<td class="gnum">${esc(fmtRate(line.vat_rate))}%</td>`;
    if (GRN_INPUTS.includes(f)) return input(f);
    return shown(f);
  }).join('');
  const last = draft ? `<td class="gdel"><button class="btn sm ghost" data-act="grn-del-line" data-i="${i}">${del}</button></td>` : '<td></td>';
  return `<tr data-i="${i}">${cells}${last}</tr>`;
}

const GRN_SUMS = [
  ['value', 'Purchase value'],
  ['t_margin', 'Margin'],
  ['t_net', 'Sale value excl. VAT'],
  ['t_vat', 'VAT amount'],
  ['t_gross', 'Sale value incl. VAT'],
];

function grnSums() {
  const sum = { value: 0, t_margin: 0, t_net: 0, t_vat: 0, t_gross: 0 };
  for (const line of S.grn.doc.lines) {
    const c = grnCalc(line);
    sum.value += line.value;
    sum.t_margin += c.t_margin;
    sum.t_net += c.t_net;
    sum.t_vat += c.t_vat;
    sum.t_gross += c.t_gross;
  }
  return sum;
}

// The totals bar; each amount sits in a fixed box (in characters, with room to grow) for the
// same reason as the table's figures.
function grnTotals() {
  const sum = grnSums();
  const pair = ([key, label]) => {
    const text = money(sum[key]);
    return `<span class="muted">${esc(t(label))}</span> `
      + `<b class="gs" data-sum="${key}" style="width:${text.length + 2}ch">${esc(text)}</b>`;
  };
  return `<b>${esc(t('TOTAL:'))}</b>` + GRN_SUMS.map(pair).join('');
}

function refreshGrnTotals() {
  const sum = grnSums();
  for (const el of $$('#grn-totals [data-sum]')) {
    const text = money(sum[el.dataset.sum]);
    if (text.length + 1 > parseFloat(el.style.width)) el.style.width = `${text.length + 2}ch`;
    el.textContent = text;
  }
}

// Brings row i up to date in place; `keep` (the input being typed in) keeps its text and caret.
function refreshGrnRow(i, keep) {
  const g = S.grn;
  const line = g && g.doc.lines[i];
  const row = $(`#grn-lines tr[data-i="${i}"]`);
  if (!line || !row) return;
  const c = grnCalc(line);
  for (const el of row.querySelectorAll('input[data-f]')) {
    const f = el.dataset.f;
    if (el === keep || !GRN_INPUTS.includes(f)) continue;
    el.value = grnFieldValue(line, c, f);
  }
  for (const el of row.querySelectorAll('[data-c]')) {
    const f = el.dataset.c;
    const text = grnShownValue(line, c, f);
    const shown = el.firstElementChild;
    if (shown.textContent === text) continue;
    shown.textContent = text;
    const fit = fitScale(text, g.widths[f]);
    if (fit < 1) shown.style.setProperty('--fit', fit);
    else shown.style.removeProperty('--fit');
  }
  refreshGrnTotals();
}

// What typing into number cell `f` of a line does with the typed value v.
function grnApplyTyped(g, line, f, v) {
  const c = grnCalc(line);
  switch (f) {
    case 'qty': {
      const p = line._cost !== undefined ? line._cost : c.cost;
      line.qty = Math.round(v);
      line.value = Math.round(p * line.qty * 100);
      // The purchase price comes back with the next quantity.
      if (line.qty === 0 && line._cost === undefined) line._cost = p;
      break;
    }
    case 'cost': {
      line._cost = v;
      line.value = Math.round(v * line.qty * 100);
      const price = line.product_id !== null && line.product_id !== undefined ? g.prices[line.product_id] || 0 : 0;
      if (price > 0 && v > 0) {
        // Keep the product's current sale price: the margin moves.
        const base = g.incl ? price / (1 + line.vat_rate / 100) : price;
        line.margin_pct = (base / 100 / v - 1) * 100;
      }
      break;
    }
    case 'pct':
      line.margin_pct = v;
      break;
    case 'meur':
      if (c.cost > 0) line.margin_pct = v / c.cost * 100;
      break;
    case 'net':
      if (c.cost > 0) line.margin_pct = (v / c.cost - 1) * 100;
      break;
    case 'gross':
      if (c.cost > 0) line.margin_pct = (v / (1 + line.vat_rate / 100) / c.cost - 1) * 100;
      break;
    default:
  }
}

function grnTyped(e) {
  const el = e.target;
  const g = S.grn;
  const i = Number(el.dataset.i);
  const f = el.dataset.f;
  const line = g && g.doc.lines[i];
  if (!line || !f) return;
  if (f === 'code' || f === 'name' || f === 'unit') {
    line[f] = el.value;
    return;
  }
  if (!GRN_INPUTS.includes(f)) return;
  const v = parseNum(el.value);
  if (v === null) return;
  grnApplyTyped(g, line, f, v);
  refreshGrnRow(i, el);
}

function grnCommitted(e) {
  const el = e.target;
  const g = S.grn;
  const i = Number(el.dataset.i);
  const f = el.dataset.f;
  const line = g && g.doc.lines[i];
  if (!line) return;
  if (f === 'rate') {
    line.vat_rate = Number(el.value);
    refreshGrnRow(i, null);
  } else if (f === 'code') {
    grnCodeEntered(i, el.value).catch(fail);
  } else if (GRN_ASKING.has(f)) {
    grnAskPrice(i);
  }
}

/* ---------- The price question ---------- */

function grnAskPrice(i) {
  const g = S.grn;
  const line = g && g.doc.lines[i];
  if (!line || line.product_id === null || line.product_id === undefined) return;
  const c = grnCalc(line);
  const price = g.incl ? c.gross : c.net;
  const old = g.prices[line.product_id] || 0;
  if (price <= 0 || price === old || modalOpen()) return;
  g.ask = { i, id: line.product_id, name: line.name, old, price };
  const text = t('Sale price of "{0}" changed: {1} → {2}. Update the item price?', line.name, money(old), money(price));
  openModal(`<div class="grn-ask"><h2>${esc(t('Update item price'))}</h2><p>${esc(text)}</p>`
    + `<div class="foot"><button class="btn" data-act="grn-price-keep">${esc(t('Leave as is'))}</button>`
    + `<button class="btn primary" data-act="grn-price-update" autofocus>${esc(t('Update item price'))}</button></div></div>`,
  () => { g.ask = null; });
}

async function grnPriceUpdate(button) {
  const g = S.grn;
  const a = g && g.ask;
  if (!a) return;
  // Closed meanwhile, it may be another question that is open when the answer comes.
  const mine = dialogNow();
  if (button) button.disabled = true;
  try {
    await invoke('product_set_price', { id: a.id, price: a.price });
  } catch (e) {
    if (button) button.disabled = false;
    fail(e);
    return;
  }
  g.prices[a.id] = a.price;
  toast(t('Sale price of "{0}" updated to {1}', a.name, money(a.price)));
  if (mine()) closeModal();
}

/* ---------- Code entry ---------- */

async function grnCodeEntered(i, text) {
  const g = S.grn;
  const code = String(text || '').trim();
  const old = g && g.doc.lines[i];
  if (!old || code === '') return;
  const mark = markTyping(main);
  try {
    const found = await invoke('grn_line_for_code', { code });
    if (S.grn !== g) return;
    if (found === null || found === undefined) {
      toast(t('Unknown code {0} – only existing items can be received', code), false);
      return;
    }
    // The line the code was typed into, wherever lines removed since moved it; removed itself,
    // it takes nothing.
    const at = g.doc.lines.indexOf(old);
    if (at < 0) return;
    // The quantity as it is now, typed since included.
    const q = old.qty || 1;
    const unit = found.qty ? found.value / found.qty : 0;
    g.doc.lines[at] = { ...found, qty: q, value: unit > 0 ? Math.round(unit * q) : old.value };
    keepTypedIn('#main', mark, () => {
      renderGrn();
      const qty = $(`#grn-lines input[data-i="${at}"][data-f="qty"]`);
      if (qty) qty.focus();
    });
  } finally {
    forgetTyping(mark);
  }
}

/* ---------- The list ---------- */

async function loadGoods() {
  const rows = await invoke('grn_list');
  S.grnList = rows;
  // A reply that arrives after the user moved on must not draw over the other screen.
  if (S.view !== 'goods' || S.grn) return;
  const body = rows.map((r) => `<tr data-id="${esc(r.id)}"><td><b>${esc(r.number)}</b></td><td>${esc(r.date)}</td>`
    + `<td>${esc(r.supplier_name)}</td><td>${esc(r.delivery_note)}</td>`
    + `<td class="num">${esc(money(r.total_value))}</td><td class="num">${esc(money(r.total_gross))}</td>`
    + `<td>${r.status === 'posted' ? `<span class="tag green">${esc(t('Posted'))}</span>` : `<span class="tag amber">${esc(t('Draft'))}</span>`}</td>`
    + `<td class="actions"><button class="btn sm" data-act="grn-open" data-id="${esc(r.id)}">${esc(t('Open'))}</button></td></tr>`).join('');
  const heads = ['Number', 'Date', 'Supplier', 'Delivery note'].map((h) => `<th>${esc(t(h))}</th>`).join('')
    + ['Purchase value', 'Sale value incl. VAT'].map((h) => `<th class="num">${esc(t(h))}</th>`).join('')
    + `<th>${esc(t('Status'))}</th><th></th>`;
  main.innerHTML = `<div class="page goods">
  <div class="page-head"><h1>${esc(t('Goods received'))}</h1><div class="tools">
    <button class="btn" data-act="folder" data-which="grn">📂</button>
    <button class="btn primary" data-act="grn-new">${esc(t('➕ New goods received note'))}</button>
  </div></div>
  <div class="space"></div>
  <table class="tbl grn-list"><thead><tr>${heads}</tr></thead><tbody>${body}</tbody></table>
</div>`;
}

/* ---------- The editor ---------- */

// Opens the note `asked` gives, on the visit of the list it was asked on: a view chosen since,
// this list again included, is where the user went after the editor would have opened.
async function openGrn(asked) {
  const here = visitNow();
  const doc = await asked;
  const [vat, customers, products, info] = await Promise.all([
    invoke('vat_classes'),
    invoke('customers_all'),
    invoke('products_admin', { filter: '' }),
    invoke('settings_get'),
  ]);
  S.vat = vat;
  S.customers = customers;
  if (!here()) return;
  const prices = {};
  for (const p of products) prices[p.id] = p.price;
  S.grn = {
    doc, query: '', sugg: [], confirm: null, error: '', prices,
    incl: !!(info.settings && info.settings.prices_include_vat),
    adding: null, ask: null,
    turn: inTurn(),  // save, post and delete, one after another
  };
  renderGrn();
}

const grnDraft = () => S.grn && S.grn.doc.header.status !== 'posted';

function grnSupplierChoice(h, draft) {
  const opt = (value, text, on) => `<option value="${esc(value)}"${on ? ' selected' : ''}>${esc(text)}</option>`;
  const list = (S.customers || []).filter((c) => c.is_supplier);
  let html = opt('', '–', false);
  html += list.map((c) => opt(c.id, c.company || c.name, c.id === h.supplier_id)).join('');
  if ((h.supplier_id === null || h.supplier_id === undefined) && h.supplier_name) html += opt('', h.supplier_name, true);
  return `<select class="inp grn-w260" id="grn-supplier"${draft ? '' : ' disabled'}>${html}</select>`;
}

function renderGrn() {
  const g = S.grn;
  if (!g) return;
  const h = g.doc.header;
  const draft = grnDraft();
  const dis = draft ? '' : ' disabled';
  // A date holds a figure: a code scanned into it is the next item.
  const field = (id, key, cls, date) =>
    `<input class="inp ${cls}" id="${id}" data-h="${key}" value="${esc(h[key])}"`
    + `${date ? ' placeholder="YYYY-MM-DD" inputmode="numeric"' : ''}${dis}>`;
  const tag = draft ? `<span class="tag amber">${esc(t('Draft'))}</span>` : `<span class="tag green">${esc(t('Posted'))}</span>`;
  const tools = (draft && h.id ? `<button class="btn" data-act="grn-delete">${esc(t('Delete'))}</button>` : '')
    + `<button class="btn" data-act="grn-pdf">📄 PDF</button>`
    + `<button class="btn" data-act="grn-mail" title="${esc(t('Send as PDF by e-mail'))}">✉ ${esc(t('E-mail'))}</button>`
    + (draft ? `<button class="btn primary" data-act="grn-save">${esc(t('Save'))}</button>`
      + `<button class="btn green" data-act="grn-post-ask">${esc(t('📥 Post to stock'))}</button>` : '');
  let confirm = '';
  if (g.confirm === 'post') {
    confirm = `<div class="grn-confirm"><span class="danger">${esc(t('Post this note? Stock will be increased and it can no longer be edited.'))}</span>`
      + `<button class="btn" data-act="grn-confirm-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn green" data-act="grn-post">${esc(t('📥 Post to stock'))}</button></div>`;
  } else if (g.confirm === 'delete') {
    confirm = `<div class="grn-confirm"><span class="danger">${esc(t('Delete this draft?'))}</span>`
      + `<button class="btn" data-act="grn-confirm-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn red" data-act="grn-delete-yes">${esc(t('Delete'))}</button></div>`;
  }
  const search = draft
    ? `<div class="row grn-search"><span class="grn-plus">➕</span>`
      + `<input class="inp" id="grn-q" value="${esc(g.query)}" placeholder="${esc(t('Add item: name or barcode (Enter = first match)'))}"></div>`
      + `<div id="grn-sugg" class="grn-sugg"${placeAttrs(g, 'sugg')}></div>`
    : '';
  const heads = GRN_COLS.map(([label, second, group]) =>
    `<th class="g${group}">${esc(t(label))}<small>${esc(second)}</small></th>`).join('') + '<th></th>';
  const del = draft ? iconLabel('🗑') : '';
  if (!g.widths) g.widths = grnWidths(g.doc.lines);
  const rows = g.doc.lines.map((line, i) => grnRow(line, i, draft, del, g.widths)).join('');
  main.innerHTML = `<div class="page goods grn-editor">
  <div class="page-head">
    <button class="btn" data-act="grn-back">${esc(t('← Back'))}</button>
    <h1>${esc(t('GOODS RECEIVED NOTE No.'))} ${esc(h.number)}</h1><span class="muted">${esc(t('(retail)'))}</span>${tag}
    <div class="tools">${tools}</div>
  </div>
  <div class="ed-notice grn-notice"${placeAttrs(g, 'notice')}>${confirm}${g.error ? `<div class="err grn-err">${esc(g.error)}</div>` : ''}</div>
  <div class="grn-head">
    <div class="form">
      <label>${esc(t('Retailer:'))}</label><b>${esc(S.shop)}</b>
      <label for="grn-unit">${esc(t('Sales unit:'))}</label>${field('grn-unit', 'sales_unit', 'grn-w260')}
      <label for="grn-supplier">${esc(t('Supplier:'))}</label>${grnSupplierChoice(h, draft)}
      <label for="grn-dn">${esc(t('Delivery note No.:'))}</label>
      <div class="row">${field('grn-dn', 'delivery_note', 'grn-w130')}<span class="muted">${esc(t('dated'))}</span>${field('grn-dd', 'delivery_date', 'grn-w120', true)}</div>
    </div>
    <div class="form">
      <label for="grn-number">${esc(t('Number'))}</label>${field('grn-number', 'number', 'grn-w130')}
      <label for="grn-date">${esc(t('dated'))}</label>${field('grn-date', 'date', 'grn-w130', true)}
      <span></span><label class="grn-check"><input type="checkbox" id="grn-upd"${h.update_prices ? ' checked' : ''}${dis}> ${esc(t('Update product sale prices when posting'))}</label>
    </div>
  </div>
  ${search}
  <div class="grn-scroll"><table id="grn-tbl" class="grn-tbl${draft ? '' : ' posted'}" style="${grnWidthStyle(g.widths)}"><thead><tr>${heads}</tr></thead><tbody id="grn-lines">${rows}</tbody></table></div>
  <div class="sum grn-totals" id="grn-totals">${grnTotals()}</div>
</div>`;
  bindGrn();
  holdPlaces(g);
}

function renderGrnSugg() {
  const box = $('#grn-sugg');
  const g = S.grn;
  if (!box || !g) return;
  box.innerHTML = g.sugg.map((p) => `<button class="btn sm" data-act="grn-add" data-id="${esc(p.id)}">${esc(p.name)}`
    + (p.barcode ? `<span class="muted"> · ${esc(p.barcode)}</span>` : '') + '</button>').join('');
  holdPlaces(g);
}

let grnSearchTimer = null;

async function grnSuggest(g) {
  const asked = g.query;
  let sugg = [];
  if (asked.trim() !== '') {
    try {
      sugg = (await invoke('products_admin', { filter: asked })).slice(0, 8);
    } catch (e) {
      return;  // the suggestions stay as they were
    }
  }
  // An answer for a text typed over since, or emptied by an added line, is stale.
  if (S.grn !== g || g.query !== asked) return;
  g.sugg = sugg;
  renderGrnSugg();
}

// The first product found for `text` becomes a line: `asked` is the add-item field's text that
// then leaves it ('' for a code scanned elsewhere).
async function grnSearchEnter(g, text, asked) {
  const sent = { mark: markTyping(main), asked };
  try {
    let found = [];
    try {
      found = await invoke('products_admin', { filter: text });
    } catch (e) {
      found = [];
    }
    if (S.grn !== g) return;
    if (found.length) await grnAddProduct(found[0].id, sent);
    else toast(t('No item found – only existing items can be received'), false);
  } finally {
    forgetTyping(sent.mark);
  }
}

function bindGrn() {
  const g = S.grn;
  for (const el of $$('.grn-head [data-h]')) {
    el.addEventListener('input', () => { g.doc.header[el.dataset.h] = el.value; });
  }
  const supplier = $('#grn-supplier');
  supplier.addEventListener('change', () => {
    g.doc.header.supplier_id = supplier.value === '' ? null : Number(supplier.value);
  });
  const upd = $('#grn-upd');
  upd.addEventListener('change', () => { g.doc.header.update_prices = upd.checked; });
  if (!grnDraft()) return;
  const q = $('#grn-q');
  q.addEventListener('input', () => {
    g.query = q.value;
    clearTimeout(grnSearchTimer);
    grnSearchTimer = setTimeout(() => grnSuggest(g), 150);
  });
  q.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    if (e.repeat) {
      e.preventDefault();
      return;
    }
    if (g.query.trim() === '') return;
    e.preventDefault();
    // A scanner's code goes on its own, past a code before it that found nothing.
    const text = scannedInto(q) || g.query;
    grnSearchEnter(g, text, text).catch(fail);
  });
  const body = $('#grn-lines');
  body.addEventListener('input', grnTyped);
  body.addEventListener('change', grnCommitted);
  renderGrnSugg();
}

// `sent` is the mark and the search text of an Enter in the search field, which looked the
// product up first; a suggestion clicked is marked here.
async function grnAddProduct(id, sent) {
  const g = S.grn;
  if (!g || g.adding) return;
  const added = startAdding(g);
  const { mark, asked } = sent || { mark: markTyping(main), asked: g.query };
  try {
    const line = await invoke('grn_line_for', { product_id: id });
    if (S.grn !== g) return;
    g.doc.lines.push(line);
    g.query = queryAfterAdd($('#grn-q'), asked);
    g.sugg = [];
    keepTypedIn('#main', mark, () => {
      renderGrn();
      const q = $('#grn-q');
      if (q) q.focus();
    });
    // Suggestions for what was typed since, the search text it was typed after gone.
    clearTimeout(grnSearchTimer);
    if (g.query.trim() !== '') grnSuggest(g);
  } catch (e) {
    fail(e);
  } finally {
    added();
    forgetTyping(mark);
  }
}

// A code scanned into a figure of a line or a date, or where no field had the caret, is the next
// item. A line's figures follow from one another, so the line itself is kept as the code's first
// key goes into it, and given back whole.
scanLines(() => (S.view === 'goods' && grnDraft() && $('.grn-editor') ? S.grn : null),
  (g, code) => grnSearchEnter(g, code, ''),
  (f) => {
    const g = S.grn;
    const line = f.dataset.f && g.doc.lines[Number(f.dataset.i)];
    if (!line) return null;
    const was = { ...line };
    const key = fieldKey(f);
    return () => {
      for (const k of Object.keys(line)) if (!(k in was)) delete line[k];
      Object.assign(line, was);
      const at = S.grn === g ? g.doc.lines.indexOf(line) : -1;
      if (at >= 0) refreshGrnRow(at, liveField(f, key));
    };
  });

function grnSave(post) {
  const g = S.grn;
  if (!g) return undefined;
  return saveDocument(g, post ? 'grn_post' : 'grn_save', post, {
    open: () => S.grn === g && S.view === 'goods',
    render: renderGrn,
  });
}

// The list is read once the presses of the editor left are answered, so that it shows what they
// stored.
async function leaveGrn() {
  const left = S.grn;
  S.grn = null;
  if (left) await left.turn.idle();
  return loadGoods();
}

function grnAsk(question) {
  if (!S.grn) return;
  askEditor(S.grn, question);
  renderGrn();
}

/* ---------- Actions ---------- */

Object.assign(ACTIONS, {
  'grn-new': () => openGrn(invoke('grn_new')),
  'grn-open': (el) => openGrn(invoke('grn_get', { id: num(el, 'id') })),
  'grn-back': () => leaveGrn(),
  'grn-save': () => grnSave(false),
  'grn-post-ask': () => grnAsk('post'),
  'grn-post': () => grnSave(true),
  'grn-delete': () => grnAsk('delete'),
  'grn-confirm-cancel': () => grnAsk(null),
  'grn-delete-yes': () => {
    const g = S.grn;
    if (!g) return undefined;
    return g.turn(async () => {
      const mark = markTyping(main);
      try {
        await invoke('grn_delete', { id: g.doc.header.id });
      } catch (e) {
        g.error = errorText(e);
        if (S.grn === g) keepTypedIn('#main', mark, renderGrn);
        return;
      } finally {
        forgetTyping(mark);
      }
      if (S.grn === g) S.grn = null;
      await loadGoods();
    });
  },
  'grn-pdf': () => (S.grn ? invoke('grn_pdf', { doc: S.grn.doc }) : null),
  'grn-mail': () => {
    const g = S.grn;
    if (!g) return;
    const h = g.doc.header;
    const supplier = (S.customers || []).find((c) => c.id === h.supplier_id);
    const address = S.lastDocMail.grn || (supplier && supplier.email) || '';
    openDocMailDialog('grn', t('GOODS RECEIVED NOTE No.') + ' ' + h.number, address);
  },
  'grn-add': (el) => grnAddProduct(num(el, 'id')),
  'grn-del-line': (el) => {
    const g = S.grn;
    const i = num(el, 'i');
    if (!g || i < 0 || i >= g.doc.lines.length) return;
    g.doc.lines.splice(i, 1);
    renderGrn();
  },
  'grn-price-update': (el) => grnPriceUpdate(el),
  'grn-price-keep': () => closeModal(),
});

defineView('goods', 'Goods received', () => leaveGrn());
