'use strict';
// Starts kestrova-e2e-host on a fresh data folder and a free LAN port, and talks to it from Node.
//
//   const host = await startHost();            // options: { dataDir, webPort, env, timeoutMs }
//   await host.invoke('product_save', {...});  // resolves with the result, rejects with the error text
//   host.url                                   // the page address with the token in its fragment
//   host.lanUrl                                // the LAN server (customer display) of this run
//   await host.stop();                         // ends the host and removes its folders
//   await host.kill('SIGKILL');                // a crash: ends it at once, folders stay until stop()
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function hostProgram() {
  if (process.env.KESTROVA_E2E_HOST) return process.env.KESTROVA_E2E_HOST;
  return path.resolve(__dirname, '../../../build/src/app/kestrova-e2e-host');
}

async function freePort() {
  const srv = net.createServer();
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  const { port } = srv.address();
  await new Promise((resolve) => srv.close(resolve));
  return port;
}

class CommandError extends Error {
  constructor(command, text) {
    super(text);
    this.command = command;
    this.text = text;
  }
}

// Folders of hosts a test ended with kill() and never stopped go when the test process ends.
const liveRoots = new Set();
process.on('exit', () => {
  for (const root of liveRoots) fs.rmSync(root, { recursive: true, force: true });
});

async function startHost(options = {}) {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-e2e-'));
  liveRoots.add(root);
  const dataDir = options.dataDir || path.join(root, 'data');
  const bridgeFile = path.join(root, 'bridge.json');
  const openerLog = path.join(root, 'opened.txt');
  const webPort = options.webPort ?? (await freePort());
  const env = { ...process.env, KESTROVA_DATA_DIR: dataDir, KESTROVA_OPENER_LOG: openerLog, ...(options.env || {}) };
  const child = spawn(hostProgram(), ['--bridge-file', bridgeFile, '--web-port', String(webPort)], {
    env,
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const spawnError = new Promise((resolve) => child.on('error', resolve));

  const deadline = Date.now() + (options.timeoutMs ?? 30000);
  let bridge = null;
  while (!bridge) {
    try {
      bridge = JSON.parse(await fsp.readFile(bridgeFile, 'utf8'));
    } catch {
      const err = await Promise.race([spawnError, sleep(25).then(() => null)]);
      if (err) throw new Error(`cannot start ${hostProgram()}: ${err.message}`);
      if (child.exitCode !== null) throw new Error(`kestrova-e2e-host ended with code ${child.exitCode}: ${stderr}`);
      if (Date.now() > deadline) {
        child.kill('SIGKILL');
        throw new Error(`kestrova-e2e-host did not become ready: ${stderr}`);
      }
    }
  }

  const base = `http://127.0.0.1:${bridge.port}`;
  const headers = { 'X-Bridge-Token': bridge.token };

  async function invoke(cmd, args = {}) {
    const res = await fetch(`${base}/invoke`, {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify({ cmd, args }),
    });
    if (res.status !== 200) throw new Error(`invoke ${cmd}: HTTP ${res.status}`);
    const answer = await res.json();
    if (!answer.ok) throw new CommandError(cmd, answer.error);
    return answer.result;
  }

  async function title() {
    const res = await fetch(`${base}/title`, { headers });
    return res.text();
  }

  async function opened() {
    try {
      return (await fsp.readFile(openerLog, 'utf8')).split('\n').filter(Boolean);
    } catch {
      return [];
    }
  }

  // Ends the host at once with `signal` (a crash when it is SIGKILL); stop() then only cleans up.
  async function kill(signal) {
    if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    await exited;
  }

  let stopped = false;
  async function stop() {
    if (stopped) return;
    stopped = true;
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    await fsp.rm(root, { recursive: true, force: true });
    liveRoots.delete(root);
  }

  return {
    base,
    url: `${base}/#t=${bridge.token}`,
    port: bridge.port,
    pid: child.pid,
    token: bridge.token,
    webPort,
    lanUrl: `http://127.0.0.1:${webPort}/`,
    dataDir,
    root,
    invoke,
    title,
    opened,
    kill,
    stop,
    exited,
    stderr: () => stderr,
  };
}

module.exports = { startHost, freePort, CommandError, hostProgram };
