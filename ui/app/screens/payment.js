// Payment dialog: discount, payment method, tendered cash with the change, and the output that
// completes the sale. While it is open the backend holds the cart still (payment_open).

const PAY_METHODS = ['Cash', 'Card / POS', 'Bank Transfer'];
let payOpening = false;

// The amounts offered as quick cash for a total: the total, then the next round notes.
function quickCash(total) {
  const list = [total];
  for (const step of [1000, 2000, 5000, 10000, 50000, 100000]) {
    const v = Math.ceil(total / step) * step;
    if (!list.includes(v)) list.push(v);
  }
  return list.slice(0, 4);
}

// A quick discount as the discount field's text. With exactly three decimals the backend would
// read the mark as a thousands separator ("2,125" is 2125), so a zero keeps it a decimal.
function quickDiscountText(p) {
  let s = String(p);
  if (/\.\d{3}$/.test(s)) s += '0';
  return s.replace('.', SEP.dec);
}

async function openPayment() {
  const p = S.pos;
  if (!p || p.empty) {
    toast(t('Cart is empty'), false);
    return;
  }
  if (modalOpen() || payOpening) return;
  payOpening = true;
  try {
    await invoke('payment_open', { open: true });
  } catch (e) {
    fail(e);
  } finally {
    payOpening = false;
  }
  // Something else took the dialog while the flag was being set: leave the cart free.
  if (modalOpen()) {
    invoke('payment_open', { open: false }).catch(() => {});
    return;
  }
  const v = S.pos;
  S.pay = {
    method: 'Cash',
    tendered: v.total_plain,
    pct: v.discount_pct !== null && v.discount_pct !== undefined,
    disc: v.discount_input,
    email: v.customer_email || '',
    out: S.lastOut || 'pdf',
    error: '',
    // Discounts and completions go out one after another, each once the one before is answered:
    // leaving the discount field by clicking a mode, a chip or an output sends its text first.
    turn: inTurn(),
    // The presses and the cashier's amounts, numbered in the order made. A discount's answer puts
    // the new total in the tendered field only when no amount was typed or chosen after that
    // discount was pressed; until an amount is, the field follows the total.
    step: 0,
    typedAt: -1,  // the step at which the cashier last typed or chose an amount
    setAt: 0,     // the step of the discount whose answer last set the total there (0: opening)
  };
  openModal('<div id="pay"></div>', () => {
    S.pay = null;
    invoke('payment_open', { open: false }).catch(() => {});
  });
  renderPayment();
}

function changeOf(pay, v) {
  const paid = parseMoney(pay.tendered);
  return (paid === null ? 0 : paid) - v.total_raw;
}

function changeLine(pay, v) {
  const c = changeOf(pay, v);
  return { cls: c >= 0 ? 'ok' : 'danger', text: t('Change: {0}', money(Math.max(c, 0))) };
}

// `keep` is set for a redraw the cashier did not ask for (a change made elsewhere): the tendered
// field does not take the focus. What was typed is kept by the caller (`keepTyped`), against
// `drawn`, what the fields showed when last drawn.
let redrawingPay = false;

