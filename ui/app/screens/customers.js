// Customers screen with the seller and customer dialogs.
//
// Other screens open the dialogs through two functions:
//   openSellerDialog()                       the seller list (pick, log out, add, edit, delete)
//   openCustomerDialog(customer, options)    a new (null) or an existing customer; options:
//     selectNew  true from the till: a new buyer becomes the sale's customer
//     onSaved    (id, record) called after a successful save instead of the view's own reload
// Without onSaved, a save reloads the customers screen, the till, or, for the invoice editor
// (S.invCustReturn set), makes the new buyer the open invoice's and calls renderInvoiceEditor().
//     error      the text shown under the form

(() => {
  /* ---------- Helpers ---------- */

  const trimmed = (v) => String(v === null || v === undefined ? '' : v).trim();
  const orNull = (v) => (trimmed(v) === '' ? null : trimmed(v));
  const fieldValue = (id) => { const el = document.getElementById(id); return el ? el.value : ''; };

  // After a seller or customer change: the till's state (cart, seller line, side bar avatar).
  async function reloadPosState() {
    if (S.view === 'pos' && VIEWS.pos) {
      await VIEWS.pos.load();
      return;
    }
    showPosState(await invoke('pos_state'));
  }

  // What the dialogs saved, until their lists are read again.
  const sellersSaved = savedRecords();
  const customersSaved = savedRecords();

  /* ---------- Seller dialog ---------- */

  const sellerName = (s) => `${s.first_name} ${s.last_name}`;

  function sellerRow(s, current) {
    const tax = s.tax_number ? `<span class="muted"> · ${esc(s.tax_number)}</span>` : '';
    return `<div class="seller-row">`
      + `<button class="btn seller-pick${s.id === current ? ' primary' : ''}" data-act="seller-pick" data-id="${esc(s.id)}">`
      + `${esc(sellerName(s))}${tax}</button>`
      + `<button class="btn sm" data-act="seller-edit" data-id="${esc(s.id)}" title="${esc(t('Edit'))}">✏</button>`
      + `<button class="btn sm" data-act="seller-del" data-id="${esc(s.id)}" title="${esc(t('Delete'))}">🗑</button>`
      + `</div>`;
  }

  function sellerForm(edit, error) {
    const caption = edit.id ? 'Edit seller' : 'New seller';
    return `<div class="seller-form"><b>${esc(t(caption))}</b>`
      + `<div class="form">`
      + `<label for="s-first">${esc(t('First name *'))}</label><input class="inp" id="s-first" autofocus value="${esc(edit.first_name)}">`
      + `<label for="s-last">${esc(t('Last name *'))}</label><input class="inp" id="s-last" value="${esc(edit.last_name)}">`
      + `<label for="s-tax">${esc(t('Tax number'))}</label><input class="inp s-tax" id="s-tax" value="${esc(edit.tax_number || '')}">`
      + `</div>`
      + errSlot(error, '')
      + `<div class="foot"><button class="btn" data-act="seller-cancel">${esc(t('Cancel'))}</button>`
      + `<button class="btn primary" data-act="seller-save" data-id="${esc(edit.id)}">${esc(t('Save'))}</button></div>`
      + `</div>`;
  }

  // `edit` is the seller in the form, with the turn of its presses; `mark` is set for the dialog
  // drawn again after a refused save: what was typed in the form since the save was sent stays.
  // `mine` says whether the seller dialog drawn into is still open; without it the dialog opens
  // at once and is filled when the sellers are read, so that closing it before then leaves
  // nothing to pop up later.
  async function openSellerDialog(edit, error, mark, mine) {
    const opened = !mine;
    if (opened) {
      openModal(`<h2>${esc(t('Seller'))}</h2>`);
      mine = dialogNow();
    }
    let answer;
    try {
      answer = await invoke('sellers');
    } catch (e) {
      if (opened && mine()) closeModal();
      fail(e);
      return;
    }
    if (!mine()) return;
    const dlg = modal.firstElementChild;
    const list = answer.sellers || [];
    const current = answer.current;
    S.sellersRead = answer;  // the list the dialog shows, with its call's number
    S.sellerEdit = edit || null;
    const rows = list.length
      ? list.map((s) => sellerRow(s, current)).join('')
      : `<div class="muted seller-none">${esc(t('No sellers yet – add the first one.'))}</div>`;
    const bottom = edit
      ? sellerForm(edit, error)
      : `<div class="row seller-tools"><button class="btn" data-act="seller-new">${esc(t('➕ New seller'))}</button>`
        + (current !== null && current !== undefined
          ? `<button class="btn" data-act="seller-pick" data-id="">${esc(t('Log out seller'))}</button>` : '')
        + `<button class="btn push" data-act="modal-close">${esc(t('Close'))}</button></div>`;
    const draw = () => fillModal(dlg, `<h2>${esc(t('Seller'))}</h2><div class="seller-dlg">`
      + `<div class="seller-list">${rows}</div><hr class="thin">${bottom}</div>`);
    if (mark) keepTypedIn('#modal', mark, draw);
    else draw();
  }

  const sellerById = (id) => ((S.sellersRead && S.sellersRead.sellers) || []).find((s) => s.id === id);

  // The form of `turn`, while it is shown.
  const sellerInForm = (turn) => (S.sellerEdit && S.sellerEdit.turn === turn && document.getElementById('s-first')
    ? S.sellerEdit : null);

  // A second press while the first save is answered waits for it and saves what was typed since
  // under the id it gave: a new seller is stored once.
  async function saveSeller(turn) {
    const edit = sellerInForm(turn);
    if (!edit) return;
    const seller = {
      id: edit.id,
      first_name: trimmed(fieldValue('s-first')),
      last_name: trimmed(fieldValue('s-last')),
      tax_number: orNull(fieldValue('s-tax')),
    };
    // A dialog the user closed meanwhile is not opened again: a refusal is then told in a toast.
    const stored = await storeOnce(edit, seller, () => invoke('seller_save', { seller }), sellersSaved,
      (error, mark) => (sellerInForm(turn)
        ? openSellerDialog({ ...seller, turn, stored: edit.stored }, error, mark, dialogNow())
        : fail(error)));
    if (!stored || turn.more()) return;
    if (sellerInForm(turn)) await openSellerDialog(null, null, null, dialogNow());
    await reloadPosState();
  }

  Object.assign(ACTIONS, {
    'seller-dlg': () => openSellerDialog(),
    'seller-pick': async (el) => {
      const mine = dialogNow();
      const id = el.dataset.id === '' ? null : Number(el.dataset.id);
      try {
        await invoke('seller_select', { id });
      } catch (e) {
        fail(e);
        return;
      }
      if (mine()) closeModal();
      await reloadPosState();
    },
    'seller-new': () => openSellerDialog({ id: 0, first_name: '', last_name: '', tax_number: null, turn: inTurn() },
      null, null, dialogNow()),
    'seller-edit': (el) => {
      const s = sellerById(num(el, 'id'));
      const edit = s ? { ...sellersSaved.shown(s, S.sellersRead), turn: inTurn() } : null;
      return openSellerDialog(edit, null, null, dialogNow());
    },
    'seller-cancel': () => openSellerDialog(null, null, null, dialogNow()),
    'seller-del': async (el) => {
      const mine = dialogNow();
      const id = num(el, 'id');
      const s = sellerById(id);
      if (!window.confirm(t('Delete seller {0}?', s ? sellerName(s) : String(id)))) return;
      try {
        await invoke('seller_delete', { id });
      } catch (e) {
        fail(e);
        return;
      }
      if (mine()) await openSellerDialog(null, null, null, mine);
      await reloadPosState();
    },
    'seller-save': () => {
      const turn = S.sellerEdit && S.sellerEdit.turn;
      return turn ? turn(() => saveSeller(turn)) : undefined;
    },
  });

  /* ---------- Customer dialog ---------- */

  const newCustomer = () => ({
    id: 0, name: '', company: '', vat_number: '', address: '', country: '', phone: '', email: '',
    is_buyer: true, is_supplier: false,
  });

  function customerOptions(options) {
    if (typeof options === 'boolean') return { selectNew: options };
    return options || {};
  }

  // `options.turn` and `options.stored` carry the presses of a dialog drawn again over a refused
  // save.
  function openCustomerDialog(customer, options) {
    const opts = customerOptions(options);
    const c = { ...(customer || newCustomer()) };
    S.custEdit = {
      ...c, fromPos: !!opts.selectNew, onSaved: opts.onSaved || null,
      turn: opts.turn || inTurn(), stored: opts.stored || null,
    };
    const val = (v) => esc(v === null || v === undefined ? '' : v);
    const heading = c.id ? 'Edit customer' : 'New customer';
    openModal(`<h2>${esc(t(heading))}</h2>`
      + `<div class="form cust-form">`
      + `<label for="c-company">${esc(t('Company / name *'))}</label>`
      + `<input class="inp" id="c-company" autofocus value="${val(c.company || c.name)}">`
      + `<label for="c-vat">${esc(t('VAT no.'))}</label>`
      + `<div class="row vat-row"><input class="inp grow" id="c-vat" placeholder="SI12345678" value="${val(c.vat_number)}">`
      + `<button class="btn" data-act="vies-lookup" title="${esc(t('Look up the company in the EU VIES register'))}">🔍 VIES</button></div>`
      + `<span></span><div id="vies-res" class="vies-res muted"></div>`
      + `<label for="c-address">${esc(t('Address'))}</label><textarea class="inp" id="c-address" rows="2">${val(c.address)}</textarea>`
      + `<label for="c-country">${esc(t('Country'))}</label><input class="inp" id="c-country" value="${val(c.country)}">`
      + `<label for="c-phone">${esc(t('Phone'))}</label><input class="inp" id="c-phone" value="${val(c.phone)}">`
      + `<label for="c-email">${esc(t('Email'))}</label><input class="inp" id="c-email" value="${val(c.email)}">`
      + `<label>${esc(t('Type'))}</label><div class="row cust-type">`
      + `<label class="check"><input type="checkbox" id="c-buyer"${c.is_buyer ? ' checked' : ''}> ${esc(t('Buyer'))}</label>`
      + `<label class="check"><input type="checkbox" id="c-supplier"${c.is_supplier ? ' checked' : ''}> ${esc(t('Supplier'))}</label>`
      + `</div></div>`
      + errSlot(opts.error, 'cust-err')
      + `<div class="foot"><button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>`
      + `<button class="btn primary" data-act="customer-save">${esc(t('Save'))}</button></div>`);
  }

  function customerFromForm() {
    const name = trimmed(fieldValue('c-company'));
    const box = (id) => { const el = document.getElementById(id); return !!(el && el.checked); };
    return {
      id: S.custEdit ? S.custEdit.id : 0,
      name,
      company: name === '' ? null : name,
      vat_number: orNull(fieldValue('c-vat')),
      address: orNull(fieldValue('c-address')),
      country: orNull(fieldValue('c-country')),
      phone: orNull(fieldValue('c-phone')),
      email: orNull(fieldValue('c-email')),
      is_buyer: box('c-buyer'),
      is_supplier: box('c-supplier'),
    };
  }

  // The dialog of `turn`, while it is open.
  const customerDialog = (turn) => (S.custEdit && S.custEdit.turn === turn && document.getElementById('c-company')
    ? S.custEdit : null);

  // A second press while the first save is answered waits for it and saves what was typed since
  // under the id it gave: a new customer is stored once.
  function saveCustomer() {
    const turn = S.custEdit && S.custEdit.turn;
    return turn ? turn(() => saveCustomerNow(turn)) : undefined;
  }

  async function saveCustomerNow(turn) {
    const edit = customerDialog(turn);
    if (!edit) return;
    const again = (record, error) => openCustomerDialog(record, {
      selectNew: edit.fromPos, onSaved: edit.onSaved, error, turn, stored: edit.stored,
    });
    const record = customerFromForm();
    if (record.name === '') {
      again(record, t('Name is required'));
      return;
    }
    // The invoice editor the dialog was opened from is typed in again once the dialog closes.
    const back = S.invCustReturn;
    const mark = back ? markTyping(main) : null;
    try {
      // A dialog the user closed meanwhile is not drawn again over another: the refusal is then
      // told in a toast.
      const stored = await storeOnce(edit, record,
        () => invoke('customer_save', { customer: record, select_new: !!edit.fromPos }), customersSaved,
        (error, modalMark) => (customerDialog(turn)
          ? keepTypedIn('#modal', modalMark, () => again(record, error)) : fail(error)));
      if (!stored || turn.more()) return;
      const id = edit.id;
      if (customerDialog(turn)) closeModal();
      if (S.custEdit && S.custEdit.turn === turn) S.custEdit = null;
      if (edit.onSaved) {
        await edit.onSaved(id, { ...record, id });
      } else if (S.view === 'customers') {
        await loadCustomers();
      } else if (S.view === 'pos') {
        await reloadPosState();
      } else if (S.view === 'invoices' && S.inv && back) {
        S.invCustReturn = false;
        await invoiceBuyerSaved(back, record.is_buyer, id, mark);
      }
    } finally {
      if (mark) forgetTyping(mark);
    }
  }

  // A new buyer asked for by the invoice editor becomes the invoice's buyer, and its e-mail
  // address follows that buyer again, unless the user chose a buyer or typed an address since
  // the dialog opened (`back` is the invoice as it was then): that choice came later and stays.
  async function invoiceBuyerSaved(back, isBuyer, id, mark) {
    S.customers = await invoke('customers_all');
    const inv = S.inv;
    if (!inv || inv !== back.inv || !inv.doc) return;
    if (isBuyer && inv.doc.header.customer_id === back.customer) {
      inv.doc.header.customer_id = id;
      if (inv.emailTouched === back.emailTouched && inv.email === back.email) inv.emailTouched = false;
    }
    if (typeof window.renderInvoiceEditor === 'function') keepTypedIn('#main', mark, window.renderInvoiceEditor);
  }

  /* ---------- VAT-number lookup ---------- */

  function viesLine(text, cls) {
    const el = document.getElementById('vies-res');
    if (!el) return;
    el.className = 'vies-res ' + cls;
    el.textContent = text;
  }

  // In the dialog's turn: a Save pressed before the answer waits for it and stores the company
  // data it filled in.
  async function viesLookup(turn) {
    if (!customerDialog(turn)) return;
    const vat = trimmed(fieldValue('c-vat'));
    if (vat === '') {
      viesLine(t('Enter a tax number'), 'danger');
      return;
    }
    viesLine(t('Checking…'), 'muted');
    let r;
    const mark = markTyping(modal);
    try {
      r = await invoke('vies_lookup', { vat, country: orNull(fieldValue('c-country')) });
    } catch (e) {
      if (customerDialog(turn)) viesLine(errorText(e), 'danger');
      return;
    } finally {
      forgetTyping(mark);
    }
    // The cashier may have closed or replaced the dialog while the service answered.
    if (!customerDialog(turn)) return;
    if (!r || !r.valid) {
      viesLine(t('Not a valid EU VAT number ({0})', (r && r.status) || 'INVALID'), 'danger');
      return;
    }
    const set = (id, v) => { const el = document.getElementById(id); if (el) el.value = v; };
    // What was typed while the service answered stays over the register's data.
    keepTypedIn('#modal', mark, () => {
      set('c-vat', r.vat_number || '');
      if (r.name) set('c-company', r.name);
      if (r.address) set('c-address', r.address);
      if (trimmed(fieldValue('c-country')) === '' && r.country) {
        set('c-country', r.country === 'EL' ? 'GR' : r.country);
      }
    });
    viesLine('✔ ' + t('Valid VAT number – company data filled in'), 'ok');
  }

  /* ---------- Customers screen ---------- */

  function customerRow(c) {
    const tags = (c.is_buyer ? `<span class="tag green">${esc(t('Buyer'))}</span> ` : '')
      + (c.is_supplier ? `<span class="tag blue">${esc(t('Supplier'))}</span>` : '');
    return `<tr><td><b>${esc(c.company || c.name)}</b></td>`
      + `<td class="mono">${esc(c.vat_number)}</td><td>${esc(c.email)}</td><td>${esc(c.phone)}</td>`
      + `<td>${esc(c.country)}</td><td class="cust-tags">${tags}</td>`
      + `<td class="actions"><button class="btn sm" data-act="customer-edit" data-id="${esc(c.id)}">${esc(t('✏ Edit'))}</button></td></tr>`;
  }

  async function loadCustomers() {
    S.customers = await invoke('customers_all');
    if (S.view !== 'customers') return;
    const heads = ['Company / name', 'VAT no.', 'Email', 'Phone', 'Country', 'Type']
      .map((h) => `<th>${esc(t(h))}</th>`).join('') + '<th></th>';
    main.innerHTML = `<div class="page cust-page"><div class="page-head"><h1>${esc(t('Customers'))}</h1>`
      + `<div class="tools"><button class="btn primary" data-act="customer-new-page">${esc(t('➕ New customer'))}</button></div></div>`
      + `<table class="tbl cust-tbl"><thead><tr>${heads}</tr></thead>`
      + `<tbody>${S.customers.map(customerRow).join('')}</tbody></table></div>`;
  }

  defineView('customers', 'Customers', loadCustomers);

  Object.assign(ACTIONS, {
    'customer-new': () => openCustomerDialog(null, { selectNew: true }),
    'customer-new-page': () => openCustomerDialog(null, { selectNew: false }),
    'customer-edit': (el) => {
      const c = (S.customers || []).find((x) => x.id === num(el, 'id'));
      if (c) openCustomerDialog(customersSaved.shown(c, S.customers), { selectNew: false });
    },
    'customer-save': () => saveCustomer(),
    'vies-lookup': () => {
      const turn = S.custEdit && S.custEdit.turn;
      return turn ? turn(() => viesLookup(turn)) : undefined;
    },
  });

  // What other screens call: the till's "➕" and seller line, the payment dialog, the invoices.
  Object.assign(window, { openSellerDialog, openCustomerDialog, saveCustomer, loadCustomers });
})();
