'use strict';
// A busy day at the till at full speed: every simulated hour has an hour's sales (with PDFs,
// receipt prints, e-mails and fiscal sends), an hour's polls of three customer displays and two
// phones, the phones' searches and commands, and one Chromium tab on the point-of-sale screen.
// Timers in the program stay real. At a quiet point after each hour it records the host's RSS,
// descriptors and threads, the data folder's files, and the tab's heap after GC and DOM nodes;
// at the end it checks that none of them grew and that every sale was confirmed once.
//
//   node soak.js [--hours 8] [--hour-seconds 90] [--sales-per-hour 60] [--down-hour 3]
// The fiscal stand-in is unreachable for the whole of --down-hour (0: never).
const { execFileSync, spawn } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../e2e/lib/host');
const { launchBrowser } = require('../e2e/lib/browser');
const { startCups } = require('../e2e/lib/cups');
const { startFiscalStandIn, fiscalSettingsSql } = require('../e2e/lib/fiscal_stand_in');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const PEERS = path.resolve(__dirname, '../peers');

function options() {
  const o = { hours: 8, hourSeconds: 90, salesPerHour: 60, downHour: 3 };
  const a = process.argv.slice(2);
  for (let i = 0; i < a.length; i += 2) {
    const key = a[i].replace(/^--/, '').replace(/-(\w)/g, (_, c) => c.toUpperCase());
    if (!(key in o) || !Number.isFinite(Number(a[i + 1]))) throw new Error(`unknown option ${a[i]}`);
    o[key] = Number(a[i + 1]);
  }
  return o;
}

async function eventually(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const v = await check().catch(() => null);
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

// The things a t.after() of node:test would clean up, for a plain script.
const cleanups = [];
const t = { after: (f) => cleanups.push(f) };

// A TCP relay in front of the fiscal stand-in that can be switched off (connections refused).
async function switchableRelay(targetPort) {
  let down = false;
  const open = new Set();
  const server = net.createServer((c) => {
    if (down) return c.destroy();
    const up = net.connect(targetPort, '127.0.0.1');
    open.add(c);
    c.on('close', () => open.delete(c));
    c.pipe(up).pipe(c);
    const end = () => { c.destroy(); up.destroy(); };
    c.on('error', end);
    up.on('error', end);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => server.close(r)));
  return {
    port: server.address().port,
    setDown(v) {
      down = v;
      if (v) for (const c of open) c.destroy();
    },
  };
}

async function smtpPeer(dir) {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-days', '1',
    '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
  const out = path.join(dir, 'mail');
  fs.mkdirSync(out);
  const child = spawn('/usr/bin/python3', [path.join(PEERS, 'smtp_peer.py'), '--mode', 'plain', '--no-auth',
    '--no-starttls', '--cert', path.join(dir, 'cert.pem'), '--key', path.join(dir, 'key.pem'), '--out', out,
    '--port-file', path.join(dir, 'smtp-port')], { stdio: 'ignore' });
  t.after(() => child.kill('SIGTERM'));
  const port = await eventually(async () => fs.readFileSync(path.join(dir, 'smtp-port'), 'utf8').trim(), 'SMTP');
  return { port, count: () => fs.readdirSync(out).filter((f) => f.endsWith('.json')).length };
}

// Socket inodes of loopback TCP connections on `port` (the test bridge's own, which the
// browser and Node keep alive at will and which the shipped program does not have).
function socketsOnPort(port) {
  const inodes = new Set();
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of fs.readFileSync(table, 'utf8').split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length > 9 && parseInt(f[1].split(':')[1], 16) === port) inodes.add(f[9]);
    }
  }
  return inodes;
}

