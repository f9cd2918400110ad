// Which rows a scroll position shows. Only those rows exist in the page, so 100,000 lines
// cost no more to show than a hundred. Browsers cap element heights, so past MAX_PX the
// scroll range stands for the rows proportionally instead of row by row.

export const MAX_PX = 8_000_000;

export function scrollHeight(rowCount, rowHeight) {
  return Math.min(rowCount * rowHeight, MAX_PX);
}

const scaled = (rowCount, rowHeight) => rowCount * rowHeight > MAX_PX;

// { first, offset }: the first row drawn and its position in pixels inside the scrolled area.
export function firstVisible(scrollTop, viewport, rowCount, rowHeight) {
  if (!scaled(rowCount, rowHeight)) {
    const first = Math.max(0, Math.min(rowCount - 1, Math.floor(scrollTop / rowHeight)));
    return { first, offset: first * rowHeight };
  }
  const range = MAX_PX - viewport;
  const lastFirst = rowCount - Math.floor(viewport / rowHeight);
  const first = Math.max(0, Math.min(lastFirst, Math.round((scrollTop / range) * lastFirst)));
  return { first, offset: scrollTop };
}

// The scroll position that puts row at the top of the viewport.
export function scrollTopOf(row, viewport, rowCount, rowHeight) {
  if (!scaled(rowCount, rowHeight)) return row * rowHeight;
  const lastFirst = rowCount - Math.floor(viewport / rowHeight);
  return Math.round((Math.min(row, lastFirst) / lastFirst) * (MAX_PX - viewport));
}

export function visibleCount(viewport, rowHeight) {
  return Math.ceil(viewport / rowHeight) + 1;
}
