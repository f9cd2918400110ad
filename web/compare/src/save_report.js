// Saving the comparison as a report file: HTML for reading, TSV for a spreadsheet. The name
// carries the time and marks a result that holds text read by OCR.
import { downloadText, resultName } from './download.js';
import { buildReportHtml } from './report_html.js';
import { buildTsv } from './report_tsv.js';

export function saveReport(win, result, kind, now = new Date()) {
  if (!result) return;
  const ocr = result.left.ocr || result.right.ocr ? '_文字認識' : '';
  if (kind === 'html') {
    downloadText(win, resultName(now, ocr, 'html'), buildReportHtml(result, { createdAt: now }), 'text/html');
  } else {
    downloadText(win, resultName(now, ocr, 'tsv'), buildTsv(result), 'text/tab-separated-values');
  }
}
