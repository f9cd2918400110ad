// The comparison as one self-contained HTML file: the two files, the counts and every block
// of differences with a few lines around it.
import { ADD, CHANGE, DEL } from './diff_engine.js';
import { hunks } from './hunks.js';
import { escapeHtml, partsHtml } from './html_text.js';
import { inlineDiff } from './inline_diff.js';
import { moveNote } from './move_text.js';
import { cellChangeText, changedCells, sheetRowNumber } from './sheet_cells.js';
import { ocrLabel } from './ocr.js';
import { docText, limitedText, lineEndText, optionsText, scannedText, summaryText } from './summary.js';

const CONTEXT = 3;

// Everything sits under .report, so that the page can print the same rendering of its own.
export const REPORT_STYLE = `
.report { font-family: "Noto Sans CJK JP", "Yu Gothic UI", Meiryo, sans-serif; color: #1f2933; }
.report h1 { font-size: 1.3rem; color: #1f4e79; }
.report table { border-collapse: collapse; }
.report .files td, .report .files th { border: 1px solid #cbd2d9; padding: .25rem .6rem; text-align: left; }
.report .ocr { background: #fff4d6; border: 1px solid #e0b85a; padding: .5rem .8rem; margin: .8rem 0; }
.report .hunk { width: 100%; table-layout: fixed; margin: .6rem 0 1.2rem; font-family: "Noto Sans Mono CJK JP", monospace; font-size: .85rem; }
.report .hunk td { padding: 0 .4rem; white-space: pre-wrap; word-break: break-all; vertical-align: top; tab-size: 4; }
.report .hunk td.no { text-align: right; color: #7b8794; }
.report .hunk td.ocr-line { background: #fff4d6; }
.report .hunk th { background: #e4e7eb; text-align: left; padding: .2rem .4rem; font-weight: normal; }
.report .k1 td { background: #fff8dc; } .report .k2 td.l { background: #fde2e2; } .report .k3 td.r { background: #e3f9e5; }
.report .mv.k2 td.l, .report .mv.k3 td.r { background: #dce9fa; } .report .move { color: #1f5fa8; }
.report mark { background: #f8c36f; }
.report .cells td { color: #52606d; font-size: .8rem; padding-bottom: .3rem; }
`;

const KIND_CLASS = { [CHANGE]: 'k1', [DEL]: 'k2', [ADD]: 'k3' };

// The line number, the page of a PDF beside it, and a mark on lines read by OCR.
function numberCell(doc, line) {
  if (line < 0) return '<td class="no"></td>';
  if (doc.sheetRows) return `<td class="no">${sheetRowNumber(doc, line) ?? ''}</td>`;
  const page = doc.pageOf ? `<small>p${doc.pageOf[line]}</small> ` : '';
  if (doc.fromOcr?.[line]) return `<td class="no ocr-line" title="文字認識で読み取った行です">${page}${line + 1}</td>`;
  return `<td class="no">${page}${line + 1}</td>`;
}

function rowHtml(result, r) {
  const { rows, left, right } = result;
  const l = rows.left[r];
  const rr = rows.right[r];
  const a = l >= 0 ? left.lines[l] : '';
  const b = rr >= 0 ? right.lines[rr] : '';
  let leftHtml = escapeHtml(a);
  let rightHtml = escapeHtml(b);
  if (rows.kind[r] === CHANGE) {
    const parts = inlineDiff(a, b, result.options);
    leftHtml = partsHtml(parts.left);
    rightHtml = partsHtml(parts.right);
  }
  const move = moveNote(rows, r);
  if (move?.side === 'left') rightHtml = `<span class="move">${escapeHtml(move.text)}</span>`;
  if (move?.side === 'right') leftHtml = `<span class="move">${escapeHtml(move.text)}</span>`;
  const moved = rows.moveOf?.[r] >= 0 ? ' mv' : '';
  const cells = rows.kind[r] === CHANGE ? changedCells(left, l, right, rr) : [];
  const cellRow = cells.length
    ? `<tr class="cells"><td></td><td colspan="3">${cells.map((c) => escapeHtml(cellChangeText(c))).join('<br>')}</td></tr>`
    : '';
  return `<tr class="${KIND_CLASS[rows.kind[r]] ?? ''}${moved}">${numberCell(left, l)}<td class="l">${leftHtml}</td>` +
    `${numberCell(right, rr)}<td class="r">${rightHtml}</td></tr>${cellRow}`;
}

function hunkHtml(result, { from, to }) {
  const { rows } = result;
  const firstOf = (side) => {
    for (let r = from; r < to; r++) if (rows[side][r] >= 0) return rows[side][r] + 1;
    return '-';
  };
  const body = [];
  for (let r = from; r < to; r++) body.push(rowHtml(result, r));
  return `<table class="hunk"><colgroup><col style="width:5em"><col><col style="width:5em"><col></colgroup>` +
    `<tr><th colspan="2">左 ${firstOf('left')} 行目から</th><th colspan="2">右 ${firstOf('right')} 行目から</th></tr>${body.join('')}</table>`;
}

function fileRow(label, doc) {
  return `<tr><th>${label}</th><td>${escapeHtml(doc.name)}</td><td>${escapeHtml(docText(doc))}</td>` +
    `<td>${escapeHtml(doc.ocr ? ocrLabel(doc.ocr) : '')}</td></tr>`;
}

// The report's content: title, date, both files, notes, counts and every place that differs
// with the rows around it, side by side.
export function reportBodyHtml(result, { createdAt = new Date() } = {}) {
  const { left, right, rows, options } = result;
  const ocrNotes = [['左', left], ['右', right]].flatMap(([label, doc]) => [
    ...(doc.scanned ? [`<div class="ocr">${label}（${escapeHtml(doc.name)}）: ${escapeHtml(scannedText(doc))}</div>`] : []),
    ...(doc.ocr ? [`<div class="ocr">${label}（${escapeHtml(doc.name)}）は${escapeHtml(ocrLabel(doc.ocr))}。</div>`] : []),
  ]);
  const limited = limitedText(rows);
  if (limited) ocrNotes.push(`<div class="ocr">${escapeHtml(limited)}</div>`);
  const lineEnds = lineEndText(result);
  const conditions = optionsText(options);
  const parts = hunks(rows, CONTEXT).map((h) => hunkHtml(result, h));
  return `<div class="report">
<h1>比較結果</h1>
<p>作成: ${escapeHtml(createdAt.toLocaleString('ja-JP'))}（カサネミ）</p>
<table class="files">${fileRow('左', left)}${fileRow('右', right)}</table>
${ocrNotes.join('\n')}
<p><strong>${escapeHtml(summaryText(rows.counts, result))}</strong>${conditions ? `　比較の条件: ${escapeHtml(conditions)}` : ''}</p>
${lineEnds ? `<p>${escapeHtml(lineEnds)}</p>` : ''}
${parts.join('\n')}
</div>`;
}

export function buildReportHtml(result, { createdAt = new Date() } = {}) {
  const { left, right } = result;
  return `<!DOCTYPE html>
<html lang="ja"><head><meta charset="utf-8"><title>比較結果 ${escapeHtml(left.name)} ⇔ ${escapeHtml(right.name)}</title>
<style>body { margin: 1.5rem; }${REPORT_STYLE}</style></head>
<body>
${reportBodyHtml(result, { createdAt })}
</body></html>
`;
}
