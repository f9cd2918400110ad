// The side-by-side view. Only the rows in sight are in the page (see virtual_rows.js); inline
// differences are worked out for those rows only, and remembered.
import { ADD, CHANGE, DEL, SAME } from './diff_engine.js';
import { escapeHtml, partsHtml } from './html_text.js';
import { inlineDiff } from './inline_diff.js';
import { firstVisible, scrollHeight, scrollTopOf, visibleCount } from './virtual_rows.js';

export const ROW_HEIGHT = 22;
const KIND_CLASS = ['same', 'change', 'del', 'add'];
const KIND_COLOR = { [CHANGE]: '#e0a526', [DEL]: '#d9534f', [ADD]: '#3c9d4e' };
const CELL_CHARS = 1000; // a cell shows the start of a long line; the detail pane shows all of it
const CACHE_ROWS = 5000;
const LEAD_ROWS = 3; // rows kept above a difference jumped to

export class DiffView {
  constructor({ scroller, spacer, rows, overview, detail, onSelect = () => {} }) {
    Object.assign(this, { scroller, spacer, rows, overview, detail, onSelect });
    this.result = null;
    this.selected = -1;
    this.inlineCache = new Map();
    this.pending = false;
    scroller.addEventListener('scroll', () => this.schedule());
    rows.addEventListener('click', (event) => {
      const row = event.target.closest('[data-row]');
      if (row) this.select(Number(row.dataset.row));
    });
    overview.addEventListener('click', (event) => {
      if (!this.result) return;
      const n = this.result.rows.kind.length;
      const row = Math.floor((event.offsetY / overview.clientHeight) * n);
      this.select(Math.max(0, Math.min(n - 1, row)), true);
    });
    new ResizeObserver(() => {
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
    this.spacer.style.height = `${scrollHeight(this.rowCount, ROW_HEIGHT)}px`;
    this.scroller.scrollTop = 0;
    this.render();
    this.drawOverview();
    this.showDetail();
    return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  }

  clear() {
    this.result = null;
    this.rows.innerHTML = '';
    this.spacer.style.height = '0px';
    this.detail.innerHTML = '';
    this.drawOverview();
  }

  schedule() {
    if (this.pending) return;
    this.pending = true;
    requestAnimationFrame(() => {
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

  cellHtml(row, side, limit) {
    const { rows } = this.result;
    const line = rows[side][row];
    if (line < 0) return '';
    const text = this.result[side].lines[line];
    const kind = rows.kind[row];
    if (kind === CHANGE && text.length <= limit) return partsHtml(this.inline(row)[side]);
    return escapeHtml(text.length > limit ? `${text.slice(0, limit)}…` : text);
  }

  // The line number, with the page of a PDF before it and a mark on lines read by OCR.
  numberHtml(row, side) {
    const line = this.result.rows[side][row];
    if (line < 0) return '<span class="no"></span>';
    const doc = this.result[side];
    const page = doc.pageOf ? `<span class="page">p${doc.pageOf[line]}</span>` : '';
    if (doc.fromOcr?.[line]) return `<span class="no ocr-line" title="文字認識で読み取った行です">${page}${line + 1}</span>`;
    return `<span class="no">${page}${line + 1}</span>`;
  }

  rowHtml(row) {
    const { rows } = this.result;
    const selected = row === this.selected ? ' selected' : '';
    return `<div class="row ${KIND_CLASS[rows.kind[row]]}${selected}" data-row="${row}">` +
      `${this.numberHtml(row, 'left')}<span class="text">${this.cellHtml(row, 'left', CELL_CHARS)}</span>` +
      `${this.numberHtml(row, 'right')}<span class="text">${this.cellHtml(row, 'right', CELL_CHARS)}</span></div>`;
  }

  render() {
    if (!this.result) return;
    const viewport = this.scroller.clientHeight;
    const { first, offset } = firstVisible(this.scroller.scrollTop, viewport, this.rowCount, ROW_HEIGHT);
    const last = Math.min(this.rowCount, first + visibleCount(viewport, ROW_HEIGHT));
    const html = [];
    for (let row = first; row < last; row++) html.push(this.rowHtml(row));
    this.rows.style.transform = `translateY(${offset}px)`;
    this.rows.innerHTML = html.join('');
  }

  select(row, scroll = false) {
    if (!this.result || row < 0 || row >= this.rowCount) return;
    this.selected = row;
    if (scroll) {
      this.scroller.scrollTop = scrollTopOf(Math.max(0, row - LEAD_ROWS), this.scroller.clientHeight, this.rowCount, ROW_HEIGHT);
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
    this.detail.innerHTML = side('left', '左') + side('right', '右');
  }

  drawOverview() {
    const canvas = this.overview;
    const ratio = globalThis.devicePixelRatio || 1;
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
  }
}
