// Line differences of two files. Lines that occur once on each side anchor the two files
// first (as patience diff does); the stretches between anchors get the shortest edit, found
// in linear space. Runs of changes then slide over equal lines to join their neighbours, so
// that repeated lines give as few places as the shortest edit allows.
import { lineIds } from './line_ids.js';
import { findMoves } from './moved_blocks.js';
import { ADD, CHANGE, DEL, SAME } from './row_kinds.js';
import { shortestEdit } from './shortest_edit.js';
import { slideChanges } from './slide_changes.js';

export { ADD, CHANGE, DEL, SAME };

// Stretches up to this many lines (both sides together) are searched without anchors.
const SMALL = 2000;
// A search in a stretch stops looking for the shortest edit past this many edits (or twice the
// square root of its lines, if more) and splits where it has got furthest.
const COST_FLOOR = 4096;

// Katakana (ァ..ヶ, ヽ, ヾ) sit 0x60 above their hiragana.
const toHiragana = (s) => s.replace(/[\u30a1-\u30f6\u30fd\u30fe]/gu, (c) => String.fromCharCode(c.charCodeAt(0) - 0x60));

// In this order: width first, so that half-width katakana are full-width before kana folding.
const NORMALIZE = {
  ignoreWidth: (s) => s.normalize('NFKC'),
  ignoreKana: toHiragana,
  ignoreSpace: (s) => s.replace(/\s+/gu, ''),
  ignoreCase: (s) => s.toLowerCase(),
};

export function normalizer(options) {
  const steps = Object.keys(NORMALIZE).filter((k) => options[k]).map((k) => NORMALIZE[k]);
  if (steps.length === 0) return (line) => line;
  return (line) => steps.reduce((s, f) => f(s), line);
}

// Lines of a stretch that do not occur anywhere in the other side's stretch can only be
// removed or added; they are marked at once and the search runs over the rest.
function searchGap(a, a0, a1, b, b0, b1, flags, scratch) {
  const { inA, inB } = scratch;
  for (let i = a0; i < a1; i++) inA[a[i]]++;
  for (let j = b0; j < b1; j++) inB[b[j]]++;
  const keep = (ids, from, to, other, changed) => {
    const where = [];
    for (let i = from; i < to; i++) {
      if (other[ids[i]] > 0) where.push(i);
      else changed[i] = 1;
    }
    return Int32Array.from(where);
  };
  const whereA = keep(a, a0, a1, inB, flags.left);
  const whereB = keep(b, b0, b1, inA, flags.right);
  for (let i = a0; i < a1; i++) inA[a[i]] = 0;
  for (let j = b0; j < b1; j++) inB[b[j]] = 0;
  const ids = (all, where) => Int32Array.from(where, (i) => all[i]);
  const costLimit = Math.max(COST_FLOOR, Math.ceil(2 * Math.sqrt(whereA.length + whereB.length)));
  const { limited } = shortestEdit(ids(a, whereA), ids(b, whereB), whereA, whereB, flags.left, flags.right, costLimit);
  if (limited) flags.limited = true;
}

// Pairs (i, j) of lines unique on both sides, in the longest order-preserving chain. The
// scratch arrays are indexed by line number id and left all zero again on return.
function uniqueAnchors(a, a0, a1, b, b0, b1, scratch) {
  const { inA, inB, whereB } = scratch;
  for (let i = a0; i < a1; i++) inA[a[i]]++;
  for (let j = b0; j < b1; j++) {
    inB[b[j]]++;
    whereB[b[j]] = j;
  }
  const is = [];
  const js = [];
  for (let i = a0; i < a1; i++) {
    const id = a[i];
    if (inA[id] === 1 && inB[id] === 1) {
      is.push(i);
      js.push(whereB[id]);
    }
  }
  for (let i = a0; i < a1; i++) inA[a[i]] = 0;
  for (let j = b0; j < b1; j++) inB[b[j]] = 0;
  return longestIncreasing(is, js);
}

function longestIncreasing(is, js) {
  const tails = []; // tails[k]: index into js of the smallest tail of a chain of length k + 1
  const before = new Int32Array(js.length);
  for (let k = 0; k < js.length; k++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (js[tails[mid]] < js[k]) lo = mid + 1;
      else hi = mid;
    }
    before[k] = lo > 0 ? tails[lo - 1] : -1;
    tails[lo] = k;
  }
  const chain = [];
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = before[k]) chain.push([is[k], js[k]]);
  return chain.reverse();
}

// Marks the changed lines of a[a0, a1) against b[b0, b1) in flags.left and flags.right.
function solve(a, a0, a1, b, b0, b1, flags, scratch) {
  while (a0 < a1 && b0 < b1 && a[a0] === b[b0]) {
    a0++;
    b0++;
  }
  while (a1 > a0 && b1 > b0 && a[a1 - 1] === b[b1 - 1]) {
    a1--;
    b1--;
  }
  if (a0 === a1 || b0 === b1) {
    flags.left.fill(1, a0, a1);
    flags.right.fill(1, b0, b1);
    return;
  }
  const anchors = a1 - a0 + (b1 - b0) > SMALL ? uniqueAnchors(a, a0, a1, b, b0, b1, scratch) : [];
  if (anchors.length === 0) {
    searchGap(a, a0, a1, b, b0, b1, flags, scratch);
    return;
  }
  let i = a0;
  let j = b0;
  for (const [ai, bj] of anchors) {
    solve(a, i, ai, b, j, bj, flags, scratch);
    i = ai + 1;
    j = bj + 1;
  }
  solve(a, i, a1, b, j, b1, flags, scratch);
}

