// Settings screen: shop, receipt printer, sales and VAT, system and customer display, the logo
// and the section chips. Nothing is stored until "Save settings": every control edits S.sf.

// Further sections drawn by the same render pass: { at: 'mail' | 'fiscal', html(info) → markup,
// read(settings) → '' or an error text that stops the save, bind() after each drawing }.
// `info` is the settings_get reply; the E-mail and fiscal sections register here.
const SETTINGS_SECTIONS = [];

/* ---------- Member paths ---------- */

function getPath(rec, path) {
  let v = rec;
  for (const name of path.split('.')) {
    if (v === null || v === undefined || typeof v !== 'object' || !(name in v)) return undefined;
    v = v[name];
  }
  return v;
}

function setPath(rec, path, value) {
  const names = path.split('.');
  let v = rec;
  for (const name of names.slice(0, -1)) {
    if (v[name] === null || typeof v[name] !== 'object') v[name] = {};
    v = v[name];
  }
  v[names[names.length - 1]] = value;
}

/* ---------- Loading ---------- */

// A VAT row as the page edits it. `key` names the row across a save, which lists the rows by
// rate and gives a new row its id.
let vatKeys = 0;
const vatRowOf = (v, key) => ({ id: v.id, name: v.name, rate: v.rate, rateText: fmtRate(v.rate), key: key || 'v' + v.id });

// `visit` says whether the user is still on the visit that asked: a reading answered after the
// user moved on draws nothing, and one answered while an earlier drawing of the page is typed in
// keeps that typing.
async function loadSettings(visit) {
  const mark = markSettings();
  try {
    const info = await invoke('settings_get');
    const logo = await invoke('logo_get');
    if (!visit()) return;
    S.settings = info;
    S.sf = JSON.parse(JSON.stringify(info.settings));
    S.vatRows = info.vat_classes.map((v) => vatRowOf(v));
    const def = S.vatRows.findIndex((v) => v.id === info.settings.default_vat_class);
    S.vatDefault = def >= 0 ? def : 0;
    S.vatDeleted = [];
    S.showPw = false;
    S.logo = logo;
    redrawSettings(mark);
  } finally {
    forgetTyping(mark);
  }
}

// What the page edits, as sent to be saved.
function settingsSent() {
  const def = S.vatRows[S.vatDefault];
  return {
    sf: JSON.parse(JSON.stringify(S.sf)),
    rows: S.vatRows.map((r) => ({ ...r })),
    defaultKey: def ? def.key : null,
    deleted: S.vatDeleted.length,
    showPw: S.showPw,
  };
}

// The settings read back after a save, with what was changed on the page since it was sent:
// fields typed in, VAT rows edited, added or deleted, the default row chosen. A password shown
// is hidden again, unless "Show" was pressed since.
function settingsAnswered(sent, info) {
  const ownDefault = S.vatRows[S.vatDefault];
  S.settings = info;
  S.sf = keepEdits(sent.sf, S.sf, info.settings);
  if (S.showPw === sent.showPw) S.showPw = false;

  // The rows sent by their key; a new row is the one that got the lowest new id of those left.
  const keyOf = new Map(sent.rows.filter((r) => r.id).map((r) => [r.id, r.key]));
  const fresh = sent.rows.filter((r) => !r.id);
  const newIds = info.vat_classes.map((v) => v.id).filter((id) => !keyOf.has(id)).sort((a, b) => a - b);
  if (newIds.length === fresh.length) newIds.forEach((id, i) => keyOf.set(id, fresh[i].key));
  const sentRow = new Map(sent.rows.map((r) => [r.key, r]));
  const ownRow = new Map(S.vatRows.map((r) => [r.key, r]));
  const deleted = S.vatDeleted.slice(sent.deleted);
  const rows = [];
  for (const v of info.vat_classes) {
    const key = keyOf.get(v.id) || 'v' + v.id;
    const row = vatRowOf(v, key);
    const was = sentRow.get(key);
    const own = ownRow.get(key);
    if (was && !own) {
      // Deleted since: deleted with the next save.
      if (!deleted.includes(v.id)) deleted.push(v.id);
      continue;
    }
    if (was && own) {
      for (const f of ['name', 'rateText']) if (own[f] !== was[f]) row[f] = own[f];
    }
    rows.push(row);
  }
  for (const r of S.vatRows) if (!sentRow.has(r.key)) rows.push(r);
  S.vatRows = rows;
  S.vatDeleted = deleted;
  const ownKey = ownDefault ? ownDefault.key : null;
  const def = ownKey !== sent.defaultKey
    ? rows.findIndex((r) => r.key === ownKey)
    : rows.findIndex((r) => r.id === info.settings.default_vat_class);
  S.vatDefault = def >= 0 ? def : 0;
}

