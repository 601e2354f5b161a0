'use strict';
// The kill matrix: an operation is run once with a trace to learn which named points and which
// database I/O numbers it spans, then once per chosen point, each time on a fresh copy of the
// same seeded data folder, with the test host ended by SIGKILL there. The host is started again
// on the killed folder, left to recover, stopped, and the folder is checked.
//
//   await killMatrix(t, scenario)
//   scenario = { seed(dataDir), env(), before(host), op(host), settled(host, dataDir),
//                recoverEnv(), recovered(host, dataDir), check(dataDir, kill) }
// KESTROVA_KILL_IO_STEP (default 10) takes every n-th I/O point; 1 sweeps them all.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const fsp = require('node:fs/promises');
const os = require('node:os');
const path = require('node:path');
const { startHost } = require('../../e2e/lib/host');

const { sleep, eventually } = require('../../e2e/lib/wait');


const dbFile = (dataDir) => path.join(dataDir, 'kestrova.sqlite3');
function sql(file, text) {
  return execFileSync('sqlite3', ['-json', '-cmd', '.timeout 5000', file, text], { encoding: 'utf8' });
}
function rows(dataDirOrFile, text) {
  const file = dataDirOrFile.endsWith('.sqlite3') ? dataDirOrFile : dbFile(dataDirOrFile);
  const out = sql(file, text).trim();
  return out ? JSON.parse(out) : [];
}
const one = (dataDir, text) => Object.values(rows(dataDir, text)[0])[0];

// What every killed folder must show whatever the operation: a sound database, every sale whole.
function checkDatabase(dataDir, where) {
  const file = dbFile(dataDir);
  const integrity = execFileSync('sqlite3', [file, 'PRAGMA integrity_check;'], { encoding: 'utf8' }).trim();
  if (integrity !== 'ok') throw new Error(`${where}: integrity_check: ${integrity}`);
  const fk = execFileSync('sqlite3', [file, 'PRAGMA foreign_key_check;'], { encoding: 'utf8' }).trim();
  if (fk !== '') throw new Error(`${where}: foreign_key_check: ${fk}`);
  const broken = rows(dataDir, `SELECT s.id FROM sales s WHERE
      (SELECT COUNT(*) FROM sale_items i WHERE i.sale_id = s.id) = 0 OR
      s.subtotal != (SELECT SUM(i.subtotal) FROM sale_items i WHERE i.sale_id = s.id)`);
  if (broken.length) throw new Error(`${where}: sales not whole: ${JSON.stringify(broken)}`);
  const dupes = rows(dataDir, `SELECT invoice_no, COUNT(*) AS n FROM sales GROUP BY invoice_no HAVING n > 1`);
  if (dupes.length) throw new Error(`${where}: receipt numbers twice: ${JSON.stringify(dupes)}`);
}

// Stock as the documents say: opening stock + posted receipts − sales − posted write-offs.
function checkStock(dataDir, opening, where) {
  const got = rows(dataDir, `SELECT p.id, p.stock,
      COALESCE((SELECT SUM(g.qty) FROM grn_items g JOIN grn n ON n.id = g.grn_id
                WHERE g.product_id = p.id AND n.status = 'posted'), 0) AS received,
      COALESCE((SELECT SUM(s.qty) FROM sale_items s WHERE s.product_id = p.id), 0) AS sold,
      COALESCE((SELECT SUM(w.qty) FROM writeoff_items w JOIN writeoff o ON o.id = w.writeoff_id
                WHERE w.product_id = p.id AND o.status = 'posted'), 0) AS written_off
      FROM products p ORDER BY p.id`);
  for (const r of got) {
    const want = (opening[r.id] ?? 0) + r.received - r.sold - r.written_off;
    if (r.stock !== want) throw new Error(`${where}: product ${r.id} stock ${r.stock}, documents say ${want}`);
  }
}

// Numbers "<prefix><n>" of the given rows run 1..count with no gap and no repeat.
function checkRunningNumbers(numbers, pattern, where) {
  const ns = numbers.map((s) => {
    const m = pattern.exec(s);
    if (!m) throw new Error(`${where}: number ${s} does not match ${pattern}`);
    return Number(m[1]);
  }).sort((a, b) => a - b);
  ns.forEach((n, i) => {
    if (n !== i + 1) throw new Error(`${where}: numbers ${ns.join(',')} are not 1..${ns.length}`);
  });
}

// Every finished PDF in the data folder passes qpdf --check.
function checkPdfs(dataDir, where) {
  const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]);
  for (const f of walk(dataDir).filter((f) => f.endsWith('.pdf'))) {
    try {
      execFileSync('qpdf', ['--check', f], { stdio: 'pipe' });
    } catch (e) {
      throw new Error(`${where}: ${f} fails qpdf --check: ${e.stdout}`);
    }
  }
}

