// Generated line files for the comparison's tests and its bench: seeded, so that each run
// compares the same files.

// A seeded generator keeps the large cases the same on every run.
export function random(seed) {
  let state = seed;
  return () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
}

export const pick = (next, list) => list[Math.floor(next() * list.length)];

// A sales export with few distinct rows: most rows occur hundreds of times.
export function salesCsv(next, rows) {
  const lines = ['日付,地域,商品,数量'];
  for (let i = 0; i < rows; i++) {
    lines.push(`2024-0${1 + Math.floor(next() * 3)}-1${Math.floor(next() * 2)},${pick(next, ['東京', '大阪', '名古屋', '福岡'])},${pick(next, ['A', 'B', 'C'])},${Math.floor(next() * 5)}`);
  }
  return lines;
}

// A log of the same section again and again, a line now and then carrying a mark.
export function sectionLog(next, count) {
  const section = ['[INFO] start batch', '[INFO] connect db', '[DEBUG] query ok', '[INFO] rows read', '[WARN] slow query', '[INFO] commit', '[INFO] end batch', ''];
  const lines = [];
  while (lines.length < count) for (const line of section) lines.push(next() < 0.1 ? `${line} retry` : line);
  return lines.slice(0, count);
}

export const fewSymbols = (next, count) => Array.from({ length: count }, () => `v${Math.floor(next() * 3)}`);
export const numbered = (next, count) => Array.from({ length: count }, (_, i) => `行 ${i}`);

// Edits of every kind at random places; inserted lines are copies of lines found elsewhere.
export function edited(next, base, edits) {
  const lines = base.slice();
  for (let e = 0; e < edits; e++) {
    const at = Math.floor(next() * lines.length);
    const op = next();
    if (op < 0.4) lines[at] += 'x';
    else if (op < 0.7) lines.splice(at, 1);
    else lines.splice(at, 0, pick(next, base));
  }
  return lines;
}

// The file with `count` rows after the first (its head) edited where they stand: the last number
// of each changes.
export function editedRows(next, lines, count) {
  const out = lines.slice();
  const touched = new Set();
  while (touched.size < count) {
    const at = 1 + Math.floor(next() * (lines.length - 1));
    if (touched.has(at)) continue;
    touched.add(at);
    out[at] = out[at].replace(/\d+$/u, (d) => String((Number(d) + 1) % 5));
  }
  return out;
}