/* ---------- Controls ---------- */

const setAttr = (name, value) => (value === undefined || value === null ? '' : ` ${name}="${esc(value)}"`);

function setText(path, width, opts) {
  const o = opts || {};
  const v = getPath(S.sf, path);
  // Figures are marked so that a code scanned into them is not taken as one.
  const mode = o.int ? ' data-int="1" inputmode="numeric"' : o.figures ? ' inputmode="decimal"' : '';
  return `<input class="inp" type="${o.type || 'text'}" data-s="${esc(path)}"${mode}`
    + ` style="width:${width}px"${setAttr('value', v === undefined ? '' : v)}${setAttr('placeholder', o.placeholder)}`
    + `${setAttr('list', o.list)}>`;
}

function setCheck(path, label) {
  const on = !!getPath(S.sf, path);
  return `<label class="chk"><input type="checkbox" data-s="${esc(path)}"${on ? ' checked' : ''}> ${esc(t(label))}</label>`;
}

// options: [value, text, translate?]; the option equal to the member is selected.
function setSelect(path, width, options, opts) {
  const o = opts || {};
  const v = getPath(S.sf, path);
  const opt = ([value, text, translate]) => `<option value="${esc(value)}"${String(value) === String(v) ? ' selected' : ''}>`
    + `${esc(translate === false ? text : t(text))}</option>`;
  return `<select class="inp" data-s="${esc(path)}"${o.int ? ' data-int="1"' : ''}${o.rerender ? ' data-rerender="1"' : ''}`
    + ` style="width:${width}px">${options.map(opt).join('')}</select>`;
}

const formRow = (label, control) => `<label>${label ? esc(t(label)) : ''}</label><div class="row wrap">${control}</div>`;

/* ---------- Sections ---------- */

function shopSection() {
  const theme = S.sf.theme || 'light';
  const themeBtn = (v, text) => `<button data-act="theme-pick" data-v="${v}" class="${theme === v ? 'on' : ''}">${esc(t(text))}</button>`;
  const logo = S.logo
    ? `<img src="${esc(S.logo)}" alt="">`
    : `<span class="muted">${esc(t('No logo'))}</span>`;
  return `<h2>${esc(t('Shop'))}</h2><div class="form">`
    + formRow('Language', setSelect('language', 200, LANGS.map(([code, name]) => [code, name, false])))
    + formRow('Theme', `<div class="seg" id="theme-seg">${themeBtn('light', '☀ Light')}${themeBtn('dark', '🌙 Dark')}${themeBtn('system', '🖥 System')}</div>`)
    + formRow('Shop name', setText('shop_name', 360))
    + formRow('Address', setText('shop_address', 360))
    + formRow('Phone', setText('shop_phone', 360))
    + formRow('Tax number', setText('tax_number', 200))
    + formRow('Bank account (IBAN)', setText('iban', 280, { placeholder: 'SI56 0000 0000 0000 000' }))
    + formRow('Logo', `<div class="logo-box">${logo}</div>`
      + '<input type="file" id="logo-file" class="hidden" accept="image/png,image/jpeg,image/gif,image/webp,image/svg+xml">'
      + `<div class="logo-side"><div class="row"><button class="btn" data-act="logo-pick">${esc(t('Choose image…'))}</button>`
      + (S.logo ? `<button class="btn" data-act="logo-remove">${esc(t('Remove logo'))}</button>` : '')
      + `</div><div class="muted logo-hint">${esc(t('Printed on invoices and goods received notes (max 320 × 320 px; larger images are scaled down).'))}</div></div>`)
    + formRow('Currency symbol (screen)', setText('currency_symbol', 80))
    + formRow('Currency code (PDF)', setText('currency_code', 80))
    + formRow('Invoice footer', setText('invoice_footer', 360))
    + formRow('Walk-in customer name', setText('walk_in_name', 360, { placeholder: t('Walk-in Customer') }))
    + '</div>';
}

