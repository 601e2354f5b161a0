'use strict';
// A private CUPS scheduler for browser tests, as tests/peers/cups_sandbox.h makes for the unit
// tests: its own configuration, spool and socket in a temporary folder, raw queues on a capture
// backend that writes each job's bytes to <folder>/out/<queue>.<job id>.
//
//   const cups = await startCups(['Receipts']);
//   startHost({ env: cups.env })              // the host's CUPS calls reach only this scheduler
//   await cups.jobs('Receipts', 1)            // the jobs' bytes, once one has come out
//   await cups.stop()
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const CAPTURE = `#!/bin/sh
# argv: job user title copies options [file]; no arguments lists the device
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
out="\${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6" > "$out.part" || exit 1; else cat > "$out.part" || exit 1; fi
mv "$out.part" "$out.$1"
`;

function accepts(socket) {
  return new Promise((resolve) => {
    const c = net.createConnection(socket);
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

async function startCups(queues = []) {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-cups-'));
  for (const d of ['bin/backend', 'spool', 'tmp', 'cache', 'state', 'log', 'conf', 'out', 'home']) {
    await fsp.mkdir(path.join(dir, d), { recursive: true });
  }
  await fsp.symlink('/usr/lib/cups/daemon', path.join(dir, 'bin/daemon'));
  await fsp.writeFile(path.join(dir, 'bin/backend/capture'), CAPTURE, { mode: 0o700 });
  const socket = path.join(dir, 'cups.sock');
  await fsp.writeFile(path.join(dir, 'conf/cupsd.conf'), `Listen ${socket}
LogLevel info
DefaultAuthType None
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
`);
  await fsp.writeFile(path.join(dir, 'conf/cups-files.conf'), [
    `ServerRoot ${dir}/conf`, `ServerBin ${dir}/bin`, `RequestRoot ${dir}/spool`, `TempDir ${dir}/tmp`,
    `CacheDir ${dir}/cache`, `StateDir ${dir}/state`, `AccessLog ${dir}/log/access_log`,
    `ErrorLog ${dir}/log/error_log`, `PageLog ${dir}/log/page_log`, ''].join('\n'));
  await fsp.writeFile(path.join(dir, 'conf/client.conf'), `ServerName ${socket}\n`);

  const env = { CUPS_SERVER: socket, CUPS_SERVERROOT: path.join(dir, 'conf'), HOME: path.join(dir, 'home') };
  const child = spawn('/usr/sbin/cupsd', ['-f', '-c', `${dir}/conf/cupsd.conf`, '-s', `${dir}/conf/cups-files.conf`], {
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM');
      await Promise.race([exited, sleep(5000)]);
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    }
    await fsp.rm(dir, { recursive: true, force: true });
  };
  const deadline = Date.now() + 15000;
  while (!(await accepts(socket))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      const log = fs.existsSync(path.join(dir, 'log/error_log')) ? fs.readFileSync(path.join(dir, 'log/error_log'), 'utf8') : '';
      await stop();
      throw new Error(`cupsd did not start: ${log}`);
    }
    await sleep(20);
  }
  for (const q of queues) {
    execFileSync('/usr/sbin/lpadmin', ['-h', socket, '-p', q, '-E', '-v', `capture:${path.join(dir, 'out', q)}`, '-m', 'raw'],
      { env: { ...process.env, ...env }, stdio: 'ignore' });
  }

  // The bytes of the queue's jobs in job order, once `count` have come out (or the time is up).
  async function jobs(queue, count, timeoutMs = 30000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const files = (await fsp.readdir(path.join(dir, 'out')))
        .filter((f) => f.startsWith(queue + '.') && !f.endsWith('.part'))
        .map((f) => [Number(f.slice(queue.length + 1)), f])
        .sort((a, b) => a[0] - b[0]);
      if (files.length >= count || Date.now() > until) {
        return Promise.all(files.map(([, f]) => fsp.readFile(path.join(dir, 'out', f))));
      }
      await sleep(50);
    }
  }

  return { dir, socket, env, jobs, stop };
}

module.exports = { startCups };