// Side-by-side rows: within each block of differences, removed and added lines pair up as
// changes; the rest are deletions or additions. Line numbers are 0-based, -1 for none.
function buildRows(flags, leftCount, rightCount) {
  const capacity = leftCount + rightCount;
  const kind = new Uint8Array(capacity);
  const left = new Int32Array(capacity);
  const right = new Int32Array(capacity);
  const blocks = [];
  const counts = { places: 0, changed: 0, deleted: 0, added: 0 };
  let n = 0;
  let i = 0;
  let j = 0;
  let dels = 0;
  let adds = 0;
  const put = (k, l, r) => {
    kind[n] = k;
    left[n] = l;
    right[n] = r;
    n++;
  };
  const flush = () => {
    if (dels === 0 && adds === 0) return;
    blocks.push(n);
    const pairs = Math.min(dels, adds);
    for (let k = 0; k < pairs; k++) put(CHANGE, i + k, j + k);
    for (let k = pairs; k < dels; k++) put(DEL, i + k, -1);
    for (let k = pairs; k < adds; k++) put(ADD, -1, j + k);
    counts.changed += pairs;
    counts.deleted += dels - pairs;
    counts.added += adds - pairs;
    i += dels;
    j += adds;
    dels = 0;
    adds = 0;
  };
  while (i + dels < leftCount || j + adds < rightCount) {
    if (i + dels < leftCount && flags.left[i + dels]) dels++;
    else if (j + adds < rightCount && flags.right[j + adds]) adds++;
    else {
      flush();
      put(SAME, i++, j++);
    }
  }
  flush();
  counts.places = blocks.length;
  return {
    kind: kind.slice(0, n),
    left: left.slice(0, n),
    right: right.slice(0, n),
    blocks: Int32Array.from(blocks),
    counts,
    limited: flags.limited,
  };
}

function compareAll(leftLines, rightLines, options) {
  const { ids: [a, b], distinct } = lineIds([leftLines, rightLines], normalizer(options));
  const scratch = { inA: new Int32Array(distinct), inB: new Int32Array(distinct), whereB: new Int32Array(distinct) };
  const flags = { left: new Uint8Array(a.length), right: new Uint8Array(b.length), limited: false };
  solve(a, 0, a.length, b, 0, b.length, flags, scratch);
  slideChanges(a, flags.left, flags.right);
  slideChanges(b, flags.right, flags.left);
  return buildRows(flags, a.length, b.length);
}

const isBlank = (line) => /^\s*$/u.test(line);

// Blank lines take no part in the comparison; they come back as unchanged rows in their place,
// side by side where both sides have some, so that every line is still shown once and in order.
function compareWithoutBlanks(leftLines, rightLines, options) {
  const kept = (lines) => lines.flatMap((line, i) => (isBlank(line) ? [] : [i]));
  const keptLeft = kept(leftLines);
  const keptRight = kept(rightLines);
  const inner = compareAll(keptLeft.map((i) => leftLines[i]), keptRight.map((i) => rightLines[i]), options);
  const capacity = leftLines.length + rightLines.length;
  const kind = new Uint8Array(capacity);
  const left = new Int32Array(capacity);
  const right = new Int32Array(capacity);
  const blockAt = new Int32Array(inner.kind.length);
  let n = 0;
  let nextLeft = 0;
  let nextRight = 0;
  const blanksUpTo = (leftEnd, rightEnd) => {
    while (nextLeft < leftEnd || nextRight < rightEnd) {
      kind[n] = SAME;
      left[n] = nextLeft < leftEnd ? nextLeft++ : -1;
      right[n] = nextRight < rightEnd ? nextRight++ : -1;
      n++;
    }
  };
  for (let r = 0; r < inner.kind.length; r++) {
    const l = inner.left[r] >= 0 ? keptLeft[inner.left[r]] : -1;
    const rr = inner.right[r] >= 0 ? keptRight[inner.right[r]] : -1;
    blanksUpTo(l >= 0 ? l : nextLeft, rr >= 0 ? rr : nextRight);
    blockAt[r] = n;
    kind[n] = inner.kind[r];
    left[n] = l;
    right[n] = rr;
    if (l >= 0) nextLeft = l + 1;
    if (rr >= 0) nextRight = rr + 1;
    n++;
  }
  blanksUpTo(leftLines.length, rightLines.length);
  return {
    kind: kind.slice(0, n),
    left: left.slice(0, n),
    right: right.slice(0, n),
    blocks: Int32Array.from(inner.blocks, (r) => blockAt[r]),
    counts: inner.counts,
    limited: inner.limited,
  };
}

// options: { ignoreWidth, ignoreKana, ignoreSpace, ignoreCase, ignoreBlankLines }. Returns
// rows, block starts, counts, whether a search stopped short of the shortest edit (limited),
// and the blocks that moved (moves, moveOf; see moved_blocks.js). Line numbers in rows are
// those of the lines given. The counts are the line comparison's: moved lines count as
// deleted and added there, and once more in counts.moved.
export function compareLines(leftLines, rightLines, options = {}) {
  const rows = options.ignoreBlankLines
    ? compareWithoutBlanks(leftLines, rightLines, options)
    : compareAll(leftLines, rightLines, options);
  const { moves, moveOf } = findMoves(rows, leftLines, rightLines, normalizer(options));
  rows.moves = moves;
  rows.moveOf = moveOf;
  rows.counts.moved = moves.reduce((sum, move) => sum + move.lines, 0);
  return rows;
}