// While the search runs (S.printersBusy) the button is disabled and says so: listing the
// printers can take seconds.
function printerFindButton() {
  const busy = !!S.printersBusy;
  return `<button class="btn" data-act="printers-find"${busy ? ' disabled' : ''}>`
    + `${esc(t(busy ? '🔍 Searching for printers…' : '🔍 Find printers'))}</button>`;
}

function showPrinterSearch() {
  const btn = $('#settings-page [data-act="printers-find"]');
  if (btn) btn.outerHTML = printerFindButton();
}

function printerSection() {
  const p = S.printers;
  const placeholder = p && p.default ? t('Default') + ': ' + p.default : t('System default printer');
  const names = p ? p.printers : [];
  const list = `<datalist id="printer-list">${names.map((n) => `<option value="${esc(n)}">`).join('')}</datalist>`;
  // The found printers also as buttons: a suggestion list only opens while typing, and not in
  // every window engine; a click on one fills the field.
  const chosen = getPath(S.sf, 'receipt_printer');
  const found = !names.length ? '' : `<span></span><div class="row wrap printer-found" id="printer-found">`
    + names.map((n) => `<button class="chip${n === chosen ? ' on' : ''}" data-act="printer-pick" data-name="${esc(n)}">${esc(n)}</button>`).join('')
    + '</div>';
  return `<h2>${esc(t('Receipt printer (POS)'))}</h2>`
    + `<p class="muted">${esc(t('Thermal ESC/POS printer used by "Complete & POS receipt". Empty = system default printer.'))}</p>`
    + '<div class="form">'
    + formRow('Printer', setText('receipt_printer', 300, { placeholder, list: 'printer-list' }) + list
      + printerFindButton())
    + found
    + formRow('Paper width', setSelect('receipt_width', 200, [[58, '58 mm (32 chars)', false], [80, '80 mm (48 chars)', false]], { int: true }))
    + formRow('Code page', setSelect('receipt_codepage', 300, [['cp852', 'CP852 (č, š, ž)'], ['ascii', 'ASCII only (c, s, z)']]))
    + formRow('', setCheck('receipt_cut', 'Cut paper after receipt'))
    + formRow('', `<button class="btn" data-act="receipt-test">${esc(t('🧾 Test print'))}</button>`)
    + '</div>';
}

// A row's fields carry its key beside its place: a save that moves the row gives nothing typed
// into its old place to the row now there.
function vatSection() {
  const rows = S.vatRows.map((r, i) => '<tr>'
    + `<td><input class="inp" data-vi="${i}" data-vk="${esc(r.key)}" data-vf="name" style="width:230px"${setAttr('value', r.name)}></td>`
    + `<td><input class="inp" data-vi="${i}" data-vk="${esc(r.key)}" data-vf="rateText" inputmode="decimal" style="width:80px"${setAttr('value', r.rateText)}></td>`
    + `<td class="c"><input type="radio" name="vat-default" data-vd="${i}" data-vk="${esc(r.key)}"${i === S.vatDefault ? ' checked' : ''}></td>`
    + `<td><button class="btn sm" data-act="vat-del" data-i="${i}">🗑</button></td></tr>`).join('');
  return `<h2>${esc(t('Sales & VAT'))}</h2>`
    + `<div>${setCheck('prices_include_vat', 'Prices include VAT')}</div>`
    + `<div>${setCheck('allow_negative_stock', 'Allow selling without stock')}</div>`
    + `<div class="row quick"><span class="muted">${esc(t('Quick discounts (%)'))}</span>`
    + `${setText('quick_discounts', 180, { placeholder: '1, 3, 5, 10', figures: true })}</div>`
    + `<div class="vat-cap">${esc(t('VAT classes'))}</div>`
    + `<table class="vat-tbl"><thead><tr class="muted"><th>${esc(t('Name'))}</th><th>${esc(t('Rate %'))}</th>`
    + `<th>${esc(t('Default'))}</th><th></th></tr></thead><tbody>${rows}</tbody></table>`
    + `<button class="btn" data-act="vat-add">${esc(t('➕ Add VAT class'))}</button>`;
}

