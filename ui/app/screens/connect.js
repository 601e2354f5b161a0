// Connect dialog: the work screen's and the customer display's links as QR codes.

function connectColumn(title, note, qr, url, withNewLink) {
  // The QR code is the server's own SVG and the only markup inserted as it is.
  return `<div class="conn-col"><b>${esc(t(title))}</b>`
    + `<div class="muted small">${esc(t(note))}</div>`
    + `<div class="qr">${qr}</div>`
    + `<div class="conn-url mono">${esc(url)}</div>`
    + `<div class="row wrap">`
    + `<button class="btn sm" data-act="copy" data-text="${esc(url)}">${esc(t('📋 Copy link'))}</button>`
    + (withNewLink ? `<button class="btn sm" data-act="new-token" title="${esc(t('Disconnects all paired work screens'))}">${esc(t('🔄 New link'))}</button>` : '')
    + `</div></div>`;
}

// The side bar's dot follows every answer, drawn in the dialog or not.
function takeConnectInfo(info) {
  S.connected = !!info.running;
  renderSide();
}

function renderConnect(info) {
  takeConnectInfo(info);
  let body;
  if (!info.running) {
    body = `<div class="err conn-down">${esc(t('Web server is not running: {0}', info.status || ''))}</div>`;
  } else {
    body = `<div class="muted">${esc(t('The phone must be on the same Wi-Fi as this PC. Scan with the camera app.'))}</div>`
      + `<div class="conn-cols">`
      + connectColumn('Work screen', 'Work on the current invoice: add items, change qty, scan barcodes, send to payment.',
        info.work_qr, info.work_url, true)
      + connectColumn('Customer display', 'Read-only screen facing the customer: items, total, change.',
        info.display_qr, info.display_url, false)
      + `</div>`;
  }
  openModal(`<div class="connect"><h2>${esc(t('📱  Connect mobile devices'))}</h2>${body}`
    + `<div class="foot"><button class="btn" data-act="modal-close">${esc(t('Close'))}</button></div></div>`);
}

// The dialog opens when its links are answered. Had they come at once, the presses made since
// would have met it: Escape closes it, and the mouse would have pressed the dialog or its
// backdrop (which closes it), not the page under it. So after such a press the answer opens
// nothing; nor does it replace a dialog opened meanwhile.
let pressesMade = 0;
document.addEventListener('mousedown', () => { pressesMade++; }, true);
document.addEventListener('keydown', (e) => { if (e.key === 'Escape') pressesMade++; }, true);

async function openConnect(info) {
  let data = info;
  if (!data) {
    const at = pressesMade;
    try {
      data = await invoke('connect_info');
    } catch (e) {
      fail(e);
      return;
    }
    if (at !== pressesMade || modalOpen()) {
      takeConnectInfo(data);
      return;
    }
  }
  renderConnect(data);
}

HOOKS.openConnect = () => openConnect();

ACTIONS['new-token'] = async () => {
  const mine = dialogNow();
  let info;
  try {
    info = await invoke('connect_new_token');
  } catch (e) {
    fail(e);
    return;
  }
  // The new links show only in the dialog they were asked from, while it is open.
  if (mine()) renderConnect(info);
  else takeConnectInfo(info);
};