// The lines of a trace from the mark `from` to the mark `to` (both written by this test).
function traceWindow(traceFile, from, to) {
  const lines = fs.readFileSync(traceFile, 'utf8').split('\n').filter(Boolean);
  const counts = new Map();
  const points = [];
  const ios = [];
  let inside = false;
  for (const line of lines) {
    if (line === `mark ${from}`) inside = true;
    else if (line === `mark ${to}`) inside = false;
    else if (line.startsWith('point ')) {
      const name = line.slice(6);
      const k = (counts.get(name) || 0) + 1;
      counts.set(name, k);
      if (inside) points.push(`${name}#${k}`);
    } else if (line.startsWith('io ') && inside) {
      ios.push(Number(line.split(' ')[1]));
    }
  }
  return { points, ios };
}

async function copyFolder(from, to) {
  await fsp.cp(from, to, { recursive: true });
}

async function killMatrix(t, sc) {
  const root = await fsp.mkdtemp(path.join(os.tmpdir(), 'kestrova-kill-'));
  t.after(() => fsp.rm(root, { recursive: true, force: true }));
  const seedDir = path.join(root, 'seed');
  await (await startHost({ dataDir: seedDir })).stop();
  sql(dbFile(seedDir), 'DELETE FROM products;');  // the first start's sample shop
  await sc.seed(seedDir);

  // The trace run: which points and I/O numbers the operation spans.
  const traceDir = path.join(root, 'trace');
  await copyFolder(seedDir, traceDir);
  const traceFile = path.join(root, 'trace.txt');
  const mark = (name) => fs.appendFileSync(traceFile, `mark ${name}\n`);
  const traced = await startHost({ dataDir: traceDir, env: { ...sc.env(), KESTROVA_CRASH_TRACE: traceFile } });
  try {
    await sc.before(traced);
    mark('op');
    await sc.op(traced);
    await sc.settled(traced, traceDir);
    mark('end');
  } finally {
    await traced.stop();
  }
  checkDatabase(traceDir, 'without a kill');
  await sc.check(traceDir, { what: 'none', reached: true });
  const { points, ios } = traceWindow(traceFile, 'op', 'end');
  if (!points.length || !ios.length) throw new Error('the operation passed no crash point or I/O');
  const step = Number(process.env.KESTROVA_KILL_IO_STEP || 10);
  const kills = [
    ...points.map((p) => ({ what: `point ${p}`, env: { KESTROVA_CRASH_AT: p } })),
    ...ios.filter((_, i) => i % step === 0 || i === ios.length - 1)
      .map((n) => ({ what: `io ${n}`, env: { KESTROVA_CRASH_IO: String(n) } })),
  ];

  let reached = 0;
  for (const [i, kill] of kills.entries()) {
    const dataDir = path.join(root, `kill-${i}`);
    await copyFolder(seedDir, dataDir);
    const h = await startHost({ dataDir, env: { ...sc.env(), ...kill.env, KESTROVA_CRASH_TRACE: path.join(root, `kill-${i}.txt`) } });
    let killed = false;
    try {
      await sc.before(h);
      await sc.op(h).catch(() => {});
      // Points after the answer (the output, the fiscal answer) come from background threads.
      const end = await Promise.race([h.exited, sleep(sc.waitMs ?? 8000).then(() => null)]);
      killed = !!end && end.signal === 'SIGKILL';
    } finally {
      await h.kill('SIGKILL');
    }
    if (killed) reached += 1;
    const again = await startHost({ dataDir, env: sc.recoverEnv ? sc.recoverEnv() : sc.env() });
    try {
      await sc.recovered(again, dataDir);
    } finally {
      await again.stop();
    }
    const where = `after a kill at ${kill.what}`;
    checkDatabase(dataDir, where);
    await sc.check(dataDir, { ...kill, reached: killed, where });
    await fsp.rm(dataDir, { recursive: true, force: true });
  }
  // Most kills must land: an operation whose I/O moved between runs would test nothing.
  if (reached < kills.length * 0.8) throw new Error(`only ${reached} of ${kills.length} kills were reached`);
  t.diagnostic(`${kills.length} kills (points ${points.join(", ")}; I/O step ${step}), ${reached} reached`);
  return { kills: kills.length, reached };
}

module.exports = {
  killMatrix, eventually, rows, one, sql, sleep, dbFile, checkDatabase, checkStock,
  checkRunningNumbers, checkPdfs,
};
