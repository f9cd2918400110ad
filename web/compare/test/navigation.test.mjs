import assert from 'node:assert/strict';
import { test } from 'node:test';
import { blockOfRow, nextBlock, previousBlock } from '../src/navigation.js';
import { firstVisible, MAX_PX, scrollHeight, scrollTopOf } from '../src/virtual_rows.js';

test('next, previous and current block from a row', () => {
  const blocks = Int32Array.from([2, 10, 30]);
  // row, next, previous, block of row
  const cases = [
    [-1, 0, -1, -1],
    [0, 0, -1, -1],
    [2, 1, -1, 0],
    [5, 1, 0, 0],
    [10, 2, 0, 1],
    [30, -1, 1, 2],
    [99, -1, 2, 2],
  ];
  for (const [row, next, previous, block] of cases) {
    assert.deepEqual([nextBlock(blocks, row), previousBlock(blocks, row), blockOfRow(blocks, row)], [next, previous, block], `row ${row}`);
  }
  assert.deepEqual([nextBlock(new Int32Array(), 0), previousBlock(new Int32Array(), 0)], [-1, -1]);
});

test('scroll positions map to rows one to one until the height cap, proportionally beyond it', () => {
  const rowHeight = 22;
  const viewport = 440;
  const cases = [
    { rows: 100, row: 0 },
    { rows: 100, row: 57 },
    { rows: 100_000, row: 99_000 },
    { rows: 1_000_000, row: 0 },
    { rows: 1_000_000, row: 500_000 },
    { rows: 1_000_000, row: 999_980 },
  ];
  for (const c of cases) {
    const top = scrollTopOf(c.row, viewport, c.rows, rowHeight);
    assert.ok(top >= 0 && top <= scrollHeight(c.rows, rowHeight), `${c.rows}/${c.row}`);
    const { first, offset } = firstVisible(top, viewport, c.rows, rowHeight);
    // Past the cap one pixel stands for several rows, so the row comes back within that many.
    const slack = Math.ceil((c.rows * rowHeight) / MAX_PX);
    assert.ok(Math.abs(first - c.row) <= slack, `${c.rows}/${c.row}: ${first}`);
    assert.equal(offset, c.rows * rowHeight > MAX_PX ? top : first * rowHeight);
  }
  assert.equal(scrollHeight(1_000_000, rowHeight), MAX_PX);
});
