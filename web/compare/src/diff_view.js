// The side-by-side view. Only the rows in sight are in the page (see virtual_rows.js); inline
// differences are worked out for those rows only, and remembered. The view shows entries (see
// folded_rows.js): every row, or in the "差分だけ" view the differences with a few rows around
// them and a fold line for each unchanged stretch. With long lines wrapped an entry may take
// several lines; both sides share one row element, so they stay side by side.
import { ADD, CHANGE, DEL, SAME } from './diff_engine.js';
import { allRows, foldedRows } from './folded_rows.js';
import { markedHtml } from './find_text.js';
import { escapeHtml, partsHtml } from './html_text.js';
import { inlineDiff } from './inline_diff.js';
import { moveLineNote, moveNote } from './move_text.js';
import { cellChangeText, changedCells, sheetRowNumber } from './sheet_cells.js';
import { RowLayout, wrappedLines } from './row_layout.js';
import { firstVisible, scrollHeight, scrollTopOf, visibleCount } from './virtual_rows.js';

export const ROW_HEIGHT = 22;
const KIND_CLASS = ['same', 'change', 'del', 'add'];
const KIND_COLOR = { [CHANGE]: '#e0a526', [DEL]: '#d9534f', [ADD]: '#3c9d4e' };
const MOVE_COLOR = '#3b7dd8';
const CELL_CHARS = 1000; // a cell shows the start of a long line; the detail pane shows all of it
const CACHE_ROWS = 5000;
const LEAD_ROWS = 3; // rows kept above a difference jumped to

export class DiffView {
  // win: the window the elements are in; its frames, layout and pixel ratio are the view's.
  constructor({ win, scroller, spacer, rows, overview, detail, onSelect = () => {} }) {
    Object.assign(this, { win, scroller, spacer, rows, overview, detail, onSelect });
    this.result = null;
    this.selected = -1;
    this.inlineCache = new Map();
    this.pending = false;
    this.onlyDifferences = false;
    this.wrap = false;
    this.opened = new Set();
    this.entries = allRows(0);
    this.layout = new RowLayout(0);
    this.heights = null;
    this.findQuery = '';
    scroller.addEventListener('scroll', () => this.schedule());
    rows.addEventListener('click', (event) => {
      const jump = event.target.closest('[data-jump]');
      if (jump) {
        this.select(Number(jump.dataset.jump), true);
        return;
      }
      const fold = event.target.closest('[data-fold]');
      if (fold) {
        this.openFold(Number(fold.dataset.fold));
        return;
      }
      const row = event.target.closest('[data-row]');
      if (row) this.select(Number(row.dataset.row));
    });
    overview.addEventListener('click', (event) => {
      if (!this.result) return;
      const n = this.result.rows.kind.length;
      const row = Math.floor((event.offsetY / overview.clientHeight) * n);
      this.select(Math.max(0, Math.min(n - 1, row)), true);
    });
    new win.ResizeObserver(() => {
      if (this.wrap && this.result) this.relayout();
      this.schedule();
      this.drawOverview();
    }).observe(scroller);
  }

  get rowCount() {
    return this.result ? this.result.rows.kind.length : 0;
  }

  // Resolves after the first frame with the new rows has been painted.
  show(result) {
    this.result = result;
    this.rows.classList.toggle('paged', Boolean(result.left.pageOf || result.right.pageOf));
    this.inlineCache.clear();
    this.selected = -1;
    this.opened = new Set();
    this.relayout();
    this.scroller.scrollTop = 0;
    this.render();
    this.drawOverview();
    this.showDetail();
    return new Promise((resolve) => this.win.requestAnimationFrame(() => this.win.requestAnimationFrame(resolve)));
  }

  // Switches between every row and the differences only, keeping the selected row in sight.
  setOnlyDifferences(on) {
    this.onlyDifferences = on;
    this.opened = new Set();
    this.refresh();
  }

  setWrap(on) {
    this.wrap = on;
    this.rows.classList.toggle('wrap', on);
    this.refresh();
  }

  refresh() {
    if (!this.result) return;
    const anchor = this.selected >= 0 ? this.selected : this.rowAtTop();
    this.relayout();
    this.scrollToRow(anchor);
    this.render();
  }

