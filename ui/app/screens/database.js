// Database screen: table browser, row editor, SQL console, fresh start.

const SQL_EXAMPLES = [
  ['Low stock', 'SELECT id, name, stock, low_stock FROM products WHERE active = 1 AND stock < low_stock ORDER BY stock;'],
  ["Today's sales", "SELECT invoice_no, customer_name, payment_method, total / 100.0 AS total FROM sales WHERE created_at >= date('now','localtime') ORDER BY id DESC;"],
  ['Top products', 'SELECT name, SUM(qty) AS qty, SUM(subtotal) / 100.0 AS revenue FROM sale_items GROUP BY product_id ORDER BY qty DESC LIMIT 20;'],
  ['Daily totals', 'SELECT substr(created_at, 1, 10) AS day, COUNT(*) AS sales, SUM(total) / 100.0 AS revenue FROM sales GROUP BY day ORDER BY day DESC;'],
];

// A load or a filter typed since (a second click on the next page, say) takes over: an older
// answer would put its page back and lose that press. A load browses the table, filter and page
// of its own press, not what an answer that came meanwhile left.
let dbLoads = 0;

async function loadDb() {
  const d = S.db;
  const load = ++dbLoads;
  const want = { table: d.table, filter: d.filter, page: d.page, tab: d.tab };
  const mark = markTyping(main);
  try {
    const tables = await invoke('db_tables');
    if (load !== dbLoads) return;
    d.tables = tables;
    if (want.table === null && tables.length) d.table = want.table = tables[0].name;
    if (want.table !== null && want.tab === 'tables') {
      const data = await invoke('db_browse', { table: want.table, filter: want.filter, page: want.page });
      if (load !== dbLoads) return;
      d.data = data;
      d.page = data.page;
    }
    keepTypedIn('#main', mark, renderDb);
  } finally {
    forgetTyping(mark);
  }
}

// The column's declared type with " PK" and " NOT NULL".
function colType(c) {
  return (c.decl || '') + (c.pk ? ' PK' : '') + (c.notnull ? ' NOT NULL' : '');
}

function cellHtml(c) {
  if (c.null) return '<span class="db-null">NULL</span>';
  if (c.blob) return `<span class="db-null">${esc(c.text)}</span>`;
  const text = String(c.text);
  const chars = Array.from(text);
  return esc(chars.length > 80 ? chars.slice(0, 80).join('') + '…' : text);
}

function dbTablesTab() {
  const d = S.db;
  const list = d.tables.map((tb) =>
    `<button class="db-tbl${tb.name === d.table ? ' on' : ''}" data-act="db-table" data-name="${esc(tb.name)}">`
    + `${esc(tb.name)} <span class="muted">(${tb.rows})</span></button>`).join('');
  let right = '';
  const data = d.data;
  if (data) {
    const pages = Math.max(1, Math.ceil(data.total / data.page_size));
    const first = data.total > 0 ? data.page * data.page_size + 1 : 0;
    const last = data.page * data.page_size + data.rows.length;
    const cols = data.columns.map((c) => `${esc(c.name)} ${esc(colType(c))}`).join('  ·  ');
    const head = '<th></th>' + data.columns.map((c) => `<th>${esc(c.name)}</th>`).join('');
    const rows = data.rows.map((row, i) =>
      `<tr><td class="db-acts"><button class="btn sm ghost" data-act="db-edit" data-i="${i}" title="${esc(t('Edit row'))}">✏</button>`
      + `<button class="btn sm ghost" data-act="db-del" data-i="${i}" title="${esc(t('Delete row'))}">🗑</button></td>`
      + row.map((c) => `<td class="db-cell" title="${esc(c.text)}">${cellHtml(c)}</td>`).join('') + '</tr>').join('');
    right = `<div class="db-right">`
      + `<div class="row"><b class="db-name">${esc(d.table)}</b>`
      + `<input id="db-filter" class="inp" style="width:220px" placeholder="${esc(t('Filter all columns…'))}" value="${esc(d.filter)}">`
      + `<button class="btn sm" data-act="db-new">${esc(t('➕ New row'))}</button>`
      + `<span class="grow"></span>`
      + `<button class="btn sm" data-act="db-page" data-d="-1"${data.page > 0 ? '' : ' disabled'}>◀</button>`
      + `<span class="db-range">${esc(t('{0}–{1} of {2}', first, last, data.total))}</span>`
      + `<button class="btn sm" data-act="db-page" data-d="1"${data.page + 1 < pages ? '' : ' disabled'}>▶</button></div>`
      + `<div class="muted db-cols">${cols}</div>`
      + `<table class="tbl db-grid"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table></div>`;
  }
  return `<div class="db-body db-tables"><div class="db-list"><div class="row"><b>${esc(t('Tables'))}</b>`
    + `<button class="btn sm ghost" data-act="db-reload" title="${esc(t('Refresh'))}">⟳</button></div>${list}</div>${right}</div>`;
}