function extraSections(at) {
  return SETTINGS_SECTIONS.filter((x) => x.at === at).map((x) => x.html(S.settings)).join('');
}

function systemSection() {
  return `<h2>${esc(t('System'))}</h2><div class="form">`
    + formRow('Web display port', setText('web_port', 90, { int: true }))
    + formRow('Database', `<button class="btn" data-act="nav" data-view="db">${esc(t('🗄 Database viewer / editor'))}</button>`)
    + '</div>';
}

function displaySection() {
  const info = S.settings;
  const server = info.server_status === 'running'
    ? `<p>${esc(t('Open this address on a phone/tablet connected to the same Wi-Fi:'))} <b class="mono">${esc(info.server_url)}</b></p>`
    : `<p class="danger" id="server-status">${esc(t('Web server: {0}', info.server_status))}</p>`;
  return `<h2>${esc(t('Customer display (second screen)'))}</h2>${server}`
    + `<p class="muted">${esc(t('Data folder: {0}', info.data_dir))}</p>`
    + `<button class="btn" data-act="folder" data-which="data">${esc(t('📂 Open data folder'))}</button>`
    + '<div class="space"></div><div class="space-lg"></div>';
}

/* ---------- Drawing ---------- */

const sectionsOpen = () => $$('#settings-page details[class]').filter((d) => d.open).map((d) => d.className);

// Call right before sending a call whose answer draws the screen again.
function markSettings() {
  const mark = markTyping(main);
  mark.sectionsOpen = sectionsOpen();
  return mark;
}

// Draws the screen for the answer to the call sent at `mark`: what was typed since stays, and so
// does a folding section opened since. Had the answer come before that, its drawing would have
// closed the section and the user then opened it.
function redrawSettings(mark) {
  const opened = sectionsOpen().filter((c) => !mark.sectionsOpen.includes(c));
  keepTypedIn('#main', mark, () => renderSettings(opened));
}

// The floating save button would cover the newest toasts; they move up while it is shown.
const settingsLeaveWatch = new MutationObserver(() => {
  if ($('#main .settings')) return;
  document.body.classList.remove('has-save');
  settingsLeaveWatch.disconnect();
});

// `open` names the folding sections drawn open (by class); every other one is drawn closed.
function renderSettings(open = []) {
  const oldPage = $('#main .settings') ? $('#main .page') : null;
  const scroll = oldPage ? oldPage.scrollTop : 0;
  main.innerHTML = '<div class="page" id="settings-page"><div class="settings">'
    + `<div class="page-head"><h1>${esc(t('Settings'))}</h1><div class="tools">`
    + `<button class="btn primary" data-act="settings-save">${esc(t('Save settings'))}</button></div></div>`
    + '<div class="set-nav" id="set-nav"></div>'
    + shopSection() + printerSection() + vatSection()
    + extraSections('mail') + extraSections('fiscal')
    + systemSection() + displaySection()
    + '</div>'
    + `<button class="btn primary fab-save" data-act="settings-save" title="${esc(t('Save settings'))}">✔ ${esc(t('Save settings'))}</button>`
    + '</div>';
  document.body.classList.add('has-save');
  settingsLeaveWatch.observe(main, { childList: true });
  const page = $('#settings-page');
  $$('details[class]', page).forEach((d) => { if (open.includes(d.className)) d.open = true; });
  page.scrollTop = scroll;
  buildSettingsNav();
  SETTINGS_SECTIONS.forEach((x) => { if (x.bind) x.bind(); });
  bindSettings();
}

function buildSettingsNav() {
  const page = $('#settings-page');
  const nav = $('#set-nav');
  const heads = $$('.settings > h2', page);
  heads.forEach((h, i) => { h.id = 'set-sec-' + i; });
  nav.innerHTML = heads.map((h, i) => `<button class="chip" data-act="set-jump" data-i="${i}">${esc(h.textContent)}</button>`).join('');
  if (typeof iconize === 'function') iconize(nav);
  const mark = () => {
    const limit = page.getBoundingClientRect().top + nav.offsetHeight + 24;
    let current = 0;
    heads.forEach((h, i) => { if (h.getBoundingClientRect().top <= limit) current = i; });
    $$('.chip', nav).forEach((c, i) => c.classList.toggle('on', i === current));
  };
  page.addEventListener('scroll', mark);
  mark();
}

