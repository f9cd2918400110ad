// The "差分だけ" view: unchanged stretches away from the differences fold into one line each,
// which opens on a click. Entries are what the view shows, in order: entry k shows result row
// row[k], or, where end[k] > 0, the fold of rows row[k] up to end[k] (exclusive).
import { hunks } from './hunks.js';

export const CONTEXT = 3; // unchanged rows kept on each side of a difference
const MIN_FOLD = 3; // fewer unchanged rows than this stay in sight: a fold line would save nothing

export class Entries {
  constructor(row, end) {
    this.row = row;
    this.end = end;
  }

  get length() {
    return this.row.length;
  }

  isFold(k) {
    return this.end[k] > 0;
  }

  // The entry that shows result row r (a row, or the fold that holds it), or -1.
  entryOf(r) {
    let lo = 0;
    let hi = this.row.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.row[mid] <= r) lo = mid + 1;
      else hi = mid;
    }
    const k = lo - 1;
    if (k < 0) return -1;
    if (this.row[k] === r || (this.end[k] > 0 && r < this.end[k])) return k;
    return -1;
  }
}

// Every row its own entry.
export function allRows(count) {
  return new Entries(Int32Array.from({ length: count }, (_, i) => i), new Int32Array(count));
}

// opened: first rows of folds the user has opened.
export function foldedRows(rows, opened = new Set(), context = CONTEXT) {
  const n = rows.kind.length;
  const row = [];
  const end = [];
  const show = (from, to) => {
    for (let r = from; r < to; r++) {
      row.push(r);
      end.push(0);
    }
  };
  const gap = (from, to) => {
    if (to - from >= MIN_FOLD && !opened.has(from)) {
      row.push(from);
      end.push(to);
    } else show(from, to);
  };
  let next = 0;
  for (const { from, to } of hunks(rows, context)) {
    gap(next, from);
    show(from, to);
    next = to;
  }
  gap(next, n);
  return new Entries(Int32Array.from(row), Int32Array.from(end));
}
