// Connect dialog: the work screen's and the customer display's links as QR codes.
HOOKS.openConnect = () => openModal(
  `<h2>${esc(t('Connect mobile work screen / customer display (QR)'))}</h2>`
  + `<div class="placeholder">${esc('This screen is not part of this version yet.')}</div>`
  + `<div class="foot"><button class="btn" data-act="modal-close" autofocus>${esc(t('Close'))}</button></div>`);
