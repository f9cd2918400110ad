// The line comparison's parts on their own: line numbering, the shortest edit against a plain
// table of longest common subsequences, and the sliding of changes over equal lines.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { lineIds } from '../src/line_ids.js';
import { shortestEdit } from '../src/shortest_edit.js';
import { slideChanges } from '../src/slide_changes.js';
import { random } from '../testkit/line_files.mjs';

test('equal lines get one number on both sides, as the key sees them', () => {
  const cases = [
    [[['a', 'b', 'a'], ['b', 'c']], (s) => s, [[0, 1, 0], [1, 2]], 3],
    [[['A', 'a '], ['a']], (s) => s.trim().toLowerCase(), [[0, 0], [0]], 1],
    [[[], ['']], (s) => s, [[], [0]], 1],
  ];
  for (const [sides, key, ids, distinct] of cases) {
    const got = lineIds(sides, key);
    assert.deepEqual([got.ids.map((side) => Array.from(side)), got.distinct], [ids, distinct]);
  }
  // Many lines fill the table far enough for neighbours to collide.
  const many = Array.from({ length: 50_000 }, (_, i) => `行 ${i}`);
  const { ids: [left, right], distinct } = lineIds([many, many.slice().reverse()], (s) => s);
  assert.equal(distinct, 50_000);
  assert.deepEqual(Array.from(left), many.map((_, i) => i));
  assert.deepEqual(Array.from(right), many.map((_, i) => 49_999 - i));
});

// The length of a longest common subsequence, by the textbook table.
function lcsLength(a, b) {
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = 0;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diagonal + 1 : Math.max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.length];
}

function edit(a, b, costLimit) {
  const changedA = new Uint8Array(a.length);
  const changedB = new Uint8Array(b.length);
  const where = (n) => Int32Array.from({ length: n }, (_, i) => i);
  const { limited } = shortestEdit(Int32Array.from(a), Int32Array.from(b), where(a.length), where(b.length), changedA, changedB, costLimit);
  const keptA = a.filter((_, i) => !changedA[i]);
  const keptB = b.filter((_, j) => !changedB[j]);
  return { limited, keptA, keptB };
}

test('the edit keeps a longest common subsequence of lines, in order, on both sides', () => {
  const next = random(7);
  const run = (n) => Array.from({ length: Math.floor(next() * n) }, () => Math.floor(next() * 4));
  for (let c = 0; c < 400; c++) {
    const a = run(14);
    const b = run(14);
    const { limited, keptA, keptB } = edit(a, b, 1000);
    assert.equal(limited, false);
    assert.deepEqual(keptA, keptB, `${a} | ${b}`);
    assert.equal(keptA.length, lcsLength(a, b), `${a} | ${b}`);
  }
});

test('an edit past its cost limit says so and still pairs only equal lines', () => {
  const next = random(11);
  const a = Array.from({ length: 400 }, () => Math.floor(next() * 50));
  const b = Array.from({ length: 400 }, () => Math.floor(next() * 50));
  const { limited, keptA, keptB } = edit(a, b, 5);
  assert.equal(limited, true);
  assert.deepEqual(keptA, keptB);
  assert.ok(keptA.length <= lcsLength(a, b));
  assert.equal(edit([1, 2, 3], [1, 9, 3], 5).limited, false);
});

test('a run of changes slides over equal lines to join its neighbours or meet the other side\'s change', () => {
  const cases = [
    { name: 'to the last place it can take', ids: [1, 2, 3, 2, 3], changed: [0, 1, 1, 0, 0], other: [0, 0, 0], slid: [0, 0, 0, 1, 1] },
    { name: 'into the run before it', ids: [5, 1, 1, 6], changed: [1, 0, 1, 0], other: [0, 0], slid: [1, 1, 0, 0] },
    { name: 'to where the other side changes', ids: [1, 2, 1, 2], changed: [0, 0, 1, 1], other: [1, 0, 0], slid: [1, 1, 0, 0] },
    { name: 'nowhere when its neighbours differ', ids: [1, 2, 3], changed: [0, 1, 0], other: [0, 0], slid: [0, 1, 0] },
  ];
  for (const { name, ids, changed, other, slid } of cases) {
    const marks = Uint8Array.from(changed);
    const otherMarks = Uint8Array.from(other);
    slideChanges(Int32Array.from(ids), marks, otherMarks);
    assert.deepEqual(Array.from(marks), slid, name);
    assert.deepEqual(Array.from(otherMarks), other, name);
  }
});
