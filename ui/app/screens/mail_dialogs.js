// E-mail dialogs: the invoice of a listed sale, and a document (goods received note, write-off,
// invoice) sent as PDF from its editor.

const MAIL_SAMPLE = 'name@example.com';

// Per document kind ("grn", "wo", "sale"): the last address a document of that kind went to.
S.lastDocMail = S.lastDocMail || {};

// Enter in the address field acts as a click on the dialog's send button.
function sendOnEnter(inputSel, buttonSel) {
  const input = $(inputSel, modal);
  if (!input) return;
  input.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    const btn = $(buttonSel, modal);
    if (btn && !btn.disabled) btn.click();
  });
}

function mailDialogBody(heading, title, inputId, inputType, address, error, sendAttrs) {
  return `<div class="mail-dlg"><h2>${esc(t(heading))}</h2>`
    + `<div class="mail-title">${title}</div>`
    + `<div class="row mail-row"><span class="muted">${esc(t('To:'))}</span>`
    + `<input id="${inputId}" class="inp mail-to" type="${inputType}" autofocus placeholder="${esc(MAIL_SAMPLE)}" value="${esc(address)}"></div>`
    + errSlot(error, 'mail-err')
    + `<div class="foot"><button class="btn" data-act="modal-close">${esc(t('Cancel'))}</button>`
    + `<button class="btn primary mail-send" ${sendAttrs}>${esc(t('✉ Send'))}</button></div></div>`;
}

// The invoice of a sales history row; `address` replaces the customer's when given.
function openEmailDialog(sale, error, address) {
  const to = address !== undefined && address !== null ? address : (sale.customer_email || '');
  openModal(mailDialogBody('Send invoice by e-mail', `<b class="mono">${esc(sale.invoice_no)}</b>`,
    'mail-to', 'text', to, error || '', `data-act="mail-send" data-id="${sale.id}"`));
  sendOnEnter('#mail-to', '.mail-send');
}

// kind: "grn", "wo" or "sale"; title: shown in bold; saleId: the sale of kind "sale".
function openDocMailDialog(kind, title, address, error, saleId) {
  openModal(mailDialogBody('Send as PDF by e-mail', `<b>${esc(title)}</b>`, 'doc-mail-to', 'email', address || '',
    error || '', `data-act="doc-mail-send" data-kind="${esc(kind)}" data-sale="${Number(saleId) || 0}" data-title="${esc(title)}"`));
  sendOnEnter('#doc-mail-to', '.mail-send');
}

const typedAddress = (sel) => {
  const input = $(sel, modal);
  return input ? input.value.trim() : '';
};

// A send's answer closes or draws again only the dialog it was pressed in: once that one is
// closed, another dialog may be open (the next sale's, with an address being typed), and a
// refusal is then told as a toast.
async function sendMail(el, send, reopen) {
  const mine = dialogNow();
  el.disabled = true;
  try {
    await send();
  } catch (e) {
    if (mine()) reopen(errorText(e));
    else fail(e);
    return;
  }
  if (mine()) closeModal();
}

Object.assign(ACTIONS, {
  'mail-send': (el) => {
    const id = num(el, 'id');
    const sale = S.sales.find((s) => s.id === id);
    const to = typedAddress('#mail-to');
    // The dialog comes back with what was typed, so nothing has to be typed again.
    return sendMail(el, () => invoke('sale_email', { id, to }),
      (error) => (sale ? openEmailDialog(sale, error, to) : toast(error, false)));
  },
  'doc-mail-send': (el) => {
    const kind = el.dataset.kind || '';
    const saleId = num(el, 'sale') || 0;
    const title = el.dataset.title || '';
    const to = typedAddress('#doc-mail-to');
    return sendMail(el, async () => {
      if (kind === 'grn') await invoke('grn_email', { doc: S.grn && S.grn.doc, email: to });
      else if (kind === 'sale') await invoke('sale_email', { id: saleId, to });
      else await invoke('wo_email', { doc: S.wo && S.wo.doc, email: to });
      S.lastDocMail[kind] = to;
    }, (error) => openDocMailDialog(kind, title, to, error, saleId));
  },
});