function bindSettings() {
  const page = $('#settings-page');
  $$('[data-s]', page).forEach((el) => {
    const instant = el.type === 'checkbox' || el.type === 'radio' || el.tagName === 'SELECT';
    el.addEventListener(instant ? 'change' : 'input', () => {
      // Of a pair of radio buttons only the one turned on speaks.
      if (el.type === 'radio' && !el.checked) return;
      let v;
      if (el.type === 'checkbox') v = el.checked;
      else if (el.type === 'radio') v = el.value === 'true' ? true : el.value === 'false' ? false : el.value;
      else if (el.dataset.int) {
        const n = parseInt(el.value, 10);
        v = Number.isNaN(n) ? 0 : n;
      } else v = el.value;
      setPath(S.sf, el.dataset.s, v);
      if (el.dataset.rerender) renderSettings();
    });
  });
  $$('[data-vi]', page).forEach((el) => {
    el.addEventListener('input', () => { S.vatRows[Number(el.dataset.vi)][el.dataset.vf] = el.value; });
  });
  $$('[data-vd]', page).forEach((el) => {
    el.addEventListener('change', () => { if (el.checked) S.vatDefault = Number(el.dataset.vd); });
  });
  const file = $('#logo-file', page);
  file.addEventListener('change', () => {
    const visit = visitNow();
    const f = file.files && file.files[0];
    file.value = '';
    if (f) saveLogo(f, visit).catch(fail);
  });
}

/* ---------- Logo ---------- */

function bytesToB64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 32768) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
  }
  return btoa(text);
}

function loadImage(url) {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(t('Invalid image'));
    img.src = url;
  });
}

async function saveLogo(file, visit) {
  const url = URL.createObjectURL(file);
  try {
    const img = await loadImage(url);
    const iw = img.naturalWidth || img.width || 320;
    const ih = img.naturalHeight || img.height || 320;
    const scale = Math.min(1, 320 / iw, 320 / ih);
    const w = Math.max(1, Math.floor(iw * scale + 0.5));
    const h = Math.max(1, Math.floor(ih * scale + 0.5));
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext('2d');
    // White first, so that transparent parts are white in both files.
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, w, h);
    ctx.drawImage(img, 0, 0, w, h);
    const rgba = ctx.getImageData(0, 0, w, h).data;
    const rgb = new Uint8Array(w * h * 3);
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      rgb[j] = rgba[i];
      rgb[j + 1] = rgba[i + 1];
      rgb[j + 2] = rgba[i + 2];
    }
    const png = canvas.toDataURL('image/png');
    const mark = markSettings();
    try {
      await invoke('logo_save', { png_b64: png.slice(png.indexOf(',') + 1), rgb_b64: bytesToB64(rgb), width: w, height: h });
      const logo = await invoke('logo_get');
      // A later visit reads the logo itself, after this save.
      if (!visit()) return;
      S.logo = logo;
      redrawSettings(mark);
    } finally {
      forgetTyping(mark);
    }
  } finally {
    URL.revokeObjectURL(url);
  }
}

/* ---------- Saving ---------- */

