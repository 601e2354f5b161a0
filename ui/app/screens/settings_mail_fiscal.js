// Settings screen: the "E-mail" and "Fiscal verification (FURS)" sections. The settings screen
// draws them in its render pass through SETTINGS_SECTIONS; their fields are bound to the edit
// copy S.sf by the screen's binding rule (data-s) and stored only by "Save settings".

const FURS_TEST_HOST = 'blagajne-test.fu.gov.si';
const FURS_PRODUCTION_HOST = 'blagajne.fu.gov.si';

// A bound field of S.sf: `path` is the member path, `opts` the width, type and extra attributes.
function sfInput(path, opts) {
  const o = opts || {};
  let v = getPath(S.sf, path);
  if (v === undefined || v === null || (o.int && v === 0)) v = '';
  return `<input class="inp" type="${o.type || 'text'}" data-s="${path}"${o.int ? ' data-int="1"' : ''}`
    + ` style="width:${o.width}px" value="${esc(v)}"`
    + (o.placeholder ? ` placeholder="${esc(o.placeholder)}"` : '')
    + (o.attrs || '') + '>';
}

function sfCheck(path, label) {
  const on = getPath(S.sf, path) === true;
  return `<label class="chk"><input type="checkbox" data-s="${path}"${on ? ' checked' : ''}> `
    + `${esc(t(label))}</label>`;
}

// One row of a two-column form; an empty label keeps the column.
const sfRow = (label, control) => `<label>${label ? esc(t(label)) : ''}</label><div>${control}</div>`;

/* ---------- E-mail ---------- */

function mailSectionHtml() {
  const sf = S.sf;
  const env = (S.settings && S.settings.env_smtp) || {};
  const own = sf.mail_mode === 'smtp';
  const seg = `<div class="seg mail-mode">`
    + `<button class="${own ? '' : 'on'}" data-act="mail-mode" data-v="kestrova">${esc(t('✉ Built-in (' + WEB_HOST + ')'))}</button>`
    + `<button class="${own ? 'on' : ''}" data-act="mail-mode" data-v="smtp">${esc(t('⚙ Own SMTP server'))}</button>`
    + '</div>';
  let body;
  if (!own) {
    body = `<p class="muted mail-note">${esc(t('Invoices and reports are sent by ' + WEB_HOST
      + ' – nothing to set up. The sender name is your shop name; customer replies go to your e-mail address below.'))}</p>`
      + '<div class="form">'
      + sfRow('Reply-to address (your e-mail)', sfInput('mail_reply_to', { type: 'email', width: 280, placeholder: 'shop@example.com' }))
      + sfRow('', `<button class="btn" data-act="smtp-test" title="${esc(t('Saves settings first, then sends a test e-mail to your address'))}">${esc(t('✉ Send test e-mail'))}</button>`)
      + '</div>';
  } else {
    const scheme = sf.smtp.scheme || '';
    const opt = (v, label) => `<option value="${v}"${scheme === v ? ' selected' : ''}>${esc(label)}</option>`;
    body = '<div class="form">'
      + sfRow('SMTP server', sfInput('smtp.host', { width: 280, placeholder: env.host }))
      + sfRow('Port', sfInput('smtp.port', { type: 'number', int: true, width: 90, placeholder: env.port ? String(env.port) : '' }))
      + sfRow('Encryption', `<select class="inp" data-s="smtp.scheme" style="width:240px">`
        + opt('', '(' + t('automatic') + ': ' + (env.scheme || '') + ')')
        + opt('smtps', 'SSL/TLS (smtps, 465)') + opt('starttls', 'STARTTLS (587)')
        + opt('none', t('None (unencrypted)')) + '</select>')
      + sfRow('Username', sfInput('smtp.username', { width: 280, placeholder: env.username }))
      + sfRow('Password', '<div class="row">'
        + sfInput('smtp.password', { type: S.showPw ? 'text' : 'password', width: 220, attrs: ' autocomplete="off"' })
        + `<label class="chk"><input type="checkbox" data-act="pw-toggle"${S.showPw ? ' checked' : ''}> ${esc(t('Show'))}</label></div>`)
      + sfRow('Sender address', sfInput('smtp.from_address', { width: 280, placeholder: env.from_address }))
      + sfRow('Sender name', sfInput('smtp.from_name', { width: 280, placeholder: sf.shop_name }))
      + sfRow('', `<button class="btn" data-act="smtp-test" title="${esc(t('Saves settings first, then sends to the sender address'))}">${esc(t('✉ Send test e-mail'))}</button>`)
      + '</div>';
  }
  return `<h2>${esc(t('E-mail'))}</h2>` + seg + body;
}

