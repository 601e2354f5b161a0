// Sales history: the latest sales with their fiscal state and outputs.

// The PC's local date; toISOString would give the UTC date, a day off around midnight.
function localToday() {
  const d = new Date();
  const two = (n) => (n < 10 ? '0' : '') + n;
  return `${String(d.getFullYear()).padStart(4, '0')}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;
}

// The texts every row repeats, looked up once per drawing rather than once per row.
function saleRowTexts() {
  return {
    waiting: t('Waiting for FURS confirmation') + '\n',
    resend: esc(t('Send to FURS again')),
    receipt: esc(t('Print receipt')),
    emailTip: esc(t('Send invoice by e-mail')),
    email: esc(t('E-mail')),
  };
}

function fiscalCell(f, id, tx) {
  if (!f) return '';
  let mark;
  if (f.status === 'ok') {
    mark = `<span class="furs ok" title="${esc('EOR: ' + (f.eor || '') + '\nZOI: ' + (f.zoi || ''))}">✔</span>`;
  } else if (f.status === 'error') {
    mark = `<span class="furs bad" title="${esc(f.error || '')}">⚠</span>`;
  } else {
    mark = `<span class="furs wait" title="${esc(tx.waiting + (f.error || ''))}">⏳</span>`;
  }
  if (f.status !== 'ok') {
    mark += ` <button class="btn sm ghost resend" data-act="furs-resend" data-id="${id}" title="${tx.resend}">↻</button>`;
  }
  return mark;
}

function saleRow(s, tx) {
  return `<tr data-id="${s.id}">`
    + `<td class="mono">${esc(s.invoice_no)}</td>`
    + `<td>${esc(s.created_at)}</td>`
    + `<td>${esc(s.customer_name)}</td>`
    + `<td>${esc(s.seller_name)}</td>`
    + `<td>${esc(s.method)}</td>`
    + `<td class="num"><b>${fitBox(s.total, 11)}</b></td>`
    + `<td class="furs-cell">${fiscalCell(s.fiscal, s.id, tx)}</td>`
    + `<td class="actions"><span class="seg outs">`
    + `<button data-act="sale-receipt" data-id="${s.id}" title="${tx.receipt}">POS</button>`
    + `<button data-act="sale-pdf" data-id="${s.id}">PDF</button>`
    + `<button data-act="sale-email" data-id="${s.id}" title="${tx.emailTip}">${tx.email}</button>`
    + `</span></td></tr>`;
}

function renderSales() {
  const tx = saleRowTexts();
  const today = localToday();
  let count = 0;
  let sum = 0;
  for (const s of S.sales) {
    if (String(s.created_at || '').startsWith(today)) {
      count += 1;
      sum += Number(s.total_raw) || 0;
    }
  }
  const heads = ['Invoice', 'Date', 'Customer', 'Seller', 'Method'].map((h) => `<th>${esc(t(h))}</th>`).join('');
  main.innerHTML = `<div class="page sales">`
    + `<div class="page-head"><h1>${esc(t('Sales history'))}</h1><div class="tools">`
    + `<button class="btn" data-act="sales-refresh">${esc(t('⟳ Refresh'))}</button>`
    + `<button class="btn" data-act="folder" data-which="invoices">${esc(t('📂 Invoices folder'))}</button>`
    + `</div></div>`
    + `<div class="muted sales-sum">${esc(t('Today: {0} sales · {1}', count, money(sum)))}</div>`
    + `<table class="tbl sales-tbl"><thead><tr>${heads}<th class="num">${esc(t('Total'))}</th>`
    + `<th>${esc(t('FURS'))}</th><th></th></tr></thead>`
    + `<tbody>${S.sales.map((s) => saleRow(s, tx)).join('')}</tbody></table></div>`;
}

async function loadSales() {
  S.sales = await invoke('sales_list');
  // The view may have changed while the list was on its way.
  if (S.view === 'sales') renderSales();
}

defineView('sales', 'Sales history', loadSales);

const saleById = (id) => S.sales.find((s) => s.id === id);

Object.assign(ACTIONS, {
  'sales-refresh': () => loadSales().catch(fail),
  'sale-receipt': (el) => invoke('sale_receipt', { id: num(el, 'id') }).catch(fail),
  'sale-pdf': (el) => invoke('sale_pdf', { id: num(el, 'id') }).catch(fail),
  'furs-resend': (el) => invoke('fiscal_resend', { id: num(el, 'id') }).catch(fail),
  'sale-email': (el) => {
    const sale = saleById(num(el, 'id'));
    if (sale) openEmailDialog(sale);
  },
});
