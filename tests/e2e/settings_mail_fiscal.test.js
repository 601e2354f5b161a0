'use strict';
// The settings screen's E-mail and fiscal verification sections in the real page on the test
// host: the two mail modes, the password's Show box, a test e-mail reaching a real SMTP server
// with the stored password, the certificate-in-use box, the premise type hiding and keeping
// the address, the certs folder's files in the pickers, and the certificate check acting on
// the path as typed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startSession } = require('./lib/session');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const peers = path.join(__dirname, '..', 'peers');

async function openSettings(page) {
  await page.waitForSelector('body[data-ready="1"]');
  // Every toast shown, kept after it fades.
  await page.evaluate(() => {
    if (window.seenToasts) return;
    window.seenToasts = [];
    const show = toast;
    toast = (msg, ok) => {
      window.seenToasts.push([String(msg), ok === undefined ? true : !!ok]);
      show(msg, ok);
    };
  });
  await page.click('#side [data-view="settings"]');
  await page.waitForSelector('#settings-page h2');
  // The first drawing asks for the certs folder's files and draws the screen again with them:
  // a field typed into before that would be replaced under the typing.
  await page.waitForFunction(() => Array.isArray(S.certFiles));
}

const toasts = (page) => page.evaluate(() => window.seenToasts);

async function waitToast(page, pred, what) {
  for (let i = 0; i < 300; i++) {
    const found = (await toasts(page)).find(pred);
    if (found) return found;
    await sleep(100);
  }
  assert.fail(`no toast ${what}: ${JSON.stringify(await toasts(page))}`);
}

// A certificate, its key and a PKCS#12 file made by the openssl tool; the issuer names "Test".
function makeCerts(dir) {
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'shop.key', '-out', 'shop.crt', '-days', '30',
    '-subj', '/C=SI/O=Test Shop/OU=12345678/CN=Cashier');
  run('pkcs12', '-export', '-inkey', 'shop.key', '-in', 'shop.crt', '-name', 'shop key', '-passout', 'pass:secret',
    '-out', 'shop.p12');
  return { p12: path.join(dir, 'shop.p12'), crt: path.join(dir, 'shop.crt'), key: path.join(dir, 'shop.key') };
}

// The SMTP stand-in, plain with AUTH and without STARTTLS; its messages land in `out`.
async function startSmtp(t, certs, out) {
  fs.mkdirSync(out, { recursive: true });
  const portFile = path.join(out, 'port');
  const proc = spawn('/usr/bin/python3', [path.join(peers, 'smtp_peer.py'), '--mode', 'plain', '--no-starttls',
    '--cert', certs.crt, '--key', certs.key, '--out', out, '--port-file', portFile, '--password', 'stored pw'],
  { stdio: 'ignore' });
  t.after(() => proc.kill());
  for (let i = 0; i < 100 && !fs.existsSync(portFile); i++) await sleep(100);
  return Number(fs.readFileSync(portFile, 'utf8'));
}