/* ---------- Fiscal verification ---------- */

// A drop-down of the certs folder's files of `kind` for the text field bound to `path`.
function certPicker(path, kind) {
  const files = (S.certFiles || []).filter((f) => f.kind === kind);
  const current = getPath(S.sf, path);
  const first = files.length ? t('From certs folder…') : t('certs folder is empty');
  return `<select class="inp cert-pick" data-path="${path}" style="width:230px" title="${esc(t('Choose a file from the certs folder'))}">`
    + `<option value="">${esc(first)}</option>`
    + files.map((f) => `<option value="${esc(f.path)}"${f.path === current ? ' selected' : ''}>${esc(f.name)}</option>`).join('')
    + '</select>';
}

// Which server certificate the backend trusts for the chosen environment, by its own rule.
function caActiveHtml() {
  const f = S.sf.fiscal;
  const prod = f.production === true;
  const test = String(f.ca_path_test || '').trim();
  const path = (prod || test === '' ? String(f.ca_path || '') : test).trim();
  const where = prod ? FURS_PRODUCTION_HOST + ':9003' : FURS_TEST_HOST + ':9002';
  return `<div class="ca-active ${prod ? 'prod' : 'test'}"><b>${esc(t(prod ? 'Production' : 'Test'))}</b>`
    + ` · ${esc(where)}<br>${esc(t('Server certificate in use:'))} `
    + (path ? `<span class="mono">${esc(path)}</span>` : esc(t('none – Windows certificate store')))
    + '</div>';
}

function fillCaActive() {
  const box = document.getElementById('ca-active');
  if (box) box.innerHTML = caActiveHtml();
  // The production server is always verified: the box keeps its value but does not act there.
  const insecure = $('[data-s="fiscal.insecure_tls"]');
  if (insecure) insecure.disabled = S.sf.fiscal.production === true;
}

function fiscalSectionHtml() {
  const f = S.sf.fiscal;
  const prod = f.production === true;
  const real = f.premise_type === 'real';
  const radio = (value, label, on) => `<label class="chk"><input type="radio" name="fiscal-env"`
    + ` data-s="fiscal.production" value="${value}"${on ? ' checked' : ''}> ${esc(t(label))}</label>`;
  const premiseTypes = [
    ['real', 'Immovable (building)'], ['A', 'Movable: vehicle (A)'],
    ['B', 'Movable: stall / tent (B)'], ['C', 'Movable: individual electronic device (C)'],
  ];
  const btn = (a, label, tip) => `<button class="btn" data-act="fiscal" data-a="${a}"`
    + (tip ? ` title="${esc(t(tip))}"` : '') + `>${esc(t(label))}</button>`;
  const address = real
    ? sfRow('Cadastral municipality number', sfInput('fiscal.cadastral_number', { width: 90 }))
      + sfRow('Building number', sfInput('fiscal.building_number', { width: 90 }))
      + sfRow('Building section number', sfInput('fiscal.building_section', { width: 90 }))
      + sfRow('Street', sfInput('fiscal.street', { width: 280 }))
      + sfRow('House number', sfInput('fiscal.house_number', { width: 90 }))
      + sfRow('House number addition', sfInput('fiscal.house_number_add', { width: 90 }))
      + sfRow('Community', sfInput('fiscal.community', { width: 220 }))
      + sfRow('City', sfInput('fiscal.city', { width: 220 }))
      + sfRow('Postal code', sfInput('fiscal.postal_code', { width: 90 }))
    : '';
  return `<h2>${esc(t('Fiscal verification (FURS)'))}</h2>`
    + sfCheck('fiscal.enabled', 'Enable fiscal verification of invoices')
    + '<div class="form fiscal-form">'
    + sfRow('Environment', '<div class="row wrap">'
      + radio('false', 'Test (' + FURS_TEST_HOST + ':9002)', !prod)
      + radio('true', 'Production (' + FURS_PRODUCTION_HOST + ':9003)', prod) + '</div>')
    + sfRow('Certificate (.p12)', '<div class="row wrap">'
      + sfInput('fiscal.cert_path', { width: 380, placeholder: 'C:\\certs\\furs.p12' })
      + certPicker('fiscal.cert_path', 'p12')
      + `<button class="btn sm" data-act="folder" data-which="certs" title="${esc(t('Open the certs folder'))}">📂</button></div>`)
    + sfRow('Certificate password', sfInput('fiscal.cert_password', { type: 'password', width: 220, attrs: ' autocomplete="off"' }))
    + sfRow('Taxpayer tax number', sfInput('fiscal.tax_number', { width: 130, placeholder: t('from certificate') }))
    + sfRow('Business premise ID', sfInput('fiscal.premise_id', { width: 130 }))
    + sfRow('Electronic device ID', sfInput('fiscal.device_id', { width: 130 }))
    + sfRow('Server certificate – production', '<div class="row wrap">'
      + sfInput('fiscal.ca_path', { width: 380, placeholder: 'C:\\certs\\' + FURS_PRODUCTION_HOST + '.cer' })
      + certPicker('fiscal.ca_path', 'cer') + '</div>')
    + sfRow('Server certificate – test', '<div class="row wrap">'
      + sfInput('fiscal.ca_path_test', { width: 380, placeholder: 'C:\\certs\\' + FURS_TEST_HOST + '.cer' })
      + certPicker('fiscal.ca_path_test', 'cer') + '</div>')
    + sfRow('', '<div id="ca-active"></div>')
    + sfRow('', sfCheck('fiscal.insecure_tls', 'Do not verify the FURS server certificate (testing only)'))
    + '</div>'
    + '<div class="row fiscal-tools">' + btn('cert', '🔑 Check certificate') + btn('echo', '📶 Test connection (echo)') + '</div>'
    + `<details class="premise"><summary><b>${esc(t('Business premise registration'))}</b></summary>`
    + '<div class="form">'
    + sfRow('Premise type', `<select class="inp" data-s="fiscal.premise_type" data-rerender="1" style="width:340px">`
      + premiseTypes.map(([v, label]) => `<option value="${v}"${f.premise_type === v ? ' selected' : ''}>${esc(t(label))}</option>`).join('')
      + '</select>')
    + address
    + sfRow('Software supplier tax number', sfInput('fiscal.software_supplier_tax', { width: 130 }))
    + sfRow('…or foreign supplier name', sfInput('fiscal.software_supplier_foreign', { width: 280 }))
    + sfRow('Special notes', sfInput('fiscal.special_notes', { width: 280 }))
    + '</div><div class="row fiscal-tools">'
    + btn('premise', '📤 Register business premise')
    + btn('close', 'Close business premise', 'Sends the closing tag (Z) – the premise can no longer issue invoices')
    + '</div></details>';
}