  openFold(k) {
    if (!this.entries.isFold(k)) return;
    const first = this.entries.row[k];
    this.opened.add(first);
    const top = this.scroller.scrollTop;
    this.relayout();
    this.scroller.scrollTop = top;
    this.render();
  }

  // The result row shown at the top of the view.
  rowAtTop() {
    if (!this.result || this.entries.length === 0) return 0;
    const line = this.lineAt(this.scroller.scrollTop).first;
    return this.entries.row[this.layout.at(line)];
  }

  relayout() {
    this.entries = this.onlyDifferences ? foldedRows(this.result.rows, this.opened) : allRows(this.rowCount);
    this.heights = this.wrap ? this.wrappedHeights() : null;
    this.layout = new RowLayout(this.entries.length, this.heights);
    this.spacer.style.height = `${scrollHeight(this.layout.lines, ROW_HEIGHT)}px`;
  }

  // Lines each entry takes when wrapped: the longer side decides.
  wrappedHeights() {
    const columns = this.measureColumns();
    const { rows, left, right } = this.result;
    const heights = new Uint16Array(this.entries.length);
    const linesOf = (doc, line) => (line >= 0 ? wrappedLines(doc.lines[line].slice(0, CELL_CHARS + 1), columns) : 1);
    for (let k = 0; k < this.entries.length; k++) {
      if (this.entries.isFold(k)) heights[k] = 1;
      else {
        const r = this.entries.row[k];
        heights[k] = Math.min(65535, Math.max(linesOf(left, rows.left[r]), linesOf(right, rows.right[r])));
      }
    }
    return heights;
  }

  // Half-width characters that fit in one text cell, measured on a row like the real ones.
  measureColumns() {
    const probe = this.rows.ownerDocument.createElement('div');
    probe.className = 'row';
    probe.style.visibility = 'hidden';
    probe.innerHTML = '<span class="no"></span><span class="text"><span>0000000000</span></span><span class="no"></span><span class="text"></span>';
    this.rows.append(probe);
    const cell = probe.children[1];
    const style = this.win.getComputedStyle(cell);
    const inner = cell.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const charWidth = cell.firstChild.getBoundingClientRect().width / 10;
    probe.remove();
    return charWidth > 0 ? Math.max(1, Math.floor(inner / charWidth)) : 0;
  }

  // The first line slot in sight and its position, from the scroll position.
  lineAt(scrollTop) {
    return firstVisible(scrollTop, this.scroller.clientHeight, this.layout.lines, ROW_HEIGHT);
  }

  scrollToRow(row) {
    const k = Math.max(0, this.entries.entryOf(row));
    const line = this.layout.top(k);
    this.scroller.scrollTop = scrollTopOf(line, this.scroller.clientHeight, this.layout.lines, ROW_HEIGHT);
  }

  clear() {
    this.result = null;
    this.entries = allRows(0);
    this.layout = new RowLayout(0);
    this.rows.innerHTML = '';
    this.spacer.style.height = '0px';
    this.detail.innerHTML = '';
    this.drawOverview();
  }

  schedule() {
    if (this.pending) return;
    this.pending = true;
    this.win.requestAnimationFrame(() => {
      this.pending = false;
      this.render();
    });
  }

  inline(row) {
    let parts = this.inlineCache.get(row);
    if (!parts) {
      const { rows, left, right } = this.result;
      parts = inlineDiff(left.lines[rows.left[row]], right.lines[rows.right[row]], this.result.options);
      if (this.inlineCache.size >= CACHE_ROWS) this.inlineCache.clear();
      this.inlineCache.set(row, parts);
    }
    return parts;
  }

  // Text being searched for is marked in the rows in sight ('' for none).
  setFind(query) {
    this.findQuery = query;
    this.render();
    this.showDetail();
  }

