// The differences as TSV: one line per changed, deleted or added row, for spreadsheets.
import { ADD, CHANGE, DEL, SAME } from './diff_engine.js';

const KIND_TEXT = { [CHANGE]: '変更', [DEL]: '削除', [ADD]: '追加' };
// Lines of a moved block: removed here and added there unchanged.
const MOVED_TEXT = { [DEL]: '移動元', [ADD]: '移動先' };

// A spreadsheet runs a cell that starts like a formula; a leading apostrophe makes it text.
const FORMULA_START = /^[=+\-@\t\r]/u;

// Spreadsheet programs read a quoted field with tabs, line breaks and doubled quotes inside.
export function tsvField(value) {
  const raw = String(value);
  const text = FORMULA_START.test(raw) ? `'${raw}` : raw;
  return /[\t\r\n"]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

const sideHead = (label, doc) => `${label}: ${doc.name}${doc.ocr ? '（文字認識で読み取り）' : ''}`;

// A byte-order mark and CR LF line ends, so that spreadsheet programs read Japanese right.
export function buildTsv({ left, right, rows }) {
  const lines = [['種別', '左行', sideHead('左', left), '右行', sideHead('右', right)]];
  for (let r = 0; r < rows.kind.length; r++) {
    if (rows.kind[r] === SAME) continue;
    const l = rows.left[r];
    const rr = rows.right[r];
    lines.push([
      (rows.moveOf?.[r] >= 0 ? MOVED_TEXT : KIND_TEXT)[rows.kind[r]],
      l >= 0 ? l + 1 : '',
      l >= 0 ? left.lines[l] : '',
      rr >= 0 ? rr + 1 : '',
      rr >= 0 ? right.lines[rr] : '',
    ]);
  }
  return `\uFEFF${lines.map((fields) => fields.map(tsvField).join('\t')).join('\r\n')}\r\n`;
}
