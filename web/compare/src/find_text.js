// Find in the comparison: every row's lines on both sides, not only the rows in sight (the
// view is virtual, so the engine's own find sees only those). Letter case does not count.

// { rows: Int32Array, sides: Uint8Array (0 left, 1 right) }: each line holding the text, in row
// order, the left side first within a row.
export function findHits(result, query) {
  const rows = [];
  const sides = [];
  const needle = query.toLowerCase();
  if (!result || needle === '') return { rows: Int32Array.from(rows), sides: Uint8Array.from(sides) };
  const { rows: table, left, right } = result;
  ['left', 'right'].forEach((side, s) => {
    const lines = (side === 'left' ? left : right).lines;
    for (let r = 0; r < table.kind.length; r++) {
      const line = table[side][r];
      if (line >= 0 && lines[line].toLowerCase().includes(needle)) {
        rows.push(r);
        sides.push(s);
      }
    }
  });
  // Row order, the left side before the right.
  const order = rows.map((_, k) => k).sort((x, y) => rows[x] - rows[y] || sides[x] - sides[y]);
  return { rows: Int32Array.from(order, (k) => rows[k]), sides: Uint8Array.from(order, (k) => sides[k]) };
}

// The hit to go to from `row`: the first one after it (before it, going back), round the ends.
export function nextHit(hits, current, forward) {
  const n = hits.rows.length;
  if (n === 0) return -1;
  if (current < 0) return forward ? 0 : n - 1;
  return (current + (forward ? 1 : n - 1)) % n;
}

// The hit at or after a row, for a new search that starts where the user is.
export function hitFrom(hits, row) {
  for (let k = 0; k < hits.rows.length; k++) if (hits.rows[k] >= row) return k;
  return hits.rows.length ? 0 : -1;
}

// "3 / 17 件", "見つかりません" or "".
export function hitCountText(hits, current, query) {
  if (query === '') return '';
  if (hits.rows.length === 0) return '見つかりません';
  return `${current >= 0 ? current + 1 : '-'} / ${hits.rows.length} 件`;
}

// The text with each occurrence of the query (any letter case) marked, escaped for HTML.
export function markedHtml(text, query, escape) {
  if (!query) return escape(text);
  // A few letters change length in lower case; such a text is searched as it is.
  const folds = text.toLowerCase().length === text.length;
  const lower = folds ? text.toLowerCase() : text;
  const needle = folds ? query.toLowerCase() : query;
  let out = '';
  let from = 0;
  for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
    out += `${escape(text.slice(from, at))}<mark class="found">${escape(text.slice(at, at + needle.length))}</mark>`;
    from = at + needle.length;
  }
  return out + escape(text.slice(from));
}