  cellHtml(row, side, limit) {
    const { rows } = this.result;
    const line = rows[side][row];
    if (line < 0) return '';
    const text = this.result[side].lines[line];
    const kind = rows.kind[row];
    if (this.findQuery && text.toLowerCase().includes(this.findQuery.toLowerCase())) {
      const found = markedHtml(text.length > limit ? `${text.slice(0, limit)}…` : text, this.findQuery, escapeHtml);
      if (kind !== CHANGE || text.length > limit) return found;
      // The inline marks stay where every hit lies inside one part of them.
      const both = this.inline(row)[side]
        .map((p) => (p.changed ? `<mark>${markedHtml(p.text, this.findQuery, escapeHtml)}</mark>` : markedHtml(p.text, this.findQuery, escapeHtml)))
        .join('');
      const hits = (html) => html.split('<mark class="found">').length;
      return hits(both) === hits(found) ? both : found;
    }
    if (kind === CHANGE && text.length <= limit) return partsHtml(this.inline(row)[side]);
    return escapeHtml(text.length > limit ? `${text.slice(0, limit)}…` : text);
  }

  // The line number, with the page of a PDF before it and a mark on lines read by OCR.
  numberHtml(row, side) {
    const line = this.result.rows[side][row];
    if (line < 0) return '<span class="no"></span>';
    const doc = this.result[side];
    if (doc.sheetRows) {
      // Excel's own row number; the sheet's heading line has none.
      const number = sheetRowNumber(doc, line);
      return `<span class="no" title="${escapeHtml(`${line + 1} 行目`)}">${number ?? ''}</span>`;
    }
    const page = doc.pageOf ? `<span class="page">p${doc.pageOf[line]}</span>` : '';
    if (doc.fromOcr?.[line]) return `<span class="no ocr-line" title="文字認識で読み取った行です">${page}${line + 1}</span>`;
    return `<span class="no">${page}${line + 1}</span>`;
  }

  // The empty side of a moved row's first line links to where the lines are on the other side.
  moveHtml(row, side) {
    const note = moveNote(this.result.rows, row);
    if (!note || note.side === side) return '';
    return `<span class="move-link" data-jump="${note.jumpRow}" title="クリックで移動先・移動元へ">${escapeHtml(note.text)}</span>`;
  }

  rowHtml(row, style = '') {
    const { rows } = this.result;
    const selected = row === this.selected ? ' selected' : '';
    const moved = rows.moveOf?.[row] >= 0 ? ' moved' : '';
    const cell = (side) => this.cellHtml(row, side, CELL_CHARS) || this.moveHtml(row, side);
    return `<div class="row ${KIND_CLASS[rows.kind[row]]}${moved}${selected}" data-row="${row}"${style}>` +
      `${this.numberHtml(row, 'left')}<span class="text">${cell('left')}</span>` +
      `${this.numberHtml(row, 'right')}<span class="text">${cell('right')}</span></div>`;
  }

  foldHtml(k) {
    const { rows } = this.result;
    const from = this.entries.row[k];
    const to = this.entries.end[k];
    const span = (side) => {
      let first = -1;
      let last = -1;
      for (let r = from; r < to; r++) {
        if (rows[side][r] < 0) continue;
        if (first < 0) first = rows[side][r];
        last = rows[side][r];
      }
      return first < 0 ? 'なし' : `${first + 1}〜${last + 1} 行`;
    };
    return `<div class="fold" data-fold="${k}" title="クリックで開きます">` +
      `<span>⋯ 同じ行 ${(to - from).toLocaleString('ja-JP')} 行（左 ${span('left')}・右 ${span('right')}）を畳んでいます。クリックで開く</span></div>`;
  }

  render() {
    if (!this.result) return;
    const viewport = this.scroller.clientHeight;
    const { first, offset } = this.lineAt(this.scroller.scrollTop);
    const firstEntry = this.layout.at(first);
    const shift = (first - this.layout.top(firstEntry)) * ROW_HEIGHT;
    const wanted = visibleCount(viewport, ROW_HEIGHT) + (first - this.layout.top(firstEntry));
    const html = [];
    let lines = 0;
    for (let k = firstEntry; k < this.entries.length && lines < wanted; k++) {
      const height = this.layout.height(k);
      const style = this.wrap ? ` style="height:${height * ROW_HEIGHT}px"` : '';
      html.push(this.entries.isFold(k) ? this.foldHtml(k) : this.rowHtml(this.entries.row[k], style));
      lines += height;
    }
    this.rows.style.transform = `translateY(${offset - shift}px)`;
    this.rows.innerHTML = html.join('');
    if (this.wrap && this.growToContent(firstEntry)) this.render();
  }

