// How a moved block is told: on its first row, a link to the other end; on each of its rows, a
// sentence for the detail pane and the reports.
import { DEL } from './row_kinds.js';

// { side, text, jumpRow } for the first row of either end of a move, else null. side is the
// side that holds the lines; the text goes on the other, empty side.
export function moveNote(rows, row) {
  const id = rows.moveOf?.[row] ?? -1;
  if (id < 0) return null;
  const move = rows.moves[id];
  if (row === move.fromRow) {
    return { side: 'left', text: `→ 右 ${rows.right[move.toRow] + 1} 行目へ移動（${move.lines} 行）`, jumpRow: move.toRow };
  }
  if (row === move.toRow) {
    return { side: 'right', text: `← 左 ${rows.left[move.fromRow] + 1} 行目から移動（${move.lines} 行）`, jumpRow: move.fromRow };
  }
  return null;
}

// The sentence for any row of a move, else ''.
export function moveLineNote(rows, row) {
  const id = rows.moveOf?.[row] ?? -1;
  if (id < 0) return '';
  const move = rows.moves[id];
  if (rows.kind[row] === DEL) {
    const to = rows.right[move.toRow + (row - move.fromRow)] + 1;
    return `この行は右の ${to} 行目へ移動しました（${move.lines} 行のまとまり）。`;
  }
  const from = rows.left[move.fromRow + (row - move.toRow)] + 1;
  return `この行は左の ${from} 行目から移動してきました（${move.lines} 行のまとまり）。`;
}