// RSS, threads and descriptors of the host, leaving out the test bridge's connections and
// their threads.
function processFigures(pid, bridgePort) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const rssKb = Number(/^VmRSS:\s+(\d+)/m.exec(status)[1]);
  const bridge = socketsOnPort(bridgePort);
  let fds = 0;
  for (const fd of fs.readdirSync(`/proc/${pid}/fd`)) {
    let target = '';
    try {
      target = fs.readlinkSync(`/proc/${pid}/fd/${fd}`);
    } catch {
      continue;
    }
    const m = /^socket:\[(\d+)\]$/.exec(target);
    if (!(m && bridge.has(m[1]))) fds += 1;
  }
  let threads = 0;
  for (const id of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      if (fs.readFileSync(`/proc/${pid}/task/${id}/comm`, 'utf8').trim() !== 'bridge-conn') threads += 1;
    } catch {
      // ended meanwhile
    }
  }
  return { rssKb, threads, fds };
}

// What the descriptors point at and what the threads are called, to tell which one stayed.
function processDetail(pid) {
  const tally = (xs) => xs.reduce((m, x) => ({ ...m, [x]: (m[x] || 0) + 1 }), {});
  const fds = fs.readdirSync(`/proc/${pid}/fd`).map((fd) => {
    try {
      return fs.readlinkSync(`/proc/${pid}/fd/${fd}`).replace(/:\[\d+\]$/, '');
    } catch {
      return '?';
    }
  });
  const threads = fs.readdirSync(`/proc/${pid}/task`).map((id) => {
    try {
      return fs.readFileSync(`/proc/${pid}/task/${id}/comm`, 'utf8').trim();
    } catch {
      return '?';
    }
  });
  return { fds: tally(fds), threads: tally(threads) };
}

function folderFiles(dir) {
  const walk = (d) => fs.readdirSync(d, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(path.join(d, e.name)) : [path.join(d, e.name)]);
  const files = walk(dir);
  const temporary = files.filter((f) => /\.(tmp|part)$|-journal$|-wal$/.test(f));
  return { count: files.length, temporary };
}

const PRODUCTS = Array.from({ length: 40 }, (_, i) =>
  `(${i + 1}, 'Item ${i + 1}', '38300${String(i + 1).padStart(2, '0')}', ${100 + i * 7}, 1000000, 5, 1)`).join(', ');

