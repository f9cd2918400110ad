// How long the page takes from opening two files to the comparison's result, without the
// painting a window adds: node bench/compare_bench.mjs. Each pair runs a few times; the
// median is reported against the page's targets.
import { bridgeOf } from '../src/bridge.js';
import { Session } from '../src/session.js';
import { editedRows, pick, random, salesCsv } from '../testkit/line_files.mjs';

const encoder = new TextEncoder();
const file = (name, lines) => {
  const bytes = encoder.encode(lines.map((line) => `${line}\n`).join(''));
  return { name, size: bytes.length, arrayBuffer: async () => bytes.buffer.slice(0) };
};

// An application log: a time on every line, a few hundred lines changed, removed or added.
function logPair(count, edits, seed) {
  const next = random(seed);
  const messages = ['接続を受け付けました', '要求を処理しました', 'キャッシュを更新しました', '応答が遅れています', '接続を閉じました'];
  const left = Array.from({ length: count }, (_, i) => {
    const s = i * 0.37;
    return `2026-05-01 ${String(Math.floor(s / 3600) % 24).padStart(2, '0')}:${String(Math.floor(s / 60) % 60).padStart(2, '0')}:${(s % 60).toFixed(3).padStart(6, '0')} [${pick(next, ['INFO', 'WARN', 'DEBUG'])}] ${pick(next, messages)} id=${Math.floor(next() * 1e6)}`;
  });
  const right = left.slice();
  for (let e = 0; e < edits; e++) {
    const at = Math.floor(next() * right.length);
    const op = next();
    if (op < 0.5) right[at] += ' (再試行)';
    else if (op < 0.75) right.splice(at, 1);
    else right.splice(at, 0, `追加された行 ${e}`);
  }
  return [left, right];
}

// An export with an id on every row (about 40 bytes a row), a thousand rows changed.
function idPair(count, edits, seed) {
  const next = random(seed);
  const left = Array.from({ length: count }, (_, i) => `${100000 + i},${pick(next, ['東京', '大阪', '福岡'])},${(next() * 1e5).toFixed(2)},済`);
  const right = left.slice();
  for (let e = 0; e < edits; e++) right[Math.floor(next() * count)] += '*';
  return [left, right];
}

// A sales export with few distinct rows, 400 of them edited.
function salesPair(rows, edited, seed) {
  const next = random(seed);
  const left = salesCsv(next, rows);
  return [left, editedRows(next, left, edited)];
}

async function openToResult([left, right]) {
  const session = new Session({ bridge: bridgeOf({}), events: new EventTarget(), draw: async () => {} });
  const started = performance.now();
  const [, result] = await Promise.all([session.load('left', file('left.txt', left)), session.load('right', file('right.txt', right))]);
  return { ms: performance.now() - started, counts: result.rows.counts, limited: result.rows.limited };
}

const pairs = [
  { name: '50,000-line log pair', make: () => logPair(50_000, 500, 3), targetMs: 150 },
  { name: '300,000 unique lines', make: () => idPair(300_000, 1000, 5), targetMs: 500 },
  { name: 'repetitive 20,001-row CSV, 400 rows edited', make: () => salesPair(20_000, 400, 11), targetMs: 300 },
  // No target: twice the bytes a line of the one above, to show how the time grows with them.
  { name: '300,000-line Japanese log (70 characters a line)', make: () => logPair(300_000, 1000, 5) },
];

for (const pair of pairs) {
  const lines = pair.make();
  const runs = [];
  let last;
  for (let k = 0; k < 5; k++) {
    last = await openToResult(lines);
    runs.push(last.ms);
  }
  runs.sort((x, y) => x - y);
  const median = runs[2];
  const { places, changed, deleted, added } = last.counts;
  const target = pair.targetMs ? ` (target ${pair.targetMs} ms${median <= pair.targetMs ? '' : ', OVER'})` : '';
  console.log(`${pair.name}: ${median.toFixed(1)} ms${target}; ` +
    `${places} places, ${changed} changed, ${deleted} deleted, ${added} added${last.limited ? ', search bound reached' : ''}`);
}
