// Moving between blocks of differences. blocks holds the first row of each block, ascending.

// First block starting after row, or -1.
export function nextBlock(blocks, row) {
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid] <= row) lo = mid + 1;
    else hi = mid;
  }
  return lo < blocks.length ? lo : -1;
}

// Last block starting before row, or -1.
export function previousBlock(blocks, row) {
  let lo = 0;
  let hi = blocks.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (blocks[mid] < row) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

// The block a row belongs to or follows, or -1 before the first block.
export function blockOfRow(blocks, row) {
  const next = nextBlock(blocks, row);
  return (next === -1 ? blocks.length : next) - 1;
}