function dbSqlTab() {
  const d = S.db;
  const examples = SQL_EXAMPLES.map(([label], i) =>
    `<button class="btn sm" data-act="db-example" data-i="${i}">${esc(t(label))}</button>`).join('');
  let result = '';
  const r = d.result;
  if (r && r.error !== undefined) {
    result = `<div class="err db-error">${esc(t('Error: {0}', r.error))}</div>`;
  } else if (r && r.changes !== null && r.changes !== undefined) {
    result = `<div class="ok">${esc(t('✔ OK – {0} row(s) affected · {1} ms', r.changes, r.ms))}</div>`;
  } else if (r) {
    const head = r.columns.map((c) => `<th>${esc(c)}</th>`).join('');
    const rows = r.rows.map((row) => '<tr>'
      + row.map((c) => `<td class="db-cell" title="${esc(c.text)}">${cellHtml(c)}</td>`).join('') + '</tr>').join('');
    result = `<div class="muted db-summary">${esc(t('{0} row(s){1} · {2} ms', r.rows.length, r.truncated ? t(' (truncated)') : '', r.ms))}</div>`
      + `<div class="db-result"><table class="tbl db-grid"><thead><tr>${head}</tr></thead><tbody>${rows}</tbody></table></div>`;
  }
  return `<div class="db-body db-sql"><div class="row wrap"><span class="muted">${esc(t('Examples:'))}</span>${examples}</div>`
    + `<textarea id="db-sql" class="inp mono" placeholder="SELECT * FROM products WHERE stock &lt; 10;">${esc(d.sql)}</textarea>`
    + `<div class="row"><button class="btn primary" data-act="db-run" title="Ctrl+Enter">${esc(t('▶ Run'))}</button>`
    + `<span class="muted" style="font-size:12px">${esc(t('Ctrl+Enter to run · results limited to 1000 rows'))}</span></div>`
    + result + '</div>';
}

function renderDb() {
  if (S.view !== 'db') return;
  const d = S.db;
  main.innerHTML = `<div class="page db-page"><div class="page-head">`
    + `<button class="btn" data-act="nav" data-view="settings">${esc(t('← Back to settings'))}</button>`
    + `<h1>${esc(t('Database'))}</h1>`
    + `<div class="seg"><button class="${d.tab === 'tables' ? 'on' : ''}" data-act="db-tab" data-tab="tables">${esc(t('🗂 Tables'))}</button>`
    + `<button class="${d.tab === 'sql' ? 'on' : ''}" data-act="db-tab" data-tab="sql">⌨ SQL</button></div>`
    + `<div class="tools"><button class="btn red" data-act="reset-ask" title="${esc(t('Customers, products, categories, sellers and settings are kept. A backup is made first.'))}">`
    + `${esc(t('🧹 Delete all sales and goods received notes…'))}</button></div></div>`
    + `<div class="danger db-warn">${esc(t('⚠ Direct database access – edits bypass app rules (stock, totals). Back up the data folder first.'))}</div>`
    + (d.tab === 'sql' ? dbSqlTab() : dbTablesTab()) + '</div>';
  if (typeof iconize === 'function') iconize(main);
  const filter = $('#db-filter');
  if (filter) filter.addEventListener('input', onDbFilter);
  const area = $('#db-sql');
  if (area) {
    area.addEventListener('input', () => { d.sql = area.value; });
    area.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        d.sql = area.value;
        runSql().catch(fail);
      }
    });
  }
}