function renderPayment(keep) {
  const pay = S.pay;
  const box = $('#pay');
  const v = S.pos;
  if (!pay || !box || !v) return;
  if (!pay.emailTouched) pay.email = v.customer_email || '';

  const seg = (cls, items) => `<div class="seg ${cls}">${items.join('')}</div>`;
  const quick = v.quick_discounts || [];
  const quickRow = !quick.length ? '' : `<span></span><div class="row wrap quick">`
    + `<button class="chip${v.discount_raw === 0 ? ' on' : ''}" data-act="disc-quick" data-p="" data-w="${esc(t('None'))}">${esc(t('None'))}</button>`
    + quick.map((q) => {
      const on = v.discount_pct !== null && v.discount_pct !== undefined && Math.abs(v.discount_pct - q) < 1e-9;
      return `<button class="chip${on ? ' on' : ''}" data-act="disc-quick" data-p="${esc(String(q))}" data-w="${esc(fmtRate(q))}%">${esc(fmtRate(q))}%</button>`;
    }).join('') + '</div>';
  const cash = pay.method !== 'Cash' ? '' : (() => {
    const ch = changeLine(pay, v);
    const amounts = quickCash(v.total_raw);
    const texts = amounts.map(money);
    return `<div class="tendered"><label class="muted">${esc(t('Tendered'))}</label>`
      + `<input class="inp" id="tendered" value="${esc(pay.tendered)}" autocomplete="off"></div>`
      + `<div class="row wrap cash${texts.some((c) => c.length > 10) ? ' long' : ''}">${amounts.map((c, i) =>
        `<button class="btn" data-act="cash" data-c="${c}" title="${esc(texts[i])}">${esc(texts[i])}</button>`).join('')}</div>`
      + `<div id="change" class="change ${ch.cls}">${esc(ch.text)}</div>`;
  })();

  // An answer moves no button under the cashier's pointer: the discount row keeps its space while
  // there is no discount, the quick-cash buttons stay one row of four whatever the total, the
  // chips are as wide as when chosen, and the refusal line keeps its space above Cancel.
  // Removing the focused discount field may fire its blur: that is no discount typed in.
  redrawingPay = true;
  try {
    box.innerHTML = `<h2>${esc(t('Payment'))}</h2>
<div class="form">
  <label>${esc(t('Discount'))}</label>
  <div class="row"><input class="inp" id="disc" value="${esc(pay.disc)}" placeholder="${esc(pay.pct ? '0' : fmtPlain(0))}" autocomplete="off">`
    + seg('disc-seg', [
      `<button class="${pay.pct ? '' : 'on'}" data-act="disc-mode" data-pct="0">${esc(v.currency)}</button>`,
      `<button class="${pay.pct ? 'on' : ''}" data-act="disc-mode" data-pct="1">%</button>`]) + `</div>
  ${quickRow}
  <label>${esc(t('Subtotal'))}</label><b>${esc(v.subtotal)}</b>
  ${v.discount_raw > 0 ? `<label>${esc(t('Discount'))}</label><b>-${esc(v.discount)}</b>` : '<label class="held">&nbsp;</label><b class="held">&nbsp;</b>'}
  ${v.vat_lines.map((l) => `<label>${esc(l.label)}</label><span>${esc(l.value)}</span>`).join('')}
</div>
${v.seller ? `<div class="muted seller-note">${esc(t('Seller: {0}', v.seller.name))}</div>` : ''}
<div class="muted due-label">${esc(t('Amount due'))}</div>
<div class="amount-due">${esc(v.total)}</div>`
    + seg('pay-methods', PAY_METHODS.map((m) =>
      `<button class="${pay.method === m ? 'on' : ''}" data-act="pay-method" data-m="${esc(m)}">${esc(t(m))}</button>`))
    + cash
    + seg('pay-outs', [
      `<button class="${pay.out === 'pos' ? 'on' : ''}" data-act="pay-complete" data-out="pos">POS</button>`,
      `<button class="${pay.out === 'pdf' ? 'on' : ''}" data-act="pay-complete" data-out="pdf">PDF</button>`,
      `<button class="${pay.out === 'email' ? 'on' : ''}" data-act="pay-complete" data-out="email"${v.smtp_ok ? '' : ' disabled'}>${esc(t('E-mail'))}</button>`])
    + (pay.showEmail ? `<input class="inp" id="pay-email" type="email" value="${esc(pay.email)}" placeholder="name@example.com" autocomplete="off">` : '')
    + (v.smtp_ok ? '' : `<div class="muted small">${esc(t('E-mail is not configured (Settings → E-mail)'))}</div>`)
    + errSlot(pay.error, '')
    + `<button class="btn cancel" data-act="modal-close">${esc(t('Cancel'))}</button>`;
  } finally {
    redrawingPay = false;
  }

  const disc = $('#disc');
  // Leaving the field applies a text other than the one applied last, once; a text kept from
  // before a redraw counts as typed.
  disc.addEventListener('blur', () => {
    if (disc.isConnected && !redrawingPay && disc.value !== pay.disc) applyDiscount(disc.value, pay.pct);
  });
  disc.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    applyDiscount(disc.value, pay.pct);
  });
  const tendered = $('#tendered');
  if (tendered) {
    tendered.addEventListener('input', () => {
      if (tendered.value === pay.tendered) return;
      pay.tendered = tendered.value;
      pay.typedAt = ++pay.step;
      showChange(pay);
    });
    tendered.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      completeSale();
    });
    if (!keep) {
      tendered.focus();
      tendered.select();
    }
  }
  pay.drawn = markFields(box);
  const email = $('#pay-email');
  if (email) {
    email.addEventListener('input', () => {
      pay.email = email.value;
      pay.emailTouched = true;
    });
    email.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      completeSale('email');
    });
  }
}