test('e-mail section: modes, Show, and the test e-mail with the stored password', async (t) => {
  const tmp = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-mail-'));
  t.after(() => fsp.rm(tmp, { recursive: true, force: true }));
  const certs = makeCerts(tmp);
  const smtpPort = await startSmtp(t, certs, path.join(tmp, 'mail'));
  const s = await startSession(t);
  const { page, host } = s;
  const info = await host.invoke('settings_get');
  await host.invoke('settings_save', {
    settings: { ...info.settings, mail_mode: '', smtp: { ...info.settings.smtp, password: 'stored pw' } },
    vat_rows: info.vat_classes, deleted_vat: [], default_index: 0,
  });
  await openSettings(page);

  // An empty mode is the built-in one.
  assert.deepEqual(await page.$$eval('.mail-mode button', (b) => b.map((x) => [x.dataset.v, x.classList.contains('on')])),
    [['kestrova', true], ['smtp', false]]);
  assert.match(await page.textContent('.mail-mode button[data-v="kestrova"]'), /^✉?\s*Built-in \(.+\)$/);
  await page.fill('[data-s="mail_reply_to"]', 'shop@example.si');
  assert.equal(await page.$('[data-s="smtp.host"]'), null);

  await page.click('.mail-mode button[data-v="smtp"]');
  await page.waitForSelector('[data-s="smtp.host"]');
  assert.equal(await page.$('[data-s="mail_reply_to"]'), null);
  // Port 0 shows empty with the suggestion as placeholder; typing stores a number.
  assert.equal(await page.inputValue('[data-s="smtp.port"]'), '');
  assert.equal(await page.getAttribute('[data-s="smtp.port"]', 'placeholder'), '465');
  assert.equal(await page.$eval('[data-s="smtp.scheme"] option[value=""]', (o) => o.textContent), '(automatic: smtps)');
  await page.fill('[data-s="smtp.host"]', '127.0.0.1');
  await page.fill('[data-s="smtp.port"]', String(smtpPort));
  assert.equal(await page.evaluate(() => S.sf.smtp.port), smtpPort);
  await page.selectOption('[data-s="smtp.scheme"]', 'none');
  await page.fill('[data-s="smtp.username"]', 'shop');
  await page.fill('[data-s="smtp.from_address"]', 'shop@example.si');

  // Show: plain text, the value kept; hidden again; a new visit starts hidden.
  const pw = '[data-s="smtp.password"]';
  assert.equal(await page.getAttribute(pw, 'type'), 'password');
  assert.equal(await page.inputValue(pw), '\u2022'.repeat(8));
  await page.click('[data-act="pw-toggle"]');
  await page.waitForSelector(`${pw}[type="text"]`);
  assert.equal(await page.isChecked('[data-act="pw-toggle"]'), true);
  assert.equal(await page.inputValue(pw), '\u2022'.repeat(8));
  await page.click('[data-act="pw-toggle"]');
  await page.waitForSelector(`${pw}[type="password"]`);
  await page.click('[data-act="pw-toggle"]');
  await page.waitForSelector(`${pw}[type="text"]`);

  // The other mode's value was kept while hidden.
  assert.equal(await page.evaluate(() => S.sf.mail_reply_to), 'shop@example.si');

  // The test e-mail saves first (the mask keeps the stored password), then reaches the server.
  await page.click('[data-act="smtp-test"]');
  await waitToast(page, ([m, ok]) => ok && m === 'Settings saved', 'Settings saved');
  let sent = [];
  for (let i = 0; i < 300 && !sent.length; i++) {
    sent = fs.existsSync(path.join(tmp, 'mail')) ? fs.readdirSync(path.join(tmp, 'mail')).filter((f) => f.endsWith('.json')) : [];
    if (!sent.length) await sleep(100);
  }
  assert.equal(sent.length, 1);
  const env = JSON.parse(fs.readFileSync(path.join(tmp, 'mail', sent[0]), 'utf8'));
  assert.deepEqual(env.rcpt_tos, ['shop@example.si']);
  assert.ok(env.auth_mechanism, 'signed in with the stored password');
  await waitToast(page, ([m, ok]) => ok && m === 'Test e-mail sent to shop@example.si', 'Test e-mail sent');
  const saved = await host.invoke('settings_get');
  assert.equal(saved.settings.mail_mode, 'smtp');
  assert.equal(saved.settings.mail_reply_to, 'shop@example.si');
  assert.equal(await page.getAttribute(pw, 'type'), 'password');  // reloaded: hidden again

  // A VAT rate that is not a number stops the save and the mail.
  await page.fill('[data-vf="rateText"]', 'abc');
  await page.click('[data-act="smtp-test"]');
  await waitToast(page, ([m, ok]) => !ok && m === 'VAT rates must be numbers between 0 and 100', 'VAT');
  await sleep(500);
  assert.equal(fs.readdirSync(path.join(tmp, 'mail')).filter((f) => f.endsWith('.json')).length, 1);
  assert.deepEqual(s.errors, []);
});

