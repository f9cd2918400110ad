// Stretches of rows to show around each block of differences, joined where they meet.
import { SAME } from './diff_engine.js';

export function hunks(rows, context) {
  const out = [];
  const n = rows.kind.length;
  for (const start of rows.blocks) {
    let end = start;
    while (end < n && rows.kind[end] !== SAME) end++;
    const from = Math.max(0, start - context);
    const to = Math.min(n, end + context);
    const last = out[out.length - 1];
    if (last && from <= last.to) last.to = to;
    else out.push({ from, to });
  }
  return out;
}