// The tendered field follows the total until the cashier types or chooses an amount.
const followsTotal = (pay) => pay.typedAt < pay.setAt;

// The fields are marked as the discount is pressed, not as its call goes out behind an earlier
// one: what is typed after the press is kept over every answer before it.
function applyDiscount(text, pct) {
  const pay = S.pay;
  if (!pay) return undefined;
  pay.disc = text;
  pay.pct = pct;
  const at = ++pay.step;
  const mark = markFields($('#pay'));
  return trackPos(pay.turn(() => sendDiscount(pay, text, pct, at, mark)));
}

async function sendDiscount(pay, text, pct, at, mark) {
  if (S.pay !== pay) return;
  let v;
  try {
    v = await invoke('set_discount', { text, pct });
    pay.error = '';
  } catch (e) {
    pay.error = errorText(e);
  }
  if (S.pay !== pay) {
    if (v) showPosState(v);
    return;
  }
  if (v) {
    // A newer state taken meanwhile holds this discount too. Its total replaces an amount typed
    // before the press; one typed after it stays.
    takePos(v);
    if (pay.typedAt < at) pay.tendered = S.pos.total_plain;
    pay.setAt = at;
  }
  // The tendered field shows what the rule above gave: given back as typed only when it was
  // typed after the press, so that it keeps its caret.
  const tendered = $('#tendered');
  if (tendered) mark.at.set('#tendered', pay.typedAt > at ? null : tendered.value);
  const draw = () => keepTyped('#pay', mark, () => renderPayment());
  if (v) HOOKS.drawPos(draw);
  else draw();
}

function focusEmail() {
  const f = $('#pay-email');
  if (!f) return;
  f.focus();
  f.select();
}

async function completeSale(output) {
  const pay = S.pay;
  if (!pay || pay.busy) return;
  const out = output || pay.out || 'pdf';
  // The first choice of e-mail only shows the address; the next one sends.
  if (out === 'email' && !pay.showEmail) {
    pay.showEmail = true;
    pay.out = 'email';
    pay.error = '';
    renderPayment();
    focusEmail();
    return;
  }
  pay.out = out;
  const email = String(pay.email || '').trim();
  if (out === 'email' && !email) {
    pay.error = t('Enter a valid e-mail address');
    renderPayment();
    focusEmail();
    return;
  }
  pay.busy = true;
  // The sale as pressed: its method, and the amount typed or chosen before the press. Had the
  // discounts pressed before it been answered, an amount typed before them would have given way
  // to their total: then the sale takes the exact total (a blank amount), once they are.
  const press = { method: pay.method, tendered: pay.tendered, typedAt: pay.typedAt };
  pay.step++;
  // What is typed from the press on is kept over the answer, should the sale be refused.
  const mark = markFields($('#pay'));
  // Tracked as the page's own change: the sale's "pos-changed" is drawn by the reload below.
  return trackPos(pay.turn(() => finishSale(pay, out, email, press, mark)));
}