// A rate shown as stored goes back as stored. Typed with one separator and exactly three
// decimals it is a decimal: read as thousands it could never be a rate of 0 to 100.
function vatRateOf(row) {
  if (row.id !== 0 && typeof row.rate === 'number' && row.rateText === fmtRate(row.rate)) return row.rate;
  const s = String(row.rateText).replace(/[\s']/g, '');
  if (/^-?\d+[.,]\d{3}$/.test(s)) return Number(s.replace(',', '.'));
  return parseNum(row.rateText);
}

// "2.125" in the quick discounts would be read as 2125 by the decimal rule; a fourth decimal
// keeps it 2.125.
function quickDiscountsText(text) {
  return String(text).replace(/(^|[\s,;])(\d+\.\d{3})(?=%?(?:$|[\s,;]))/g, '$1$20');
}

// Saves one after another: a VAT row added gets its id from the first save, and a second press
// before that answer would store it twice.
const settingsTurn = inTurn();

function saveSettings() {
  return settingsTurn(saveSettingsNow);
}

async function saveSettingsNow() {
  const rows = [];
  for (const r of S.vatRows) {
    const rate = vatRateOf(r);
    if (rate === null || !(rate >= 0 && rate <= 100)) {
      toast(t('VAT rates must be numbers between 0 and 100'), false);
      return false;
    }
    rows.push({ id: r.id, name: r.name, rate });
  }
  const out = JSON.parse(JSON.stringify(S.sf));
  out.quick_discounts = quickDiscountsText(out.quick_discounts || '');
  for (const x of SETTINGS_SECTIONS) {
    const problem = x.read ? x.read(out) : '';
    if (problem) {
      toast(problem, false);
      return false;
    }
  }
  const sent = settingsSent();
  const mark = markSettings();
  try {
    await invoke('settings_save', { settings: out, vat_rows: rows, deleted_vat: S.vatDeleted, default_index: S.vatDefault });
    await bootI18n();
    // The theme the screen shows: one picked after the press stays.
    applyTheme(S.sf.theme);
    const info = await invoke('settings_get');
    S.logo = await invoke('logo_get');
    settingsAnswered(sent, info);
    if (S.view === 'settings') redrawSettings(mark);
    renderSide();
    return true;
  } catch (e) {
    fail(e);
    return false;
  } finally {
    forgetTyping(mark);
  }
}

/* ---------- Actions ---------- */

Object.assign(ACTIONS, {
  'settings-save': () => saveSettings(),
  'set-jump': (el) => {
    const page = $('#settings-page');
    const head = $('#set-sec-' + num(el, 'i'));
    if (!page || !head) return;
    const top = page.scrollTop + (head.getBoundingClientRect().top - page.getBoundingClientRect().top)
      - $('#set-nav').offsetHeight - 12;
    page.scrollTo({ top: Math.max(0, top), behavior: 'smooth' });
  },
  'theme-pick': (el) => {
    S.sf.theme = el.dataset.v;
    applyTheme(el.dataset.v);
    $$('#theme-seg > button').forEach((b) => b.classList.toggle('on', b === el));
  },
  'logo-pick': () => $('#logo-file').click(),
  'logo-remove': async () => {
    const visit = visitNow();
    const mark = markSettings();
    try {
      await invoke('logo_remove');
      if (!visit()) return;
      S.logo = null;
      redrawSettings(mark);
    } finally {
      forgetTyping(mark);
    }
  },
  'printers-find': async () => {
    if (S.printersBusy) return;
    S.printersBusy = true;
    showPrinterSearch();
    const mark = markSettings();
    let reply;
    try {
      reply = await invoke('receipt_printers');
    } finally {
      S.printersBusy = false;
      showPrinterSearch();
      forgetTyping(mark);
    }
    S.printers = reply;
    if ($('#settings-page')) redrawSettings(mark);
    if (!S.printers.printers.length) toast(t('No printers found'), false);
  },
  'printer-pick': (el) => {
    const field = $('#settings-page [data-s="receipt_printer"]');
    if (!field) return;
    setPath(S.sf, 'receipt_printer', el.dataset.name);
    field.value = el.dataset.name;
    $$('#printer-found .chip').forEach((c) => c.classList.toggle('on', c === el));
  },
  'receipt-test': () => invoke('receipt_test', { settings: S.sf }),
  'vat-add': () => {
    S.vatRows.push({ id: 0, name: '', rate: 0, rateText: '', key: 'n' + (++vatKeys) });
    renderSettings();
  },
  'vat-del': (el) => {
    const i = num(el, 'i');
    const [row] = S.vatRows.splice(i, 1);
    if (row && row.id !== 0) S.vatDeleted.push(row.id);
    if (i === S.vatDefault) S.vatDefault = 0;
    else if (i < S.vatDefault) S.vatDefault -= 1;
    renderSettings();
  },
});

// Read once the saves pressed are answered, so that the screen shows what they stored.
defineView('settings', 'Settings', async () => {
  const visit = visitNow();
  S.certFilesLoaded = false;
  await settingsTurn.idle();
  return loadSettings(visit);
});
