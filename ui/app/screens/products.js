// Products screen, product dialog and category editor.

Object.assign(S, {
  pcat: '',                       // '' all, 'none' without category, else a category id as text
  psort: { key: 'name', dir: 1 },
  cats: [],
  prodEdit: null,
  catEdit: null,
});
if (!('vat' in S)) S.vat = null;  // shared with the goods received note editor

const PCOLS = [
  ['name', 'Name'],
  ['category', 'Category'],
  ['code', 'Code (barcode)'],
  ['price', 'Price'],
  ['vat', 'VAT'],
  ['stock', 'Stock'],
];
const PCOLS_RIGHT = new Set(['price', 'stock']);

// Colours proposed for new categories, in turn.
const PALETTE = [
  [255, 214, 165], [202, 255, 191], [155, 246, 255], [189, 178, 255], [255, 198, 255],
  [253, 255, 182], [160, 196, 255], [255, 173, 173], [200, 230, 201], [255, 224, 178],
];

function toHex(color) {
  return '#' + color.map((c) => {
    const v = Math.min(255, Math.max(0, Math.round(Number(c) || 0)));
    return (v < 16 ? '0' : '') + v.toString(16);
  }).join('');
}

function fromHex(text) {
  return [1, 3, 5].map((at) => parseInt(text.slice(at, at + 2), 16));
}

// One collator for a whole sort: building one per comparison is what makes large lists slow.
let productCollator = null;
function productsCollator() {
  if (!productCollator || productCollator.lang !== LANG) {
    productCollator = { lang: LANG, c: new Intl.Collator(LANG, { numeric: true, sensitivity: 'base' }) };
  }
  return productCollator.c;
}

const categoryById = () => new Map(S.cats.map((c) => [c.id, c]));

function productSortValue(p, key, cats) {
  switch (key) {
    case 'category': {
      const c = p.category_id === null || p.category_id === undefined ? null : cats.get(p.category_id);
      return c ? c.name : '\uffff';  // after every name when ascending
    }
    case 'code': return p.barcode || '';
    case 'price': return p.price;
    case 'vat': return p.vat_rate;
    case 'stock': return p.stock;
    default: return p.name;
  }
}

function compareProducts(key, dir, cats) {
  const coll = productsCollator();
  return (a, b) => {
    const va = productSortValue(a, key, cats);
    const vb = productSortValue(b, key, cats);
    let r = typeof va === 'number' && typeof vb === 'number' ? va - vb : coll.compare(String(va), String(vb));
    if (r === 0) r = coll.compare(a.name, b.name);
    return r * dir;
  };
}

/* ---------- The list ---------- */

// A label's HTML with its emoji already drawn as an icon. Two thousand rows that each carry the
// emoji would have the page's icon observer build the same icon two thousand times.
function iconLabel(text) {
  const tpl = document.createElement('template');
  tpl.innerHTML = esc(text);
  iconize(tpl.content);
  return tpl.innerHTML;
}

let pfilterTimer = null;

async function loadProducts() {
  const [rows, vat, cats] = await Promise.all([
    invoke('products_admin', { filter: S.pfilter }),
    invoke('vat_classes'),
    invoke('categories'),
  ]);
  S.products = rows;
  S.vat = vat;
  S.cats = cats;
  // A reply that arrives after the user moved on must not draw over the other screen.
  if (S.view !== 'products') return;
  if (!$('#pfilter')) drawProductsFrame();
  renderProductsTable();
}

function drawProductsFrame() {
  main.innerHTML = `<div class="page products">
  <div class="page-head"><h1>${esc(t('Products'))}</h1><div class="tools">
    <button class="btn" data-act="stock-recalc" title="${esc(t('Stock = received on posted goods received notes − sold'))}">${esc(t('♻ Recalculate stock'))}</button>
    <button class="btn" data-act="categories">${esc(t('🏷 Categories'))}</button>
    <button class="btn primary" data-act="product-new">${esc(t('➕ New product'))}</button>
  </div></div>
  <div class="row pfilters">
    <input class="inp" id="pfilter" placeholder="${esc(t('Filter by name or barcode'))}" value="${esc(S.pfilter)}">
    <select class="inp" id="pcat"></select>
  </div>
  <div class="space"></div>
  <div id="ptable"></div>
</div>`;
  $('#pcat').addEventListener('change', (e) => {
    S.pcat = e.target.value;
    renderProductsTable();
  });
  $('#pfilter').addEventListener('input', (e) => {
    S.pfilter = e.target.value;
    clearTimeout(pfilterTimer);
    pfilterTimer = setTimeout(() => loadProducts().catch(fail), 150);
  });
}

