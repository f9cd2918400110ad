import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compareLines } from '../src/diff_engine.js';
import { allRows, foldedRows } from '../src/folded_rows.js';
import { RowLayout, wrappedLines } from '../src/row_layout.js';

// Entries written as text: a row number, or "[from-to)" for a fold.
const shown = (entries) => Array.from(entries.row, (r, k) => (entries.isFold(k) ? `[${r}-${entries.end[k]})` : String(r))).join(' ');

test('the differences-only view keeps three rows around each change and folds the rest', () => {
  const lines = Array.from({ length: 30 }, (_, i) => `line ${i}`);
  const edit = (changes) => lines.map((line, i) => (changes.includes(i) ? `${line} changed` : line));
  const cases = [
    { name: 'one change in the middle', right: edit([15]), shown: '[0-12) 12 13 14 15 16 17 18 [19-30)' },
    { name: 'change at the start', right: edit([0]), shown: '0 1 2 3 [4-30)' },
    { name: 'change at the end', right: edit([29]), shown: '[0-26) 26 27 28 29' },
    // Two unchanged rows before the first context stay in sight: a fold would save nothing.
    { name: 'short stretch at the start stays', right: edit([5, 11]), shown: '0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 [15-30)' },
    { name: 'contexts that meet join', right: edit([5, 12]), shown: '0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 [16-30)' },
    { name: 'three unchanged rows between contexts fold', right: edit([10, 20]), shown: '[0-7) 7 8 9 10 11 12 13 [14-17) 17 18 19 20 21 22 23 [24-30)' },
    { name: 'no differences at all', right: lines, shown: '[0-30)' },
  ];
  for (const c of cases) {
    const rows = compareLines(lines, c.right);
    assert.equal(shown(foldedRows(rows)), c.shown, c.name);
  }
});

test('every row is found in the entry that shows it, and opening a fold shows its rows', () => {
  const left = Array.from({ length: 40 }, (_, i) => `l${i}`);
  const right = left.map((line, i) => (i === 10 || i === 30 ? `${line}!` : line));
  const rows = compareLines(left, right);
  const entries = foldedRows(rows);
  assert.equal(shown(entries), '[0-7) 7 8 9 10 11 12 13 [14-27) 27 28 29 30 31 32 33 [34-40)');
  for (let r = 0; r < 40; r++) {
    const k = entries.entryOf(r);
    assert.ok(k >= 0, `row ${r}`);
    if (entries.isFold(k)) assert.ok(entries.row[k] <= r && r < entries.end[k], `row ${r} in fold ${k}`);
    else assert.equal(entries.row[k], r, `row ${r}`);
  }
  assert.equal(entries.entryOf(-1), -1);
  const opened = foldedRows(rows, new Set([14]));
  assert.equal(shown(opened), '[0-7) 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 [34-40)');
  assert.equal(shown(allRows(3)), '0 1 2');
});

test('wrapped entries take their lines, and a line slot finds its entry', () => {
  assert.deepEqual([wrappedLines('', 10), wrappedLines('a'.repeat(10), 10), wrappedLines('a'.repeat(11), 10), wrappedLines('あ'.repeat(6), 10), wrappedLines('\tab', 4)], [1, 1, 2, 2, 2]);
  const layout = new RowLayout(4, [1, 3, 1, 2]);
  assert.equal(layout.lines, 7);
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 99].map((line) => layout.at(line)), [0, 1, 1, 1, 2, 3, 3, 3]);
  assert.deepEqual([0, 1, 2, 3].map((k) => layout.top(k)), [0, 1, 4, 5]);
  const flat = new RowLayout(4);
  assert.deepEqual([flat.lines, flat.at(2.5), flat.top(3), flat.height(1)], [4, 2, 3, 1]);
});