async function main() {
  const o = options();
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-soak-'));
  t.after(() => fsp.rm(root, { recursive: true, force: true }));
  const dataDir = path.join(root, 'data');
  const furs = await startFiscalStandIn(t);
  const relay = await switchableRelay(furs.ports.eor);
  const cups = await startCups(['till']);
  t.after(() => cups.stop());
  const smtp = await smtpPeer(root);

  await (await startHost({ dataDir })).stop();
  const set = (k, v) => `INSERT OR REPLACE INTO settings(key, value) VALUES ('${k}', '${v}');`;
  execFileSync('sqlite3', [path.join(dataDir, 'kestrova.sqlite3'), 'DELETE FROM products;' +
    `INSERT INTO products(id, name, barcode, price, stock, low_stock, active) VALUES ${PRODUCTS};` +
    "INSERT INTO sellers(id, first_name, last_name, tax_number, active) VALUES (7, 'Maja', 'Novak', '87654321', 1);" +
    set('current_seller', '7') + fiscalSettingsSql(furs.certs) + set('receipt_printer', 'till') +
    set('mail_mode', 'smtp') + set('smtp_host', '127.0.0.1') + set('smtp_port', smtp.port) +
    set('smtp_scheme', 'none') + set('smtp_from_address', 'shop@example.si')]);

  const host = await startHost({ dataDir, env: { ...cups.env, KESTROVA_FISCAL_BASE: `https://127.0.0.1:${relay.port}` } });
  t.after(() => host.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  await page.goto(host.url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="1"]');
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Performance.enable');

  const { work_url: workUrl } = await host.invoke('connect_info');
  const token = new URL(workUrl).searchParams.get('t');
  const lan = host.lanUrl;

  // Background load: displays every 500 ms and phones every 700 ms of program time, squeezed
  // into the simulated hour; phones search and add to the cart now and then.
  const scale = 3600 / o.hourSeconds;
  let loadOn = false;
  let requests = 0;
  let failures = 0;
  const get = async (url) => {
    try {
      const r = await fetch(url);
      await r.arrayBuffer();
      requests += 1;
      if (r.status !== 200) failures += 1;
    } catch {
      failures += 1;
    }
  };
  const poller = async (period, step) => {
    while (loadOn) {
      const started = Date.now();
      await step();
      await sleep(Math.max(0, period / scale - (Date.now() - started)));
    }
  };
  const phoneStep = (n) => {
    let i = 0;
    return async () => {
      i += 1;
      await get(`${lan}api/work/state?t=${token}`);
      if (i % 60 === 0) await get(`${lan}api/work/products?t=${token}&q=${encodeURIComponent('Item ' + (i % 9))}`);
      if (i % 120 === n) {
        try {
          await fetch(`${lan}api/work/cmd?t=${token}`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ type: 'add', product_id: 1 + (i % 40) }) }).then((r) => r.arrayBuffer());
          requests += 1;
        } catch {
          failures += 1;
        }
      }
    };
  };
  let pollers = [];
  const startLoad = () => {
    loadOn = true;
    pollers = [
      ...[0, 1, 2].map(() => poller(500, () => get(`${lan}api/display`))),
      ...[7, 67].map((n) => poller(700, phoneStep(n))),
    ];
  };
  const stopLoad = async () => {
    loadOn = false;
    await Promise.all(pollers);
  };

  const outputs = ['pdf', 'receipt', 'email'];
  let sales = 0;
  const sold = { pdf: 0, receipt: 0, email: 0 };
  const sell = async () => {
    for (let k = 0; k < 1 + (sales % 3); k += 1) await host.invoke('cart_add', { product_id: 1 + ((sales * 7 + k) % 40) });
    const output = outputs[sales % 3];
    const r = await host.invoke('complete_sale', {
      method: sales % 2 ? 'Card / POS' : 'Cash', tendered: '', output,
      email: output === 'email' ? 'ana@example.si' : null,
    });
    if (!r.ok) throw new Error(`sale ${sales + 1}: ${r.error}`);
    sales += 1;
    sold[output] += 1;
  };
  const statuses = () => JSON.parse(execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000',
    path.join(dataDir, 'kestrova.sqlite3'), 'SELECT fiscal_status AS s, COUNT(*) AS n FROM sales GROUP BY s'],
  { encoding: 'utf8' }) || '[]');

  let base = null;
  const quiet = async (hour) => {
    // Jobs drain: mails and prints of this hour out, fiscal sends answered.
    await eventually(async () => smtp.count() >= sold.email, 'mails', 60000);
    await eventually(async () => statuses().every((r) => r.s !== null), 'fiscal answers', 60000);
    await sleep(1500);
    // Idle keep-alive sockets and job threads that are just ending go within a few seconds.
    if (base) {
      await eventually(async () => {
        const p = processFigures(host.pid, host.port);
        return p.fds <= base.fds && p.threads <= base.threads;
      }, 'descriptors and threads at baseline', 30000).catch(() => {});
    }
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');
    const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const f = { hour, sales, ...processFigures(host.pid, host.port), files: folderFiles(dataDir),
      heapKb: Math.round(heap.usedSize / 1024), nodes: metrics.Nodes, listeners: metrics.JSEventListeners };
    console.log(JSON.stringify({ ...f, files: f.files.count, temporary: f.files.temporary.length, requests, failures }));
    if (!base || f.fds > base.fds || f.threads > base.threads) console.log(JSON.stringify(processDetail(host.pid)));
    return f;
  };

  // Warm-up: the first sale of each kind and the first phone search start the pools, threads
  // and connections that stay.
  for (let i = 0; i < 3; i += 1) await sell();
  await get(`${lan}api/work/products?t=${token}&q=Item`);
  await sleep(3000);
  base = await quiet(0);
  const figures = [];
  const started = Date.now();
  for (let hour = 1; hour <= o.hours; hour += 1) {
    relay.setDown(hour === o.downHour);
    startLoad();
    const hourEnd = started + hour * o.hourSeconds * 1000;
    for (let i = 0; i < o.salesPerHour; i += 1) {
      await sell();
      const next = hourEnd - o.hourSeconds * 1000 + ((i + 1) * o.hourSeconds * 1000) / o.salesPerHour;
      await sleep(Math.max(0, next - Date.now()));
    }
    await stopLoad();
    relay.setDown(false);
    figures.push(await quiet(hour));
  }
  // Sales of the outage are resent a few per sweep, every two minutes: some may still wait.
  const outage = o.downHour >= 1 && o.downHour <= o.hours ? o.salesPerHour : 0;

  // The checks.
  const problems = [];
  const first = figures[0];
  const last = figures[figures.length - 1];
  if (last.rssKb - first.rssKb > 10 * 1024) problems.push(`RSS grew ${first.rssKb} → ${last.rssKb} kB`);
  for (const f of figures) {
    if (f.fds > base.fds) problems.push(`hour ${f.hour}: ${f.fds} descriptors, baseline ${base.fds}`);
    if (f.threads > base.threads) problems.push(`hour ${f.hour}: ${f.threads} threads, baseline ${base.threads}`);
    if (f.files.temporary.length) problems.push(`hour ${f.hour}: temporary files ${f.files.temporary.join(', ')}`);
  }
  if (last.heapKb - first.heapKb > 1024) problems.push(`tab heap grew ${first.heapKb} → ${last.heapKb} kB`);
  if (last.nodes - first.nodes > 50) problems.push(`DOM nodes grew ${first.nodes} → ${last.nodes}`);
  const zois = JSON.parse(execFileSync('sqlite3', ['-json', path.join(dataDir, 'kestrova.sqlite3'),
    'SELECT zoi, eor, fiscal_status FROM sales'], { encoding: 'utf8' }));
  const waiting = zois.filter((z) => z.fiscal_status === 'pending').length;
  if (waiting > outage) problems.push(`${waiting} sales wait for confirmation, the outage made ${outage}`);
  const sent = new Map();
  for (const r of furs.received()) {
    const inv = r.payload.InvoiceRequest?.Invoice;
    if (inv) sent.set(inv.ProtectedID, [...(sent.get(inv.ProtectedID) || []), inv.SubsequentSubmit]);
  }
  for (const { zoi, eor, fiscal_status: status } of zois) {
    const s = sent.get(zoi) || [];
    if (status === 'pending' && !eor) {
      if (s.some((x) => x !== true)) problems.push(`waiting sale ${zoi}: sent ${JSON.stringify(s)}`);
    } else if (!eor || !s.length || s.slice(1).some((x) => x !== true)) problems.push(`sale ${zoi}: eor ${eor}, sent ${JSON.stringify(s)}`);
  }
  if (zois.length !== sales) problems.push(`${zois.length} sales stored of ${sales}`);
  if (smtp.count() !== sold.email) problems.push(`${smtp.count()} mails for ${sold.email} e-mailed sales`);
  const printed = (await cups.jobs('till', sold.receipt, 30000)).length;
  if (printed !== sold.receipt) problems.push(`${printed} receipts printed for ${sold.receipt} sales`);
  if (failures) problems.push(`${failures} of ${requests} LAN requests failed`);
  if (pageErrors.length) problems.push(`page errors: ${pageErrors.join('; ')}`);
  console.log(JSON.stringify({ sales, sold, waiting, requests, failures, seconds: Math.round((Date.now() - started) / 1000) }));
  return problems;
}

main().then(async (problems) => {
  for (const f of cleanups.reverse()) await Promise.resolve().then(f).catch(() => {});
  if (problems.length) {
    console.error(`soak: ${problems.length} problem(s):\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log('soak: flat');
}, async (e) => {
  console.error(e);
  for (const f of cleanups.reverse()) await Promise.resolve().then(f).catch(() => {});
  process.exit(1);
});
