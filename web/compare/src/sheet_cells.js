// Excel rows as cells: the address of each cell (sheet, column letter, row) and, for a changed
// row, the cells that differ with both values, as the detail pane and the report list them.

// A, B, …, Z, AA, AB, …
export function columnName(index) {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

const place = (doc, line) => (line >= 0 ? doc.sheetRows?.[line] ?? null : null);

// The Excel row number shown for a line, or null when the line is no sheet row.
export const sheetRowNumber = (doc, line) => place(doc, line)?.row ?? null;

// [{ address, left, right }] for the cells of a changed row that differ; the address names the
// sheet, and both sides' where the rows sit at different places. Empty when neither side is Excel.
export function changedCells(left, leftLine, right, rightLine) {
  const a = place(left, leftLine);
  const b = place(right, rightLine);
  if (!a && !b) return [];
  const leftCells = leftLine >= 0 ? left.lines[leftLine].split('\t') : [];
  const rightCells = rightLine >= 0 ? right.lines[rightLine].split('\t') : [];
  const cells = [];
  for (let c = 0; c < Math.max(leftCells.length, rightCells.length); c++) {
    const l = leftCells[c] ?? '';
    const r = rightCells[c] ?? '';
    if (l === r) continue;
    const at = (p) => `${p.sheet}!${columnName(c)}${p.row}`;
    let address;
    if (a && b) address = at(a) === at(b) ? at(a) : `${at(a)} → ${at(b)}`;
    else address = at(a ?? b);
    cells.push({ address, left: l, right: r });
  }
  return cells;
}

// One line a cell: "売上!B2: ¥1,200 → ¥1,300" ("（空）" for an empty cell).
export const cellChangeText = ({ address, left, right }) => `${address}: ${left === '' ? '（空）' : left} → ${right === '' ? '（空）' : right}`;
