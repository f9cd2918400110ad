// Where each entry of the view sits when entries may take several lines (long lines wrapped):
// heights in lines, their running sums, and the entry at a given line.

export class RowLayout {
  // heights: lines per entry, or null when every entry takes one line.
  constructor(count, heights = null) {
    this.count = count;
    this.starts = null;
    if (heights) {
      this.starts = new Float64Array(count + 1);
      for (let k = 0; k < count; k++) this.starts[k + 1] = this.starts[k] + Math.max(1, heights[k]);
    }
  }

  get lines() {
    return this.starts ? this.starts[this.count] : this.count;
  }

  top(k) {
    return this.starts ? this.starts[k] : k;
  }

  height(k) {
    return this.starts ? this.starts[k + 1] - this.starts[k] : 1;
  }

  // The entry that covers line (clamped to the entries there are).
  at(line) {
    if (this.count === 0) return 0;
    if (!this.starts) return Math.max(0, Math.min(this.count - 1, Math.floor(line)));
    let lo = 0;
    let hi = this.count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.starts[mid + 1] <= line) lo = mid + 1;
      else hi = mid;
    }
    return Math.min(lo, this.count - 1);
  }
}

// Columns a text takes in a monospaced font: East Asian wide characters take two, a tab up to
// the next multiple of tabSize.
const WIDE = /[\u1100-\u115f\u2e80-\u303e\u3041-\u33ff\u3400-\u4dbf\u4e00-\u9fff\ua000-\ua4cf\uac00-\ud7a3\uf900-\ufaff\ufe30-\ufe4f\uff00-\uff60\uffe0-\uffe6]/u;

export function columnsOf(text, tabSize = 4) {
  let columns = 0;
  for (const ch of text) {
    if (ch === '\t') columns += tabSize - (columns % tabSize);
    else if (WIDE.test(ch) || ch.codePointAt(0) > 0xffff) columns += 2;
    else columns += 1;
  }
  return columns;
}

// Lines a text takes when wrapped at width columns (character by character).
export function wrappedLines(text, width) {
  if (width <= 0) return 1;
  return Math.max(1, Math.ceil(columnsOf(text) / width));
}
