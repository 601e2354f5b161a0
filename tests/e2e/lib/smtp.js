'use strict';
// The SMTP stand-in (tests/peers/smtp_peer.py) on loopback, plain and without log-in, with a
// certificate made by the openssl tool; each mail it takes is written into `mailDir`. Stopped
// and removed when the test ends.
//
//   const { port, mailDir } = await startSmtpPeer(t, 'kestrova-grn-smtp-');
//   const meta = await receivedMail(mailDir, 1);  // 1.json, once 1.eml is there too
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { eventually } = require('./wait');

const PEERS = path.resolve(__dirname, '../../peers');

async function startSmtpPeer(t, prefix) {
  const certDir = await fsp.mkdtemp(path.join(os.tmpdir(), prefix));
  t.after(() => fsp.rm(certDir, { recursive: true, force: true }));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-days', '1',
    '-keyout', path.join(certDir, 'key.pem'), '-out', path.join(certDir, 'cert.pem')], { stdio: 'ignore' });
  const mailDir = path.join(certDir, 'mail');
  fs.mkdirSync(mailDir);
  const smtp = spawn('/usr/bin/python3', [path.join(PEERS, 'smtp_peer.py'), '--mode', 'plain', '--no-auth', '--no-starttls',
    '--cert', path.join(certDir, 'cert.pem'), '--key', path.join(certDir, 'key.pem'), '--out', mailDir,
    '--port-file', path.join(certDir, 'port')], { stdio: 'ignore' });
  t.after(() => smtp.kill('SIGTERM'));
  const port = await eventually(() => fs.readFileSync(path.join(certDir, 'port'), 'utf8'), 'the SMTP server');
  return { port, mailDir };
}

// The envelope of the `n`th mail taken. The peer writes N.json before it renames N.eml into
// place, so the message itself is waited for too.
function receivedMail(mailDir, n) {
  return eventually(() => fs.existsSync(path.join(mailDir, `${n}.eml`))
    && JSON.parse(fs.readFileSync(path.join(mailDir, `${n}.json`), 'utf8')), n === 1 ? 'the mail' : `mail ${n}`);
}

module.exports = { startSmtpPeer, receivedMail };
