'use strict';
// A private CUPS scheduler for the browser tests, the same sandbox as cups_sandbox.h: its own
// configuration, spool and domain socket in a temporary folder, raw queues on a "capture"
// backend that writes each job's bytes to <folder>/out/<queue>.<job id>. `env` points a program
// started by the test (the host) at it and nowhere else.
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function accepts(socket) {
  return new Promise((resolve) => {
    const c = net.createConnection(socket);
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

async function startCups() {
  const dir = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-cups-'));
  for (const d of ['bin/backend', 'spool', 'tmp', 'cache', 'state', 'log', 'conf', 'out', 'home'])
    fs.mkdirSync(path.join(dir, d), { recursive: true });
  fs.symlinkSync('/usr/lib/cups/daemon', path.join(dir, 'bin/daemon'));
  const backend = path.join(dir, 'bin/backend/capture');
  fs.writeFileSync(backend,
    '#!/bin/sh\n'
    + "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Test capture\"'; exit 0; fi\n"
    + 'out="${DEVICE_URI#capture:}"\n'
    + 'if [ -n "$6" ]; then cat "$6" > "$out.part" || exit 1; else cat > "$out.part" || exit 1; fi\n'
    + 'mv "$out.part" "$out.$1"\n');
  // Owner-only: run as the scheduler's own user, and accepted by its permission checks.
  fs.chmodSync(backend, 0o700);
  const socket = path.join(dir, 'cups.sock');
  fs.writeFileSync(path.join(dir, 'conf/cupsd.conf'),
    `Listen ${socket}\nLogLevel info\nDefaultAuthType None\nBrowsing No\nWebInterface No\n`
    + '<Location />\n  Order allow,deny\n  Allow all\n</Location>\n'
    + '<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n');
  fs.writeFileSync(path.join(dir, 'conf/cups-files.conf'),
    `ServerRoot ${dir}/conf\nServerBin ${dir}/bin\nRequestRoot ${dir}/spool\nTempDir ${dir}/tmp\n`
    + `CacheDir ${dir}/cache\nStateDir ${dir}/state\nAccessLog ${dir}/log/access_log\n`
    + `ErrorLog ${dir}/log/error_log\nPageLog ${dir}/log/page_log\n`);
  fs.writeFileSync(path.join(dir, 'conf/client.conf'), `ServerName ${socket}\n`);
  const env = { CUPS_SERVER: socket, CUPS_SERVERROOT: path.join(dir, 'conf'), HOME: path.join(dir, 'home') };
  const child = spawn('/usr/sbin/cupsd', ['-f', '-c', path.join(dir, 'conf/cupsd.conf'), '-s',
    path.join(dir, 'conf/cups-files.conf')], { stdio: 'ignore', env: { ...process.env, ...env } });
  const exited = new Promise((r) => child.on('exit', r));
  const log = () => {
    try { return fs.readFileSync(path.join(dir, 'log/error_log'), 'utf8'); } catch { return ''; }
  };
  const deadline = Date.now() + 15000;
  while (!(await accepts(socket))) {
    if (child.exitCode !== null) throw new Error(`cupsd exited at start: ${log()}`);
    if (Date.now() > deadline) { child.kill('SIGKILL'); throw new Error(`cupsd did not open its socket: ${log()}`); }
    await sleep(20);
  }
  const tool = (args) => execFileSync(args[0], args.slice(1), { env: { ...process.env, ...env }, stdio: 'ignore' });
  return {
    env,
    addQueue: (name) => tool(['/usr/sbin/lpadmin', '-h', socket, '-p', name, '-E', '-v',
      `capture:${path.join(dir, 'out', name)}`, '-m', 'raw']),
    // The bytes of the queue's jobs in job order, once `count` have come out (or the time is up).
    async jobs(queue, count, timeoutMs = 20000) {
      const until = Date.now() + timeoutMs;
      for (;;) {
        const files = fs.readdirSync(path.join(dir, 'out'))
          .filter((f) => f.startsWith(queue + '.') && !f.endsWith('.part'))
          .map((f) => [Number(f.slice(queue.length + 1)), f])
          .sort((a, b) => a[0] - b[0]);
        if (files.length >= count || Date.now() > until)
          return files.map(([, f]) => fs.readFileSync(path.join(dir, 'out', f)));
        await sleep(50);
      }
    },
    log,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      await fsp.rm(dir, { recursive: true, force: true });
    },
  };
}

module.exports = { startCups };