  // Wrapped heights are worked out from character widths; a font that draws some characters
  // wider makes a row need more lines than counted. Such rows grow to what they hold.
  growToContent(firstEntry) {
    let grown = false;
    Array.from(this.rows.children).forEach((element, i) => {
      const k = firstEntry + i;
      if (this.entries.isFold(k)) return;
      const needed = Math.max(...Array.from(element.querySelectorAll('.text'), (cell) => Math.ceil(cell.scrollHeight / ROW_HEIGHT)));
      if (needed > this.heights[k]) {
        this.heights[k] = Math.min(65535, needed);
        grown = true;
      }
    });
    if (grown) {
      this.layout = new RowLayout(this.entries.length, this.heights);
      this.spacer.style.height = `${scrollHeight(this.layout.lines, ROW_HEIGHT)}px`;
    }
    return grown;
  }

  select(row, scroll = false) {
    if (!this.result || row < 0 || row >= this.rowCount) return;
    this.selected = row;
    // A row inside a fold is shown by opening the fold.
    const k = this.entries.entryOf(row);
    if (k >= 0 && this.entries.isFold(k)) {
      this.opened.add(this.entries.row[k]);
      this.relayout();
      scroll = true;
    }
    if (scroll) {
      const entry = Math.max(0, this.entries.entryOf(row) - LEAD_ROWS);
      this.scroller.scrollTop = scrollTopOf(this.layout.top(entry), this.scroller.clientHeight, this.layout.lines, ROW_HEIGHT);
    }
    this.render();
    this.showDetail();
    this.onSelect(row);
  }

  showDetail() {
    const row = this.selected;
    if (!this.result || row < 0) {
      this.detail.innerHTML = '<p class="hint">行をクリックすると、その行の全体をここに表示します。</p>';
      return;
    }
    const side = (name, label) => {
      const doc = this.result[name];
      const line = this.result.rows[name][row];
      const page = line >= 0 && doc.pageOf ? `（${doc.pageOf[line]} ページ）` : '';
      const head = line >= 0 ? `${label} ${line + 1} 行目${page}` : `${label}（この行はありません）`;
      const ocr = line >= 0 && doc.fromOcr?.[line] ? '<span class="badge ocr" title="文字認識で読み取った文字です">文字認識</span>' : '';
      return `<div class="detail-side"><div class="detail-head">${escapeHtml(head)} ${ocr}</div>` +
        `<div class="detail-text">${this.cellHtml(row, name, Infinity)}</div></div>`;
    };
    const { rows, left, right } = this.result;
    const note = moveLineNote(rows, row);
    const move = note ? `<div class="detail-move">${escapeHtml(note)}</div>` : '';
    const cells = rows.kind[row] === SAME ? [] : changedCells(left, rows.left[row], right, rows.right[row]);
    const cellList = cells.length
      ? `<div class="detail-cells"><div class="detail-head">違うセル</div>${cells.map((c) => `<div>${escapeHtml(cellChangeText(c))}</div>`).join('')}</div>`
      : '';
    this.detail.innerHTML = side('left', '左') + side('right', '右') + move + cellList;
  }

  drawOverview() {
    const canvas = this.overview;
    const ratio = this.win.devicePixelRatio || 1;
    canvas.width = canvas.clientWidth * ratio;
    canvas.height = canvas.clientHeight * ratio;
    const context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    if (!this.result || this.rowCount === 0) return;
    const { rows } = this.result;
    const scale = canvas.height / this.rowCount;
    for (const start of rows.blocks) {
      let end = start;
      while (end < this.rowCount && rows.kind[end] !== SAME) end++;
      context.fillStyle = KIND_COLOR[rows.kind[start]];
      context.fillRect(0, Math.floor(start * scale), canvas.width, Math.max(2 * ratio, (end - start) * scale));
    }
    context.fillStyle = MOVE_COLOR;
    for (const move of rows.moves ?? []) {
      for (const first of [move.fromRow, move.toRow]) {
        let end = first;
        while (end < this.rowCount && rows.moveOf[end] === rows.moveOf[first]) end++;
        context.fillRect(0, Math.floor(first * scale), canvas.width, Math.max(2 * ratio, (end - first) * scale));
      }
    }
  }
}