function renderProductsTable() {
  const table = $('#ptable');
  if (!table) return;
  const cats = categoryById();
  // A category deleted since it was chosen would leave an empty list under "All categories".
  if (S.pcat !== '' && S.pcat !== 'none' && !cats.has(Number(S.pcat))) S.pcat = '';

  let rows = S.products;
  if (S.pcat === 'none') rows = rows.filter((p) => p.category_id === null || p.category_id === undefined);
  else if (S.pcat !== '') rows = rows.filter((p) => p.category_id === Number(S.pcat));
  rows = rows.slice().sort(compareProducts(S.psort.key, S.psort.dir, cats));

  const opt = (value, text) =>
    `<option value="${esc(value)}"${S.pcat === value ? ' selected' : ''}>${esc(text)}</option>`;
  $('#pcat').innerHTML = opt('', t('All categories')) + opt('none', t('No category'))
    + S.cats.map((c) => opt(String(c.id), '■ ' + c.name)).join('');

  const stock = rows.reduce((sum, p) => sum + p.stock, 0);
  const heads = PCOLS.map(([key, label]) => {
    const arrow = S.psort.key === key ? (S.psort.dir > 0 ? ' ▲' : ' ▼') : '';
    const cls = 'psort' + (PCOLS_RIGHT.has(key) ? ' num' : '');
    return `<th class="${cls}" data-act="psort" data-key="${key}" title="${esc(t('Sort'))}">${esc(t(label))}${arrow}</th>`;
  }).join('');
  const edit = iconLabel(t('✏ Edit'));
  const body = rows.map((p) => {
    const c = p.category_id === null || p.category_id === undefined ? null : cats.get(p.category_id);
    const cat = c
      ? `<span class="swatch pswatch" style="background:${esc(toHex(c.color))}"></span>${esc(c.name)}`
      : '<span class="muted">–</span>';
    const stockCls = p.badge === 'green' ? 'ok' : 'danger';
    return `<tr data-id="${esc(p.id)}"><td>${esc(p.name)}</td><td class="pcat">${cat}</td>`
      + `<td class="mono">${esc(p.barcode || '')}</td><td class="num">${esc(p.price_fmt)}</td>`
      + `<td${p.vat_explicit ? '' : ' class="muted"'}>${esc(fmtRate(p.vat_rate))}%</td>`
      + `<td class="num"><b class="${stockCls}">${esc(p.stock)}</b> <span class="muted">${esc(p.unit)}</span></td>`
      + `<td class="actions"><button class="btn sm" data-act="product-edit" data-id="${esc(p.id)}">${edit}</button></td></tr>`;
  }).join('');
  table.innerHTML = `<div class="muted pcount">${esc(t('{0} products', rows.length))} · ${esc(t('Stock'))}: ${esc(stock)}</div>`
    + `<table class="tbl ptbl"><thead><tr>${heads}<th></th></tr></thead><tbody>${body}</tbody></table>`;
}

/* ---------- Product dialog ---------- */

// What the dialog saved, until the list is read again.
const productsSaved = savedRecords();

// `p` is a row of the list, or what a refused save gave back (its turn included).
function openProductDialog(p, error) {
  const r = {
    ...(p || {
      id: 0, name: '', barcode: '', price_plain: '', stock: 0, low_stock: 20, unit: 'kos',
      vat_class_id: null, category_id: null,
    }),
  };
  if (!r.turn) r.turn = inTurn();  // save and delete, one after another
  S.prodEdit = r;
  const vat = S.vat || { classes: [], default_id: null };
  const def = vat.classes.find((c) => c.id === vat.default_id);
  const option = (value, text, on) =>
    `<option value="${esc(value)}"${on ? ' selected' : ''}>${esc(text)}</option>`;
  const vatOptions = option('', t('Default ({0})', def ? def.name : '–'), r.vat_class_id === null)
    + vat.classes.map((c) => option(c.id, c.name, r.vat_class_id === c.id)).join('');
  const catOptions = option('', t('No category'), r.category_id === null)
    + S.cats.map((c) => option(c.id, '■ ' + c.name, r.category_id === c.id)).join('');
  const unit = r.unit || 'kos';
  const html = `<div class="pdlg">
  <h2>${esc(t(r.id ? 'Edit product' : 'New product'))}</h2>
  <div class="form">
    <label for="pd-name">${esc(t('Name *'))}</label><input class="inp" id="pd-name" value="${esc(r.name)}" autofocus>
    <label for="pd-barcode">${esc(t('Code (barcode)'))} *</label><input class="inp mono" id="pd-barcode" value="${esc(r.barcode || '')}">
    <label for="pd-price">${esc(t('Price ({0})', CUR))}</label><input class="inp pd-short" id="pd-price" value="${esc(r.price_plain)}" inputmode="decimal">
    <label for="pd-vat">${esc(t('VAT class'))}</label><select class="inp" id="pd-vat">${vatOptions}</select>
    <label for="pd-cat">${esc(t('Category'))}</label><select class="inp" id="pd-cat">${catOptions}</select>
    <label for="pd-unit">${esc(t('Unit of measure'))}</label><input class="inp pd-unit" id="pd-unit" value="${esc(unit)}">
    <label>${esc(t('Stock'))}</label><div class="pd-stock"><b>${esc(r.stock)}</b> <span class="muted">${esc(unit)}</span>
      <div class="muted pd-note">${esc(t('Stock is calculated from goods received notes and sales.'))}</div></div>
    <label for="pd-low">${esc(t('Low-stock level'))}</label><input class="inp pd-short" id="pd-low" value="${esc(r.low_stock)}" inputmode="numeric">
  </div>
  ${errSlot(error, 'pd-err')}
  <div class="foot">
    <button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>
    ${r.id ? `<button class="btn red" data-act="product-delete" data-id="${esc(r.id)}">${esc(t('Delete'))}</button>` : ''}
    <button class="btn primary" data-act="product-save">${esc(t('Save'))}</button>
  </div>
</div>`;
  openModal(html);
}