// After each drawing: the pickers, the certificate box and, once per visit, the certs list.
function bindMailFiscal() {
  $$('select.cert-pick').forEach((sel) => sel.addEventListener('change', () => {
    const path = sel.dataset.path;
    if (!sel.value) return;
    setPath(S.sf, path, sel.value);
    const field = $(`input[data-s="${path}"]`);
    if (field) {
      field.value = sel.value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
  }));
  // Listened to on the form, so the binding on the field itself has stored the value first.
  const form = $('.fiscal-form');
  if (form) {
    const watched = (el) => el.matches && el.matches('[data-s="fiscal.production"], [data-s="fiscal.ca_path"], [data-s="fiscal.ca_path_test"]');
    form.addEventListener('input', (e) => { if (watched(e.target)) fillCaActive(); });
    form.addEventListener('change', (e) => { if (watched(e.target)) fillCaActive(); });
  }
  fillCaActive();
  if (!S.certFilesLoaded) {
    S.certFilesLoaded = true;
    const mark = markSettings();
    invoke('cert_files').then((list) => {
      S.certFiles = list;
      if (S.view === 'settings') redrawSettings(mark);
    }).catch(() => { /* the pickers keep the list they had */ }).finally(() => forgetTyping(mark));
  }
}

SETTINGS_SECTIONS.push(
  { at: 'mail', html: mailSectionHtml, read: () => '', bind: () => {} },
  { at: 'fiscal', html: fiscalSectionHtml, read: () => '', bind: bindMailFiscal },
);

ACTIONS['mail-mode'] = (el) => {
  S.sf.mail_mode = el.dataset.v;
  renderSettings();
};
// The check box toggles itself; the redraw sets it again from S.showPw.
ACTIONS['pw-toggle'] = () => {
  S.showPw = !S.showPw;
  renderSettings();
};
ACTIONS['smtp-test'] = async () => {
  if (!(await saveSettings())) return;
  await invoke('smtp_test').catch(fail);
};
ACTIONS.fiscal = (el) => invoke('fiscal_action', { action: el.dataset.a, fiscal: S.sf.fiscal }).catch(fail);
