/* ---------- Update dialog and welcome banner ---------- */
// Once per start: a newer version is offered, or else the maker's welcome banner is shown.

// The maker's web service; the banner's relative links and pictures resolve against its banner
// folder.
const MAKER_BASE = 'https://' + WEB_HOST;
const BANNER_BASE = MAKER_BASE + '/banners/';

// One list item per line of the notes, without its leading bullet sign.
function releaseNoteItems(notes) {
  return String(notes || '').split('\n')
    .map((line) => line.replace(/^\s*[-*•]\s*/, '').trim())
    .filter((line) => line !== '');
}

function releaseBlock(r) {
  const items = releaseNoteItems(r.notes).map((n) => `<li>${esc(n)}</li>`).join('');
  return `<div class="rel"><div class="rel-head"><b>${esc(r.version)}</b> `
    + `<span class="muted">${esc(r.released_at)}</span></div><ul>${items}</ul></div>`;
}

async function checkForUpdate() {
  let info;
  try {
    info = await invoke('update_check');
  } catch (e) {
    return false;
  }
  if (!info || modalOpen()) return false;
  const releases = info.releases || [];
  const notes = releases.length
    ? releases.map(releaseBlock).join('')
    : `<div class="muted">${esc(t('No release notes.'))}</div>`;
  openModal(
    `<h2>${esc(t('New version {0} is available', info.version))}</h2>`
    + `<div class="muted upd-current">${esc(t('You have version {0}.', info.current))}</div>`
    + `<div class="rel-notes">${notes}</div>`
    + `<div class="foot">`
    + `<button class="btn" data-act="update-skip" data-v="${esc(info.version)}">${esc(t('Skip this version'))}</button>`
    + `<button class="btn" data-act="modal-close">${esc(t('Later'))}</button>`
    + `<button class="btn primary" data-act="update-get" data-url="${esc(info.download_url)}" `
    + `data-v="${esc(info.version)}" autofocus>${esc(t('Upgrade'))}</button></div>`
    + `<div class="upd-progress hidden" id="upd-progress"><div class="upd-bar"><div id="upd-fill"></div></div>`
    + `<div class="muted" id="upd-text">${esc(t('Downloading…'))}</div></div>`);
  return true;
}

// Bytes as megabytes with one decimal: 5,242,880 → "5.0 MB" ("5,0 MB" in Slovenian).
function updateSize(bytes) {
  return (bytes / 1048576).toFixed(1).replace('.', SEP.dec) + ' MB';
}

function showUpdateProgress(p) {
  const fill = $('#upd-fill');
  const line = $('#upd-text');
  const done = Number(p.done) || 0;
  const total = Number(p.total) || 0;
  if (total > 0) {
    const pct = Math.min(100, Math.round((done * 100) / total));
    if (fill) fill.style.width = pct + '%';
    if (line) line.textContent = `${t('Downloading…')} ${pct}% (${updateSize(done)} / ${updateSize(total)})`;
  } else {
    if (fill) fill.style.width = '50%';
    if (line) line.textContent = `${t('Downloading…')} ${updateSize(done)}`;
  }
}

function updateButtons(disabled) {
  $$('.dlg .foot button', modal).forEach((b) => { b.disabled = disabled; });
}

ACTIONS['update-skip'] = async (el) => {
  const v = el.dataset.v || '';
  const mine = dialogNow();
  try {
    await invoke('update_skip', { version: v });
    toast(t('Version {0} skipped', v));
  } catch (e) {
    fail(e);
  }
  // Closed already, the dialog may have given way to another one, which stays.
  if (mine()) closeModal();
};

ACTIONS['update-get'] = async (el) => {
  const url = el.dataset.url || '';
  const version = el.dataset.v || '';
  updateButtons(true);
  const progress = $('#upd-progress');
  if (progress) progress.classList.remove('hidden');
  let unlisten = null;
  try {
    unlisten = await window.kestrova.listen('update-progress', (e) => showUpdateProgress(e.payload || {}));
  } catch (e) {
    // Without progress the download still runs.
  }
  try {
    await invoke('update_install', { url, version });
    const line = $('#upd-text');
    if (line) line.textContent = t('Starting the installer – Kestrova will close…');
  } catch (e) {
    if (unlisten) unlisten();
    updateButtons(false);
    const line = $('#upd-text');
    if (!line) return;
    line.textContent = errorText(e);
    line.classList.add('err');
    const browser = document.createElement('button');
    browser.className = 'btn sm upd-browser';
    browser.dataset.act = 'update-browser';
    browser.dataset.url = url;
    browser.textContent = t('Download in the browser');
    line.after(browser);
  }
};

ACTIONS['update-browser'] = (el) => {
  invoke('open_url', { url: el.dataset.url || '' }).catch(fail);
  closeModal();
};

// The banner's first link, made absolute against the banner folder; http and https only.
function bannerLink(html) {
  try {
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const a = doc.querySelector('a[href]');
    if (!a) return null;
    const url = new URL(a.getAttribute('href'), BANNER_BASE);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.href : null;
  } catch (e) {
    return null;
  }
}

async function showWelcomeBanner() {
  let html;
  try {
    html = await invoke('banner_html');
  } catch (e) {
    return;
  }
  // The user may have moved on while the banner was on its way.
  if (!html || S.view !== 'pos' || modalOpen()) return;
  const frameDoc = '<!DOCTYPE html><html><head><meta charset="utf-8">'
    + `<base href="${esc(BANNER_BASE)}">`
    + '<style>html,body{margin:0;padding:0;overflow:hidden;width:480px;height:240px}</style>'
    + '</head><body>' + html + '</body></html>';
  const link = bannerLink(html);
  const layer = link
    ? `<button class="banner-link" data-act="banner-open" data-url="${esc(link)}" title="${esc(link)}" aria-label="${esc(link)}"></button>`
    : '';
  openModal(
    '<div class="banner-box"><div class="banner-wrap">'
    + '<iframe class="banner-frame" sandbox="" referrerpolicy="no-referrer" title="Kestrova" '
    + 'width="480" height="240" scrolling="no"></iframe>' + layer + '</div>'
    + `<div class="foot"><button class="btn primary" data-act="modal-close" autofocus>${esc(t('Close'))}</button></div></div>`);
  const dlg = $('.dlg', modal);
  if (dlg) dlg.classList.add('compact');
  // Set as a property, never spliced into markup: the banner stays inside its sandbox.
  const frame = $('.banner-frame', modal);
  if (frame) frame.srcdoc = frameDoc;
}

ACTIONS['banner-open'] = (el) => {
  invoke('open_url', { url: el.dataset.url || '' }).catch(fail);
  closeModal();
};

HOOKS.afterStart = async () => {
  if (!(await checkForUpdate())) await showWelcomeBanner();
};