let dbFilterTimer = null;
function onDbFilter(e) {
  const d = S.db;
  d.filter = e.target.value;
  d.page = 0;
  const load = ++dbLoads;
  clearTimeout(dbFilterTimer);
  dbFilterTimer = setTimeout(async () => {
    // A page or table pressed since loads with this filter already.
    if (load !== dbLoads) return;
    const mark = markTyping(main);
    try {
      const data = await invoke('db_browse', { table: d.table, filter: d.filter, page: 0 });
      if (load !== dbLoads) return;
      d.data = data;
      d.page = data.page;
      keepTypedIn('#main', mark, () => {
        renderDb();
        const input = $('#db-filter');
        if (input) {
          input.focus();
          input.setSelectionRange(input.value.length, input.value.length);
        }
      });
    } catch (err) {
      fail(err);
    } finally {
      forgetTyping(mark);
    }
  }, 250);
}

async function runSql() {
  const d = S.db;
  if (!d.sql.trim()) return;
  const mark = markTyping(main);
  try {
    d.result = await invoke('db_sql', { sql: d.sql });
  } catch (e) {
    d.result = { error: errorText(e) };
  }
  keepTypedIn('#main', mark, renderDb);
}

function openRowEditor(index) {
  const d = S.db;
  const data = d.data;
  const isNew = index === null;
  const cells = isNew ? data.columns.map(() => ({ text: '', null: false, blob: false })) : data.rows[index];
  const lines = data.columns.map((c, i) => {
    const cell = cells[i];
    const label = `<div>${esc(c.name)}<div class="muted db-type">${esc(colType(c))}</div></div>`;
    if (cell.blob) return `${label}<span class="db-null">${esc('<blob – read only>')}</span><span></span>`;
    const text = String(cell.text);
    const ph = isNew ? ` placeholder="${esc(t('(default)'))}"` : '';
    const off = cell.null ? ' disabled' : '';
    const input = text.length > 60 || text.includes('\n')
      ? `<textarea class="inp" rows="3" data-col="${i}"${ph}${off}>${esc(text)}</textarea>`
      : `<input class="inp" data-col="${i}" value="${esc(text)}"${ph}${off}>`;
    return `${label}${input}<label class="db-nullbox"><input type="checkbox" data-null="${i}"${cell.null ? ' checked' : ''}> NULL</label>`;
  }).join('');
  const title = isNew ? t('New row') : t('Edit row (rowid {0})', data.rowids[index]);
  openModal(`<h2>${esc(title)}</h2><div class="db-form">${lines}</div>`
    + '<div class="err-slot"><div class="err" id="db-row-err"></div></div>'
    + `<div class="foot"><button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>`
    + `<button class="btn primary" data-act="db-row-save" data-i="${isNew ? '' : index}">${esc(t('Save'))}</button></div>`);
  $$('[data-null]', modal).forEach((box) => box.addEventListener('change', () => {
    const input = $(`[data-col="${box.dataset.null}"]`, modal);
    if (input) input.disabled = box.checked;
  }));
}

