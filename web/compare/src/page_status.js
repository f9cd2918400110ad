// What the screen says about the comparison: the message line, each side's file box, the
// summary above the rows and the position among the differences.
import { escapeHtml } from './html_text.js';
import { kilobytes, round1 } from './measure.js';
import { blockOfRow } from './navigation.js';
import { ocrLabel } from './ocr.js';
import { docText, limitedText, lineEndText, optionsText, scannedText, summaryText } from './summary.js';

export function pageStatus(doc) {
  const $ = (id) => doc.getElementById(id);
  const message = $('message');
  const summary = $('summary');

  // kind: 'error' (the default) or 'info' for news that is not a problem.
  const say = (text, kind = 'error') => {
    message.hidden = !text;
    message.textContent = text;
    message.classList.toggle('info', kind === 'info');
  };

  const fileInfo = (side, html) => {
    $(`file-info-${side}`).querySelector('.file-body').innerHTML = html;
  };

  const showDoc = (side, d) => {
    if (!d) {
      fileInfo(side, 'まだ開いていません');
      return;
    }
    const ocr = d.ocr ? `<span class="badge ocr" title="${escapeHtml(ocrLabel(d.ocr))}">文字認識</span>` : '';
    const lossy = d.lossy ? '<span class="badge warn">読めない文字あり</span>' : '';
    const scanned = d.scanned ? `<span class="badge warn" title="${escapeHtml(scannedText(d))}">画像だけのページあり</span>` : '';
    fileInfo(side, `<strong>${escapeHtml(d.name)}</strong> ${ocr}${scanned}${lossy}` +
      `<span class="meta">${escapeHtml(docText(d))}・${kilobytes(d.size)} KB・読込 ${round1(d.ms)} ms</span>`);
  };

  // row: the selected row, or -1 for none.
  const showPosition = (result, row) => {
    if (!result) return;
    const total = result.rows.blocks.length;
    const block = row >= 0 ? blockOfRow(result.rows.blocks, row) : -1;
    $('position').textContent = total === 0 ? '' : `${block >= 0 ? block + 1 : '-'} / ${total}`;
  };

  const showSummary = (result) => {
    const sides = [['左', result.left], ['右', result.right]];
    const limited = limitedText(result.rows);
    const lineEnds = lineEndText(result);
    const notes = [
      ...(lineEnds ? [`<div class="meta-note">${escapeHtml(lineEnds)}</div>`] : []),
      ...(limited ? [`<div class="limit-note">${escapeHtml(limited)}</div>`] : []),
      ...sides.filter(([, d]) => d.scanned).map(([label, d]) => `<div class="scan-note">${label}: ${escapeHtml(scannedText(d))}</div>`),
      ...sides.filter(([, d]) => d.ocr).map(([label, d]) => `<div class="ocr-note">${label}は${escapeHtml(ocrLabel(d.ocr))}。</div>`),
    ];
    const conditions = optionsText(result.options);
    const timing = result.drawMs ? `差分計算 ${round1(result.diffMs)} ms・描画 ${round1(result.drawMs)} ms` : '';
    summary.hidden = false;
    summary.innerHTML = `<strong>${escapeHtml(summaryText(result.rows.counts, result))}</strong>` +
      `${conditions ? `<span class="meta">（${escapeHtml(conditions)}）</span>` : ''}` +
      `<span class="meta">${timing}</span>${notes.join('')}`;
  };

  // Shown while the comparison runs, until the result's summary replaces it.
  const showComparing = () => {
    summary.hidden = false;
    summary.textContent = '比較しています…';
  };

  return { say, fileInfo, showDoc, showPosition, showSummary, showComparing };
}