// The dialog of `turn`, while it is open: a press waiting for an earlier one's answer acts only
// on its own dialog, not on one opened after it was closed.
const productDialog = (turn) => (S.prodEdit && S.prodEdit.turn === turn && $('.pdlg', modal) ? S.prodEdit : null);

function productDone(turn) {
  if (turn.more()) return null;  // the next press saves what was typed since, under this id
  if (productDialog(turn)) closeModal();
  return loadProducts();
}

// A second press while the first save is answered waits for it and saves what was typed since
// under the id it gave: a new product is stored once.
function saveProduct() {
  const turn = S.prodEdit && S.prodEdit.turn;
  if (!turn) return undefined;
  return turn(async () => {
    const edit = productDialog(turn);
    if (!edit) return;
    const field = (id) => $('#' + id, modal).value;
    const choice = (id) => (field(id) === '' ? null : Number(field(id)));
    const product = {
      id: edit.id,
      name: field('pd-name'),
      barcode: field('pd-barcode'),
      price: field('pd-price'),
      low_stock: field('pd-low'),
      unit: field('pd-unit'),
      vat_class_id: choice('pd-vat'),
      category_id: choice('pd-cat'),
    };
    // The dialog and the list show the price as typed.
    const shown = ({ price, ...typed }) => ({ ...typed, price_plain: price });
    // A dialog the user closed meanwhile is not drawn again over another: the refusal is then
    // told in a toast.
    const refused = (error, mark) => (productDialog(turn)
      ? keepTypedIn('#modal', mark, () => openProductDialog({ ...edit, ...shown(product) }, error)) : fail(error));
    const send = () => invoke('product_save', { product });
    const stored = await storeOnce(edit, product, send, productsSaved, refused, shown);
    if (stored) await productDone(turn);
  });
}

// A code scanned into the price or the low-stock level, or where no field had the caret, is the
// product's code when none is typed yet; else the form says it was not taken as a figure.
scanTaker({
  here: (f) => modalOpen() && !!$('.pdlg', modal) && (f === document.body || modal.contains(f)),
  item: (code) => {
    const barcode = $('#pd-barcode', modal);
    if (barcode && barcode.value.trim() === '') {
      barcode.value = code;
      barcode.dispatchEvent(new Event('input', { bubbles: true }));
      return;
    }
    const slot = $('.err-slot', modal);
    if (slot) slot.outerHTML = errSlot(t('Scanned code {0}: not taken as a figure', code), 'pd-err');
  },
});

/* ---------- Category editor ---------- */

function openCategories() {
  S.catEdit = {
    rows: S.cats.map((c) => ({ id: c.id, name: c.name, color: c.color.slice() })),
    deleted: [],
    error: '',
    turn: inTurn(),
  };
  openModal('<div id="cat-editor" class="cat-editor"></div>');
  const box = $('#cat-editor');
  // Typing and picking change the rows at once without a redraw, so focus and caret stay.
  box.addEventListener('input', (e) => {
    const row = S.catEdit && S.catEdit.rows[Number(e.target.dataset.i)];
    if (!row) return;
    if (e.target.classList.contains('cat-name')) row.name = e.target.value;
    else if (e.target.classList.contains('cat-color')) row.color = fromHex(e.target.value);
  });
  renderCategories();
}

