'use strict';
// The settings commands through the test host on its real database file: stored passwords never
// come back, every field round-trips, a failed settings write takes the VAT class changes with
// it, and the window title follows a save.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { startHost } = require('./lib/host');

const MASK = '\u2022'.repeat(8);
const sql = (host, text) =>
  execFileSync('sqlite3', [path.join(host.dataDir, 'kestrova.sqlite3'), text], { encoding: 'utf8' }).trim();

async function refused(host, cmd, args) {
  try {
    await host.invoke(cmd, args);
  } catch (e) {
    return e.text;
  }
  assert.fail(`${cmd} succeeded`);
}

const save = (host, settings, vat, extra = {}) =>
  host.invoke('settings_save', { settings, vat_rows: vat, deleted_vat: [], default_index: 0, ...extra });

// Every member changed from its default, already in its stored form.
function everyField(base) {
  return {
    ...base,
    shop_name: 'Trgovina Ana', shop_address: 'Glavna 1, Ljubljana', shop_phone: '+386 1 000 00 00',
    currency_symbol: '€', currency_code: 'EUR', web_port: 8790, invoice_footer: 'Hvala!', language: 'en',
    prices_include_vat: false, allow_negative_stock: false, default_vat_class: 2, tax_number: 'SI12345678',
    current_seller: null, walk_in_name: 'Kupec', quick_discounts: '2.5, 15', receipt_printer: 'TM-T20',
    receipt_width: 58, receipt_codepage: 'ascii', receipt_cut: false, theme: 'dark', mail_mode: 'smtp',
    mail_reply_to: 'shop@example.si', iban: 'SI56 0123 4567 8901 234', skip_version: '0.9.9',
    smtp: { host: 'mail.example.si', port: 587, scheme: 'starttls', username: 'ana', password: 'smtp-pw',
      from_address: 'ana@example.si', from_name: 'Ana' },
    fiscal: { enabled: true, production: true, cert_path: '/certs/shop.p12', cert_password: 'p12-pw',
      tax_number: '12345678', premise_id: 'PP7', device_id: 'K1', ca_path: '/certs/prod.cer',
      ca_path_test: '/certs/test.cer', insecure_tls: true, premise_type: 'A', cadastral_number: '1',
      building_number: '2', building_section: '3', street: 'Glavna', house_number: '1', house_number_add: 'a',
      community: 'Ljubljana', city: 'Ljubljana', postal_code: '1000', software_supplier_tax: '87654321',
      software_supplier_foreign: 'Foreign', special_notes: 'Note' },
  };
}

test('passwords stay in, every field round-trips, the title follows', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const info = await host.invoke('settings_get');
  assert.deepEqual(Object.keys(info), ['settings', 'vat_classes', 'env_smtp', 'data_dir', 'server_url', 'server_status']);
  const want = everyField(info.settings);
  // The certificate does not exist: the title leaves the name out, the save still succeeds.
  await save(host, want, info.vat_classes, { default_index: 1 });

  const back = await host.invoke('settings_get');
  const text = JSON.stringify(back);
  assert.ok(!text.includes('smtp-pw') && !text.includes('p12-pw'), text);
  assert.deepEqual(back.settings, { ...want, smtp: { ...want.smtp, password: MASK }, fiscal: { ...want.fiscal, cert_password: MASK } });
  assert.match(sql(host, "SELECT value FROM settings WHERE key = 'smtp_password'"), /^enc1:/);
  assert.deepEqual(back.env_smtp, { host: '', port: 465, scheme: 'smtps', username: '', password: '', from_address: '', from_name: '' });
  assert.equal(await host.title(), 'Kestrova (PP7-K1)');

  // The mask sent back keeps both; the stored text is not sent again in any form.
  await save(host, { ...back.settings, fiscal: { ...back.settings.fiscal, premise_id: 'PP8' } }, back.vat_classes, { default_index: 1 });
  const again = await host.invoke('settings_get');
  assert.equal(again.settings.smtp.password, MASK);
  assert.equal(again.settings.fiscal.cert_password, MASK);
  assert.equal(await host.title(), 'Kestrova (PP8-K1)');
  // "" clears.
  await save(host, { ...again.settings, smtp: { ...again.settings.smtp, password: '' } }, again.vat_classes, { default_index: 1 });
  assert.equal((await host.invoke('settings_get')).settings.smtp.password, '');
  assert.equal(sql(host, "SELECT value FROM settings WHERE key = 'smtp_password'"), '');
});

test('a failed settings write takes the VAT class changes with it', async (t) => {
  const host = await startHost();
  t.after(() => host.stop());
  const info = await host.invoke('settings_get');
  const classesBefore = sql(host, 'SELECT group_concat(id || ":" || name || ":" || rate, "|") FROM vat_classes');
  const usedBefore = sql(host, 'SELECT COUNT(*) FROM products WHERE vat_class_id = 3');
  sql(host, `UPDATE products SET vat_class_id = 3 WHERE id IN (SELECT id FROM products LIMIT 2);
    CREATE TRIGGER no_settings_i BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END;
    CREATE TRIGGER no_settings_u BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'settings are read-only'); END;`);
  const rows = [{ id: 1, name: 'Renamed', rate: 21 }, { id: 0, name: 'New', rate: 7 }];
  const error = await refused(host, 'settings_save',
    { settings: { ...info.settings, shop_name: 'Changed' }, vat_rows: rows, deleted_vat: [3], default_index: 1 });
  assert.match(error, /settings are read-only/);
  assert.equal(sql(host, 'SELECT group_concat(id || ":" || name || ":" || rate, "|") FROM vat_classes'), classesBefore);
  assert.equal(sql(host, 'SELECT COUNT(*) FROM products WHERE vat_class_id = 3'), String(Math.max(2, Number(usedBefore))));
  const after = await host.invoke('settings_get');
  assert.deepEqual(after.vat_classes, info.vat_classes);
  assert.equal(after.settings.shop_name, info.settings.shop_name);

  // Once the table takes writes again the same save goes through whole.
  sql(host, 'DROP TRIGGER no_settings_i; DROP TRIGGER no_settings_u;');
  await host.invoke('settings_save',
    { settings: { ...info.settings, shop_name: 'Changed' }, vat_rows: rows, deleted_vat: [3], default_index: 1 });
  const saved = await host.invoke('settings_get');
  assert.equal(saved.settings.shop_name, 'Changed');
  // Classes not sent stay; the list is ordered by rate, highest first.
  assert.deepEqual(saved.vat_classes.map((v) => [v.name, v.rate]),
    [['Renamed', 21], ['Reduced 9.5%', 9.5], ['New', 7], ['Exempt 0%', 0]]);
  assert.equal(saved.settings.default_vat_class, saved.vat_classes[2].id);
  assert.equal(sql(host, 'SELECT COUNT(*) FROM products WHERE vat_class_id = 3'), '0');
});