async function saveRow(indexText) {
  const mine = dialogNow();
  const d = S.db;
  const data = d.data;
  const isNew = indexText === '';
  const row = isNew ? null : data.rows[Number(indexText)];
  const fields = [];
  data.columns.forEach((c, i) => {
    const input = $(`[data-col="${i}"]`, modal);
    if (!input) return;
    const isNull = $(`[data-null="${i}"]`, modal).checked;
    const value = isNull ? null : input.value;
    if (isNew) {
      fields.push({ column: c.name, value });
      return;
    }
    const cell = row[i];
    if (isNull !== cell.null || (!isNull && input.value !== cell.text)) fields.push({ column: c.name, value });
  });
  try {
    if (isNew) await invoke('db_insert_row', { table: d.table, fields });
    else await invoke('db_update_row', { table: d.table, rowid: data.rowids[Number(indexText)], fields });
  } catch (e) {
    // Another row's editor opened since keeps its own error line: the refusal is a toast.
    const box = mine() ? $('#db-row-err') : null;
    if (box) box.textContent = errorText(e);
    else fail(e);
    return;
  }
  if (mine()) closeModal();
  await loadDb();
}

function openResetDialog(error) {
  const word = t('DELETE');
  const fiscal = S.settings && S.settings.fiscal && S.settings.fiscal.enabled;
  openModal(`<div class="db-reset"><h2>${esc(t('Fresh start'))}</h2>`
    + `<p>${esc(t('This permanently deletes ALL sales (invoices) and ALL goods received notes, and sets the stock of every product to 0.'))}</p>`
    + `<p class="muted">${esc(t('Customers, products, categories, sellers and settings are kept. A backup is made first.'))}</p>`
    + (fiscal ? `<p class="danger">${esc(t('Fiscal verification is enabled: invoice numbers will start again at 1. Numbers already reported to FURS must not be reused – change the business premise or device ID before selling again.'))}</p>` : '')
    + `<div class="row"><span>${esc(t('Type {0} to confirm', word))}</span>`
    + '<input id="reset-word" class="inp" style="width:140px" autocomplete="off" autofocus></div>'
    + errSlot(error, 'db-error')
    + `<div class="foot"><button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>`
    + `<button class="btn red" data-act="reset-do">${esc(t('🧹 Delete'))}</button></div></div>`);
}

async function runReset() {
  const mine = dialogNow();
  const input = $('#reset-word');
  const confirm = input ? input.value : '';
  const mark = markTyping(modal);
  try {
    await invoke('data_reset', { confirm });
  } catch (e) {
    if (mine()) keepTypedIn('#modal', mark, () => openResetDialog(errorText(e)));
    else fail(e);
    return;
  } finally {
    forgetTyping(mark);
  }
  if (mine()) closeModal();
  S.grn = null;
  S.wo = null;
  S.rep = null;
  await go(S.view);
}

Object.assign(ACTIONS, {
  'db-tab': (el) => { S.db.tab = el.dataset.tab; return loadDb(); },
  'db-reload': () => loadDb(),
  'db-table': (el) => {
    S.db.table = el.dataset.name;
    S.db.page = 0;
    S.db.filter = '';
    return loadDb();
  },
  'db-page': (el) => { S.db.page += num(el, 'd'); return loadDb(); },
  'db-new': () => openRowEditor(null),
  'db-edit': (el) => openRowEditor(num(el, 'i')),
  'db-del': async (el) => {
    const i = num(el, 'i');
    const rowid = S.db.data.rowids[i];
    if (!window.confirm(t("Delete rowid {0} from '{1}'? This cannot be undone.", rowid, S.db.table))) return;
    await invoke('db_delete_row', { table: S.db.table, rowid });
    await loadDb();
  },
  'db-example': (el) => {
    S.db.sql = SQL_EXAMPLES[num(el, 'i')][1];
    renderDb();
    return runSql();
  },
  'db-run': () => {
    const area = $('#db-sql');
    if (area) S.db.sql = area.value;
    return runSql();
  },
  'db-row-save': (el) => saveRow(el.dataset.i),
  'reset-ask': () => openResetDialog(),
  'reset-do': () => runReset(),
});

defineView('db', 'Database', loadDb);