test('fiscal section: certificate in use, premise type, certs files, the check as typed', async (t) => {
  const s = await startSession(t);
  const { page, host } = s;
  const certsDir = path.join(host.dataDir, 'certs');
  await fsp.mkdir(certsDir, { recursive: true });
  const made = makeCerts(certsDir);
  await fsp.writeFile(path.join(certsDir, 'Root.CER'), 'x');
  await fsp.writeFile(path.join(certsDir, 'notes.txt'), 'x');
  await openSettings(page);

  // The certs folder's files, by kind; choosing one fills the field as if typed.
  await page.waitForSelector('select.cert-pick[data-path="fiscal.cert_path"] option[value$="shop.p12"]', { state: 'attached' });
  const options = (p) => page.$$eval(`select.cert-pick[data-path="${p}"] option`, (o) => o.map((x) => x.textContent));
  assert.deepEqual(await options('fiscal.cert_path'), ['From certs folder…', 'shop.p12']);
  assert.deepEqual(await options('fiscal.ca_path'), ['From certs folder…', 'Root.CER', 'shop.crt']);
  await page.selectOption('select.cert-pick[data-path="fiscal.ca_path"]', path.join(certsDir, 'shop.crt'));
  assert.equal(await page.inputValue('[data-s="fiscal.ca_path"]'), path.join(certsDir, 'shop.crt'));
  assert.equal(await page.evaluate(() => S.sf.fiscal.ca_path), path.join(certsDir, 'shop.crt'));
  await page.selectOption('select.cert-pick[data-path="fiscal.ca_path"]', '');
  assert.equal(await page.evaluate(() => S.sf.fiscal.ca_path), path.join(certsDir, 'shop.crt'));

  // The certificate-in-use box, by the backend's rule.
  const box = () => page.$eval('#ca-active .ca-active', (b) => [b.className, b.textContent]);
  const prodPath = path.join(certsDir, 'shop.crt');
  assert.deepEqual(await box(), ['ca-active test',
    `Test · blagajne-test.fu.gov.si:9002Server certificate in use: ${prodPath}`]);  // test path blank
  await page.fill('[data-s="fiscal.ca_path_test"]', '  /certs/test.cer ');
  assert.deepEqual(await box(), ['ca-active test', 'Test · blagajne-test.fu.gov.si:9002Server certificate in use: /certs/test.cer']);
  await page.check('[data-s="fiscal.production"][value="true"]');
  assert.deepEqual(await box(), ['ca-active prod', `Production · blagajne.fu.gov.si:9003Server certificate in use: ${prodPath}`]);
  assert.equal(await page.evaluate(() => S.sf.fiscal.production), true);
  // "Do not verify" acts only with the test service: off limits with production.
  assert.equal(await page.isDisabled('[data-s="fiscal.insecure_tls"]'), true);
  await page.fill('[data-s="fiscal.ca_path"]', '');
  assert.deepEqual(await box(), ['ca-active prod', 'Production · blagajne.fu.gov.si:9003Server certificate in use: none – Windows certificate store']);
  await page.check('[data-s="fiscal.production"][value="false"]');
  assert.equal(await page.isDisabled('[data-s="fiscal.insecure_tls"]'), false);
  await page.fill('[data-s="fiscal.ca_path_test"]', ' ');
  assert.deepEqual(await box(), ['ca-active test', 'Test · blagajne-test.fu.gov.si:9002Server certificate in use: none – Windows certificate store']);

  // Premise type: a movable one hides the address, the values come back with "real".
  await page.click('details.premise summary');
  await page.fill('[data-s="fiscal.street"]', 'Trubarjeva cesta');
  await page.fill('[data-s="fiscal.postal_code"]', '1000');
  await page.selectOption('[data-s="fiscal.premise_type"]', 'A');
  await page.waitForSelector('[data-s="fiscal.street"]', { state: 'detached' });
  assert.equal(await page.$$eval('details.premise [data-s]', (els) => els.length), 4);
  assert.equal(await page.evaluate(() => S.sf.fiscal.street), 'Trubarjeva cesta');
  assert.equal(await page.$eval('details.premise', (d) => d.open), false);  // closed after each drawing
  await page.click('details.premise summary');
  await page.selectOption('[data-s="fiscal.premise_type"]', 'real');
  await page.waitForSelector('[data-s="fiscal.street"]', { state: 'attached' });
  await page.click('details.premise summary');
  assert.equal(await page.inputValue('[data-s="fiscal.street"]'), 'Trubarjeva cesta');
  assert.equal(await page.inputValue('[data-s="fiscal.postal_code"]'), '1000');

  // The certificate check works on the path as typed, unsaved.
  await page.selectOption('select.cert-pick[data-path="fiscal.cert_path"]', made.p12);
  await page.fill('[data-s="fiscal.cert_password"]', 'secret');
  await page.click('[data-act="fiscal"][data-a="cert"]');
  await waitToast(page, ([m, ok]) => ok && m === 'Contacting FURS…', 'Contacting FURS…');
  const [report] = await waitToast(page, ([m, ok]) => ok && m.includes('Tax number: 12345678'), 'the report');
  assert.match(report, /^CN=Cashier,OU=12345678,O=Test Shop,C=SI\nTax number: 12345678\nValid until: /);
  assert.equal((await host.invoke('settings_get')).settings.fiscal.cert_path, '');

  // A new visit asks for the list again.
  await fsp.writeFile(path.join(certsDir, 'second.pfx'), 'x');
  await page.click('#side [data-view="pos"]');
  await openSettings(page);
  await page.waitForSelector('select.cert-pick[data-path="fiscal.cert_path"] option[value$="second.pfx"]', { state: 'attached' });
  assert.deepEqual(s.errors, []);
});
