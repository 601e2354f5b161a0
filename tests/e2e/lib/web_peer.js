'use strict';
// The HTTPS stand-in of the maker's web service and VIES (tests/peers/web_peer.py) with its own
// test CA, for pages that reach the online commands through kestrova-e2e-host.
//
//   const web = await startWebPeer();          // web.env: KESTROVA_WEB_BASE, KESTROVA_VIES_BASE, CA
//   await web.routes({ '/version.php': { body: '{"update":false}' } });
//   await web.requests();                       // [{ method, path, host, accept, headers }]
//   await web.release();                        // lets a held answer go on
//   await web.stop();
const { spawn, execFileSync } = require('node:child_process');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');

const PEERS = path.resolve(__dirname, '../../peers');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function startWebPeer() {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-web-'));
  const certs = path.join(dir, 'certs');
  execFileSync('/bin/sh', [path.join(PEERS, 'make_web_certs.sh'), certs]);
  const out = path.join(dir, 'out');
  await fsp.mkdir(out);
  const portFile = path.join(dir, 'port');
  const child = spawn('/usr/bin/python3', [path.join(PEERS, 'web_peer.py'), '--out', out, '--port-file', portFile,
    '--cert', path.join(certs, 'server.pem'), '--key', path.join(certs, 'server.key')], { stdio: 'ignore' });
  let port = 0;
  for (let i = 0; i < 1200 && !port; i++) {
    try { port = Number(await fsp.readFile(portFile, 'utf8')); } catch { await sleep(50); }
  }
  if (!port) throw new Error('web_peer.py did not start');
  const base = `https://localhost:${port}`;
  return {
    port,
    base,
    env: {
      KESTROVA_WEB_BASE: base,
      KESTROVA_VIES_BASE: base,
      KESTROVA_EXTRA_CA_FILE: path.join(certs, 'ca.pem'),
    },
    async routes(r) {
      await fsp.writeFile(path.join(out, 'routes.tmp'), JSON.stringify(r));
      await fsp.rename(path.join(out, 'routes.tmp'), path.join(out, 'routes.json'));
    },
    async requests() {
      try {
        return (await fsp.readFile(path.join(out, 'requests.jsonl'), 'utf8')).split('\n').filter(Boolean).map((l) => JSON.parse(l));
      } catch {
        return [];
      }
    },
    async release() { await fsp.writeFile(path.join(out, 'release'), 'go'); },
    async reset() {
      for (const f of ['routes.json', 'release', 'requests.jsonl']) await fsp.rm(path.join(out, f), { force: true });
    },
    async stop() {
      child.kill('SIGTERM');
      await fsp.rm(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startWebPeer };
