// Reports screen: the daily sales report, the sales report of a period and the stock report,
// each also written as PDF, e-mailed, and kept in the reports folder.

// A date as "YYYY-MM-DD" in the PC's own time zone; toISOString would give the UTC date, which
// is the day before or after around midnight.
function ymd(d) {
  const two = (n) => (n < 10 ? '0' : '') + n;
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

function newReportState() {
  const now = new Date();
  return {
    tab: 'daily',
    day: ymd(now),
    from: ymd(new Date(now.getFullYear(), now.getMonth(), 1)),
    to: ymd(now),
    stockDate: '',
    products: false,
    email: '',
    data: null,
    dataTab: '',  // the tab `data` was loaded for
    error: '',
  };
}

// What the PDF and the e-mail are made of: the report that the current tab shows.
function reportParams() {
  const r = S.rep;
  if (r.tab === 'stock') return { kind: 'stock', from: '', to: '', date: r.stockDate || null, products: false };
  const daily = r.tab === 'daily';
  return { kind: 'sales', from: daily ? r.day : r.from, to: daily ? r.day : r.to, date: null, products: !!r.products };
}

// Each load gets a number; a reply is shown only when no later load has started, so a slow
// stock report can never be drawn under a sales tab that was chosen after it.
let reportLoadSeq = 0;

async function loadReports() {
  if (!S.rep) S.rep = newReportState();
  const r = S.rep;
  r.error = '';
  const seq = ++reportLoadSeq;
  const tab = r.tab;
  let data = null;
  let error = '';
  try {
    if (tab === 'stock') data = await invoke('report_stock', { date: r.stockDate || null });
    else if (tab === 'daily') data = await invoke('report_sales', { from: r.day, to: r.day });
    else data = await invoke('report_sales', { from: r.from, to: r.to });
  } catch (e) {
    error = errorText(e);
  }
  if (seq !== reportLoadSeq || S.rep !== r) return;
  r.data = data;
  r.dataTab = tab;
  r.error = error;
  if (S.view === 'reports') renderReports();
}

/* ---------- Tables ---------- */

// rows: [key, value text, strong]
function kvTable(rows) {
  return '<table class="tbl rep-kv"><tbody>'
    + rows.map(([key, value, strong]) => `<tr><td class="muted">${esc(key)}</td>`
      + `<td class="num">${strong ? `<b>${esc(value)}</b>` : esc(value)}</td></tr>`).join('')
    + '</tbody></table>';
}

function groupTable(title, rows, label) {
  if (!rows || !rows.length) return '';
  return `<h2>${esc(t(title))}</h2><table class="tbl rep-group"><tbody>`
    + rows.map((g) => `<tr><td>${esc(label(g.label))}</td><td class="num">${esc(g.count)}</td>`
      + `<td class="num"><b>${esc(money(g.total))}</b></td></tr>`).join('')
    + '</tbody></table>';
}

const repTh = (text, right) => `<th${right ? ' class="num"' : ''}>${esc(t(text))}</th>`;

function renderSalesReport(d, daily, products) {
  const kv = [[t('Number of invoices'), String(d.count)]];
  if (d.count !== 0) kv.push([t('Invoices'), `${d.first_invoice} – ${d.last_invoice}`]);
  kv.push(
    [t('Subtotal'), money(d.subtotal)],
    [t('Discount'), (d.discount > 0 ? '-' : '') + money(d.discount)],  // no minus on zero
    [t('Amount excl. VAT'), money(d.net)],
    [t('VAT'), money(d.vat)],
    [t('Total incl. VAT'), money(d.total), true],
  );
  let html = `<h2>${esc(t('Totals'))}</h2>${kvTable(kv)}`;

  const vatRows = (d.vat_lines || []).map((v) => '<tr>'
    + `<td>${esc(v.rate < 0 ? t('other') : fmtRate(v.rate) + '%')}</td>`
    + `<td class="num">${esc(money(v.base))}</td><td class="num">${esc(money(v.vat))}</td>`
    + `<td class="num">${esc(money(v.base + v.vat))}</td></tr>`).join('');
  html += `<h2>${esc(t('VAT recap'))}</h2><table class="tbl rep-vat"><thead><tr>`
    + repTh('VAT rate') + repTh('Amount excl. VAT', true) + repTh('VAT', true) + repTh('Total', true)
    + `</tr></thead><tbody>${vatRows}</tbody></table>`;

  html += groupTable('Payment methods', d.payments, (l) => t(l));
  html += groupTable('Sellers', d.sellers, (l) => l);
  if (d.fiscal_ok + d.fiscal_pending + d.fiscal_error > 0) {
    html += `<h2>${esc(t('Fiscal verification'))}</h2>` + kvTable([
      [t('Confirmed (EOR)'), String(d.fiscal_ok)],
      [t('Waiting for FURS confirmation'), String(d.fiscal_pending)],
      [t('Rejected'), String(d.fiscal_error)],
    ]);
  }
  if (!daily) html += groupTable('By day', d.days, (l) => l);
  if (products && d.products && d.products.length) {
    html += `<h2>${esc(t('Products'))}</h2><table class="tbl rep-products"><thead><tr>`
      + repTh('Item name') + repTh('Qty', true) + repTh('Total', true) + '</tr></thead><tbody>'
      + d.products.map((p) => `<tr><td>${esc(p.name)}</td><td class="num">${esc(p.qty)}</td>`
        + `<td class="num">${esc(money(p.total))}</td></tr>`).join('')
      + '</tbody></table>';
  }
  return `<div class="rep-sales">${html}</div>`;
}

function renderStockReport(d) {
  const today = !!d.is_today;
  const head = ['Code', 'Item name', 'Unit'].map((h) => repTh(h)).join('')
    + ['Received', 'Sold', 'Written off', 'Balance'].map((h) => repTh(h, true)).join('')
    + (today ? repTh('Stock', true) : '') + repTh('Purchase price', true) + repTh('Value', true);
  const rows = (d.rows || []).map((r) => {
    const bal = `<td class="num"><b${r.balance < 0 ? ' class="danger"' : ''}>${esc(r.balance)}</b></td>`;
    const cur = today ? `<td class="num${r.current !== r.balance ? ' muted' : ''}">${esc(r.current)}</td>` : '';
    return `<tr><td class="mono">${esc(r.code)}</td><td>${esc(r.name)}</td><td>${esc(r.unit)}</td>`
      + `<td class="num">${esc(r.received)}</td><td class="num">${esc(r.sold)}</td>`
      + `<td class="num">${esc(r.written_off ?? 0)}</td>${bal}${cur}`
      + `<td class="num">${esc(fmtMoney(r.purchase_price))}</td><td class="num">${esc(fmtMoney(r.value))}</td></tr>`;
  }).join('');
  const wo = d.total_written_off ?? 0;
  const total = '<tr class="rep-total"><td></td>'
    + `<td><b>${esc(t('TOTAL:'))}</b></td><td></td>`
    + `<td class="num"><b>${esc(d.total_received)}</b></td><td class="num"><b>${esc(d.total_sold)}</b></td>`
    + `<td class="num"><b>${esc(wo)}</b></td><td class="num"><b>${esc(d.total_received - d.total_sold - wo)}</b></td>`
    + (today ? '<td></td>' : '') + '<td></td>'
    + `<td class="num"><b>${esc(money(d.total_value))}</b></td></tr>`;
  const state = today ? t('State on {0} (today)', d.date) : t('State on {0}', d.date);
  return `<div class="rep-stock"><div class="muted rep-state">${esc(state)}</div>`
    + `<table class="tbl rep-stock-tbl"><thead><tr>${head}</tr></thead><tbody>${rows}${total}</tbody></table>`
    + `<div class="muted rep-note">${esc(t('Value = balance × last purchase price. "Stock" is the current stock stored on the product (includes manual corrections).'))}</div></div>`;
}

/* ---------- The screen ---------- */

const REPORT_TABS = [['daily', 'Daily sales report'], ['period', 'Sales report'], ['stock', 'Stock report']];

function reportDateInput(key, value) {
  return `<input class="inp rep-date" type="date" data-key="${key}" value="${esc(value)}">`;
}

function renderReports() {
  const r = S.rep;
  const tabs = REPORT_TABS.map(([tab, label]) =>
    `<button class="${r.tab === tab ? 'on' : ''}" data-act="rep-tab" data-tab="${tab}">${esc(t(label))}</button>`).join('');
  let params;
  if (r.tab === 'daily') {
    params = `<span class="muted">${esc(t('Date'))}</span>${reportDateInput('day', r.day)}`;
  } else if (r.tab === 'period') {
    params = `<span class="muted">${esc(t('From'))}</span>${reportDateInput('from', r.from)}`
      + `<span class="muted">${esc(t('To'))}</span>${reportDateInput('to', r.to)}`;
  } else {
    params = `<span class="muted">${esc(t('State on'))}</span>${reportDateInput('stockDate', r.stockDate)}`
      + `<button class="btn sm" data-act="rep-today">${esc(t('Today'))}</button>`;
  }
  if (r.tab !== 'stock') {
    params += `<label class="rep-chk"><input type="checkbox" id="rep-products"${r.products ? ' checked' : ''}> `
      + `${esc(t('Show products'))}</label>`;
  }
  let body = '';
  if (r.error) body += `<div class="err rep-err">${esc(r.error)}</div>`;
  // Until the new tab's report arrives, the last one is not drawn under the wrong heading.
  if (r.data && r.dataTab === r.tab) body += r.tab === 'stock' ? renderStockReport(r.data) : renderSalesReport(r.data, r.tab === 'daily', r.products);

  main.innerHTML = `<div class="page reports">`
    + `<div class="page-head"><h1>${esc(t('Reports'))}</h1><span class="seg rep-tabs">${tabs}</span>`
    + `<div class="tools"><button class="btn" data-act="folder" data-which="reports">📂</button>`
    + `<button class="btn" data-act="rep-pdf">📄 PDF</button>`
    + `<button class="btn primary" data-act="rep-email">${esc(t('✉ Send'))}</button></div></div>`
    + `<div class="row wrap rep-params">${params}</div>`
    + `<div class="rep-body">${body}</div></div>`;

  for (const input of $$('.rep-date', main)) {
    input.addEventListener('change', () => {
      r[input.dataset.key] = input.value;
      loadReports().catch(fail);
    });
  }
  const box = $('#rep-products', main);
  if (box) {
    box.addEventListener('change', () => {
      // The products are always in the report; only the drawing changes.
      r.products = box.checked;
      renderReports();
    });
  }
}

/* ---------- E-mail ---------- */

// What the backend will call the report, so the dialog says which one goes out.
function reportTitle() {
  const p = reportParams();
  if (p.kind === 'stock') return `${t('Stock report')} ${p.date || ymd(new Date())}`;
  const [from, to] = p.from > p.to ? [p.to, p.from] : [p.from, p.to];
  return from === to ? `${t('Daily sales report')} ${from}` : `${t('Sales report')} ${from} – ${to}`;
}

function openReportEmail(error) {
  openModal(mailDialogBody('Send report by e-mail', `<b>${esc(reportTitle())}</b>`, 'rep-mail-to', 'email',
    S.rep.email, error || '', 'data-act="rep-email-send"'));
  sendOnEnter('#rep-mail-to', '.mail-send');
}

defineView('reports', 'Reports', loadReports);

Object.assign(ACTIONS, {
  'rep-tab': (el) => {
    S.rep.tab = el.dataset.tab;
    return loadReports();
  },
  'rep-today': () => {
    S.rep.stockDate = '';
    return loadReports();
  },
  'rep-pdf': () => invoke('report_pdf', reportParams()).catch(fail),
  'rep-email': () => openReportEmail(),
  'rep-email-send': (el) => {
    const email = typedAddress('#rep-mail-to');
    S.rep.email = email;
    return sendMail(el, () => invoke('report_email', { ...reportParams(), email }), openReportEmail);
  },
});