async function finishSale(pay, out, email, press, mark) {
  let r;
  const cash = press.method === 'Cash';
  try {
    r = await invoke('complete_sale', {
      method: press.method,
      tendered: !cash || press.typedAt < pay.setAt ? '' : press.tendered,
      output: out,
      email: out === 'email' ? email : null,
    });
  } catch (e) {
    pay.busy = false;
    pay.error = errorText(e);
    if (S.pay === pay) keepTyped('#pay', mark, () => renderPayment());
    return;
  }
  pay.busy = false;
  const mine = S.pay === pay;
  // Closed by the cashier after the press, the dialog is not the answer's to act on again: had
  // the answer come first, that close would have closed what the answer opened.
  if (r.ok) {
    S.lastOut = out;
    if (mine) closeModal();
    // The sale moved stock: the tiles are read again too.
    await loadPos(false, true).catch(fail);
    // A payment dialog opened again after the press, over the cart this sale took, has nothing
    // left to pay.
    if (S.pay && S.pos && S.pos.empty) closeModal();
    if (!modalOpen() && $('#search')) $('#search').focus();
  } else if (r.open_seller) {
    pay.error = r.error || '';
    if (mine) {
      closeModal();
      if (typeof openSellerDialog === 'function') openSellerDialog();
    }
    toast(pay.error, false);
  } else {
    pay.error = r.error || '';
    if (mine) keepTyped('#pay', mark, () => renderPayment());
  }
}

HOOKS.openPayment = openPayment;
// A change of the cart while the dialog is open: its amounts follow, and so does the tendered
// amount until the cashier types or chooses one; what was typed stays.
HOOKS.renderPayment = () => {
  const pay = S.pay;
  if (!pay) return;
  if (followsTotal(pay) && S.pos) pay.tendered = S.pos.total_plain;
  if (pay.drawn) keepTyped('#pay', { ...pay.drawn, focus: null }, () => renderPayment(true));
  else renderPayment(true);
};

// A code scanned while the dialog is open (one more item handed over) must never pay: its digits
// would replace the amount tendered and its Enter, or a press made as its keys still come,
// complete the sale with the code as cash. It is taken from any of the dialog's fields: they and
// the dialog's amounts take back what they held before its first key, and the refusal line says
// what to do; the cart stays as it is (the backend adds nothing while the dialog is open).
function showChange(pay) {
  const ch = changeLine(pay, S.pos);
  const line = $('#change');
  line.className = 'change ' + ch.cls;
  line.textContent = ch.text;
}

scanTaker({
  here: (f) => !!S.pay && !!$('#pay') && (f === document.body || $('#pay').contains(f)),
  all: true,
  keep: () => {
    const pay = S.pay;
    const was = { tendered: pay.tendered, typedAt: pay.typedAt, email: pay.email, emailTouched: pay.emailTouched };
    return () => {
      if (S.pay !== pay) return;
      Object.assign(pay, was);
      const tendered = $('#tendered');
      if (tendered) {
        tendered.value = pay.tendered;
        showChange(pay);
      }
      const email = $('#pay-email');
      if (email) email.value = pay.email;
    };
  },
  item: (code) => {
    const pay = S.pay;
    const box = $('#pay');
    if (!pay || !box) return;
    const shown = code.length > 24 ? code.slice(0, 23) + '…' : code;
    pay.error = t('Scanned code {0}: close the payment to add the item', shown);
    const slot = $('.err-slot', box);
    if (slot) slot.outerHTML = errSlot(pay.error, '');
  },
});

Object.assign(ACTIONS, {
  'disc-mode': (el) => applyDiscount($('#disc') ? $('#disc').value : '', el.dataset.pct === '1'),
  'disc-quick': (el) => (el.dataset.p === '' ? applyDiscount('', false) : applyDiscount(quickDiscountText(el.dataset.p), true)),
  cash: (el) => {
    if (!S.pay) return;
    S.pay.tendered = fmtPlain(num(el, 'c'));
    S.pay.typedAt = ++S.pay.step;
    renderPayment();
  },
  'pay-method': (el) => {
    if (!S.pay) return;
    S.pay.method = el.dataset.m;
    renderPayment();
  },
  'pay-complete': (el) => completeSale(el.dataset.out),
});
