// Line differences of two files. jsdiff finds the edits; on large inputs lines that occur once
// on each side anchor the two files first (as patience diff does), so that jsdiff only ever
// sees short stretches and 100,000 lines with many edits stay fast.
import { diffArrays } from 'diff';

export const SAME = 0;
export const CHANGE = 1;
export const DEL = 2;
export const ADD = 3;

const EQ_RUN = 0;
const DEL_RUN = 1;
const ADD_RUN = 2;

// Stretches up to this many lines (both sides together) go to jsdiff as they are.
const SMALL = 2000;
// Without anchors jsdiff may spend roughly (lines × edits) steps; past this it gives up and
// the stretch counts as replaced.
const BUDGET = 20_000_000;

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

// Gives each distinct line (after normalising) a number, so comparing lines compares integers.
function intern(left, right, normalize) {
  const ids = new Map();
  const toIds = (lines) => {
    const out = new Int32Array(lines.length);
    for (let i = 0; i < lines.length; i++) {
      const key = normalize(lines[i]);
      let id = ids.get(key);
      if (id === undefined) {
        id = ids.size;
        ids.set(key, id);
      }
      out[i] = id;
    }
    return out;
  };
  const a = toIds(left);
  const b = toIds(right);
  return { a, b, distinct: ids.size };
}

class EditScript {
  constructor() {
    this.types = [];
    this.counts = [];
  }

  push(type, count) {
    if (count <= 0) return;
    const last = this.types.length - 1;
    if (last >= 0 && this.types[last] === type) this.counts[last] += count;
    else {
      this.types.push(type);
      this.counts.push(count);
    }
  }
}

function replaceAll(a0, a1, b0, b1, out) {
  out.push(DEL_RUN, a1 - a0);
  out.push(ADD_RUN, b1 - b0);
}

function byJsdiff(a, a0, a1, b, b0, b1, out, maxEditLength) {
  const options = maxEditLength ? { maxEditLength } : undefined;
  const parts = diffArrays(Array.from(a.subarray(a0, a1)), Array.from(b.subarray(b0, b1)), options);
  if (!parts) return replaceAll(a0, a1, b0, b1, out);
  for (const part of parts) out.push(part.added ? ADD_RUN : part.removed ? DEL_RUN : EQ_RUN, part.count);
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

function solve(a, a0, a1, b, b0, b1, out, scratch) {
  let head = 0;
  while (a0 + head < a1 && b0 + head < b1 && a[a0 + head] === b[b0 + head]) head++;
  let tail = 0;
  while (a1 - tail > a0 + head && b1 - tail > b0 + head && a[a1 - 1 - tail] === b[b1 - 1 - tail]) tail++;
  out.push(EQ_RUN, head);
  a0 += head;
  b0 += head;
  a1 -= tail;
  b1 -= tail;
  const size = a1 - a0 + (b1 - b0);
  if (a0 === a1 || b0 === b1) replaceAll(a0, a1, b0, b1, out);
  else if (size <= SMALL) byJsdiff(a, a0, a1, b, b0, b1, out);
  else {
    const anchors = uniqueAnchors(a, a0, a1, b, b0, b1, scratch);
    if (anchors.length === 0) byJsdiff(a, a0, a1, b, b0, b1, out, Math.max(100, Math.floor(BUDGET / size)));
    else {
      let i = a0;
      let j = b0;
      for (const [ai, bj] of anchors) {
        solve(a, i, ai, b, j, bj, out, scratch);
        out.push(EQ_RUN, 1);
        i = ai + 1;
        j = bj + 1;
      }
      solve(a, i, a1, b, j, b1, out, scratch);
    }
  }
  out.push(EQ_RUN, tail);
}

// Side-by-side rows: within each block of differences, removed and added lines pair up as
// changes; the rest are deletions or additions. Line numbers are 0-based, -1 for none.
function buildRows(script, leftCount, rightCount) {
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
  for (let r = 0; r < script.types.length; r++) {
    const count = script.counts[r];
    if (script.types[r] === DEL_RUN) dels += count;
    else if (script.types[r] === ADD_RUN) adds += count;
    else {
      flush();
      for (let k = 0; k < count; k++) put(SAME, i + k, j + k);
      i += count;
      j += count;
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
  };
}

function compareAll(leftLines, rightLines, options) {
  const { a, b, distinct } = intern(leftLines, rightLines, normalizer(options));
  const scratch = { inA: new Int32Array(distinct), inB: new Int32Array(distinct), whereB: new Int32Array(distinct) };
  const script = new EditScript();
  solve(a, 0, a.length, b, 0, b.length, script, scratch);
  return buildRows(script, a.length, b.length);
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
  };
}

// options: { ignoreWidth, ignoreKana, ignoreSpace, ignoreCase, ignoreBlankLines }. Returns
// rows, block starts and counts. Line numbers in rows are those of the lines given.
export function compareLines(leftLines, rightLines, options = {}) {
  if (options.ignoreBlankLines) return compareWithoutBlanks(leftLines, rightLines, options);
  return compareAll(leftLines, rightLines, options);
}
