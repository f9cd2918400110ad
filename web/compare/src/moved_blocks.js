// Blocks of lines that moved: removed in one place and added unchanged in another. The line
// comparison sees them as a deletion and an addition; here the two are paired and linked, so
// that the screen and the reports can show one move instead.
import { ADD, DEL } from './row_kinds.js';

// Fewer lines than this, or fewer characters (blanks aside), are left as they are: short lines
// such as "}" or a repeated CSV row turn up removed here and added there by chance.
const MIN_LINES = 2;
const MIN_CHARS = 8;
// Where one line was added many times, only the first few places are tried for it.
const MAX_CANDIDATES = 32;

// Runs of rows of one kind whose lines follow each other on their side.
function runsOf(rows, kind, side) {
  const order = [];
  for (let r = 0; r < rows.kind.length; r++) if (rows.kind[r] === kind) order.push(r);
  const next = new Int32Array(order.length).fill(-1);
  for (let p = 0; p + 1 < order.length; p++) {
    if (rows[side][order[p + 1]] === rows[side][order[p]] + 1) next[p] = p + 1;
  }
  return { order, next };
}

// { moves: [{ fromRow, toRow, lines }], moveOf: Int32Array (move number per row, -1 if none) }.
// fromRow is the first removed row of a move, toRow its first added row; key(line) is the
// comparison's own normalising, so that what counts as equal here is what counts there.
export function findMoves(rows, leftLines, rightLines, key) {
  const moveOf = new Int32Array(rows.kind.length).fill(-1);
  const moves = [];
  const removed = runsOf(rows, DEL, 'left');
  const added = runsOf(rows, ADD, 'right');
  if (removed.order.length === 0 || added.order.length === 0) return { moves, moveOf };
  const leftKey = (p) => key(leftLines[rows.left[removed.order[p]]]);
  const rightKeys = added.order.map((r) => key(rightLines[rows.right[r]]));
  const where = new Map();
  rightKeys.forEach((k, q) => {
    const list = where.get(k);
    if (!list) where.set(k, [q]);
    else if (list.length < MAX_CANDIDATES) list.push(q);
  });
  const usedRight = new Uint8Array(added.order.length);
  for (let p = 0; p < removed.order.length;) {
    let best = 0;
    let bestStart = -1;
    for (const q0 of where.get(leftKey(p)) ?? []) {
      let length = 0;
      for (let pp = p, qq = q0; pp >= 0 && qq >= 0 && !usedRight[qq] && leftKey(pp) === rightKeys[qq];) {
        length++;
        pp = removed.next[pp];
        qq = added.next[qq];
      }
      if (length > best) {
        best = length;
        bestStart = q0;
      }
    }
    let chars = 0;
    for (let k = 0; k < best; k++) chars += leftKey(p + k).replace(/\s/gu, '').length;
    if (best < MIN_LINES || chars < MIN_CHARS) {
      p++;
      continue;
    }
    const id = moves.length;
    moves.push({ fromRow: removed.order[p], toRow: added.order[bestStart], lines: best });
    // A run's rows follow each other in the order: p, p + 1, …
    for (let k = 0; k < best; k++) {
      moveOf[removed.order[p + k]] = id;
      moveOf[added.order[bestStart + k]] = id;
      usedRight[bestStart + k] = 1;
    }
    p += best;
  }
  return { moves, moveOf };
}
