'use strict';
// The fiscal stand-in service of the unit tests (tests/peers/fiscal_service.py), started for one
// test on free loopback ports, with the fixture's certificates.
//
//   const furs = await startFiscalStandIn(t);
//   furs.ports.eor / .s002 / …, furs.received() (every request, parsed), furs.certs
//   fiscalSettingsSql(furs.certs)  the settings that turn verification on with those certificates
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { hostProgram } = require('./host');

const PEERS = path.resolve(__dirname, '../../peers');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function certsFolder() {
  return process.env.KESTROVA_FISCAL_CERTS ||
    path.resolve(path.dirname(hostProgram()), '../../tests/fiscal-certs');
}

async function startFiscalStandIn(t) {
  const certs = certsFolder();
  const out = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-furs-'));
  const child = spawn('/usr/bin/python3', [path.join(PEERS, 'fiscal_service.py'), certs, out], { stdio: 'ignore' });
  t.after(async () => {
    child.kill('SIGTERM');
    await fsp.rm(out, { recursive: true, force: true });
  });
  let ports = null;
  for (const deadline = Date.now() + 15000; !ports; await sleep(50)) {
    try {
      ports = JSON.parse(await fsp.readFile(path.join(out, 'ports.json'), 'utf8'));
    } catch {
      if (Date.now() > deadline || child.exitCode !== null) throw new Error('the fiscal stand-in did not start');
    }
  }
  const received = () => {
    try {
      return fs.readFileSync(path.join(out, 'received.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l));
    } catch {
      return [];
    }
  };
  return { certs, ports, received };
}

const setting = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES ('${k}', '${v}');`;

function fiscalSettingsSql(certs) {
  return setting('fiscal_enabled', '1') + setting('fiscal_cert_path', path.join(certs, 'shop.p12')) +
    setting('fiscal_cert_password', 'secret') + setting('fiscal_ca_path', path.join(certs, 'test-ca.crt'));
}

module.exports = { startFiscalStandIn, fiscalSettingsSql };