function renderCategories() {
  const box = $('#cat-editor');
  const ce = S.catEdit;
  if (!box || !ce) return;
  const rows = ce.rows.map((r, i) => `<tr>
    <td><input type="color" class="cat-color" data-i="${i}" data-f="color" value="${esc(toHex(r.color))}"></td>
    <td><input class="inp cat-name" data-i="${i}" data-f="name" value="${esc(r.name)}"></td>
    <td>${i > 0 ? `<button class="btn sm" data-act="cat-up" data-i="${i}" title="${esc(t('Move up'))}">▲</button>` : ''}</td>
    <td><button class="btn sm" data-act="cat-del" data-i="${i}" title="${esc(t('Delete'))}">🗑</button></td>
  </tr>`).join('');
  box.innerHTML = `<h2>${esc(t('Categories'))}</h2>
  <div class="muted">${esc(t('The colour is used for the product tiles on the POS screen.'))}</div>
  <table class="cat-tbl"><thead><tr class="muted"><th>${esc(t('Color'))}</th><th>${esc(t('Name'))}</th><th></th><th></th></tr></thead>
  <tbody>${rows}</tbody></table>
  <button class="btn cat-add" data-act="cat-add">${esc(t('➕ Add category'))}</button>
  ${errSlot(ce.error, 'cat-err')}
  <div class="foot">
    <button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>
    <button class="btn primary" data-act="cat-save">${esc(t('Save'))}</button>
  </div>`;
}

// New rows carry id 0: a second press while the first save is answered waits for it, and the
// rows it stored take their ids from the list read back, so that they are stored once.
function saveCategories() {
  const ce = S.catEdit;
  if (!ce) return undefined;
  return ce.turn(async () => {
    if (S.catEdit !== ce || !$('#cat-editor')) return;
    if (ce.rows.some((r) => r.name.trim() === '')) {
      ce.error = t('Category name is required');
      renderCategories();
      return;
    }
    const rows = ce.rows.slice();
    const deleted = ce.deleted.length;
    const mark = markTyping($('#cat-editor'));
    try {
      await invoke('categories_save', {
        list: rows.map((r) => ({ id: r.id, name: r.name, color: r.color })),
        deleted: ce.deleted,
      });
      ce.deleted = ce.deleted.slice(deleted);
      if (ce.turn.more()) {
        // Stored in the order sent. A new row deleted since is deleted with the next save.
        const stored = await invoke('categories');
        if (stored.length === rows.length) {
          rows.forEach((r, i) => {
            if (r.id) return;
            r.id = stored[i].id;
            if (!ce.rows.includes(r)) ce.deleted.push(r.id);
          });
        }
      }
    } catch (e) {
      ce.error = errorText(e);
      keepTypedIn('#cat-editor', mark, renderCategories);
      return;
    } finally {
      forgetTyping(mark);
    }
    if (ce.turn.more()) return;
    if (S.catEdit === ce && $('#cat-editor')) closeModal();
    await loadProducts();
  });
}

/* ---------- Actions ---------- */

Object.assign(ACTIONS, {
  'product-new': () => openProductDialog(null),
  'product-edit': (el) => {
    const p = S.products.find((x) => x.id === num(el, 'id'));
    if (p) openProductDialog(productsSaved.shown(p, S.products));
  },
  'product-save': () => saveProduct(),
  'product-delete': (el) => {
    const turn = S.prodEdit && S.prodEdit.turn;
    if (!turn) return undefined;
    return turn(async () => {
      if (!productDialog(turn)) return;
      try {
        await invoke('product_delete', { id: num(el, 'id') });
      } catch (e) {
        fail(e);
        return;
      }
      if (productDialog(turn)) closeModal();
      await loadProducts();
    });
  },
  psort: (el) => {
    const key = el.dataset.key;
    S.psort = S.psort.key === key ? { key, dir: -S.psort.dir } : { key, dir: 1 };
    renderProductsTable();
  },
  'stock-recalc': async () => {
    const ask = 'Recalculate the stock of all products from posted goods received notes minus sales? '
      + 'Current stock values will be replaced.';
    if (!window.confirm(t(ask))) return;
    await invoke('stock_recalculate');
    await loadProducts();
  },
  categories: () => openCategories(),
  'cat-add': () => {
    const ce = S.catEdit;
    if (!ce) return;
    ce.rows.push({ id: 0, name: '', color: PALETTE[ce.rows.length % 10].slice() });
    renderCategories();
    const names = $$('#cat-editor .cat-name');
    if (names.length) names[names.length - 1].focus();
  },
  'cat-up': (el) => {
    const ce = S.catEdit;
    const i = num(el, 'i');
    if (!ce || i < 1 || i >= ce.rows.length) return;
    [ce.rows[i - 1], ce.rows[i]] = [ce.rows[i], ce.rows[i - 1]];
    renderCategories();
  },
  'cat-del': (el) => {
    const ce = S.catEdit;
    const i = num(el, 'i');
    if (!ce || i < 0 || i >= ce.rows.length) return;
    const [gone] = ce.rows.splice(i, 1);
    if (gone.id) ce.deleted.push(gone.id);
    renderCategories();
  },
  'cat-save': () => saveCategories(),
});

defineView('products', 'Products', loadProducts);
