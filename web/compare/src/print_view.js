// Printing the comparison: the screen's list is virtual and shows a window's worth of rows, so
// the printout is the report's rendering instead (both file names, the date, every place that
// differs side by side), put into the page for printing only.
import { REPORT_STYLE, reportBodyHtml } from './report_html.js';

export function printableHtml(result, now = new Date()) {
  if (!result) return '<div class="report"><h1>比較結果</h1><p>まだ 2 つのファイルを比べていません。</p></div>';
  return reportBodyHtml(result, { createdAt: now });
}

// Fills the print area whenever the engine prints (Ctrl+P here, or its own menu) and empties it
// afterwards. Returns print(), which starts printing.
export function printView(win, area, currentResult) {
  const doc = win.document;
  const style = doc.createElement('style');
  style.media = 'print';
  style.textContent = REPORT_STYLE;
  doc.head.append(style);
  const fill = () => {
    area.innerHTML = printableHtml(currentResult());
  };
  win.addEventListener('beforeprint', fill);
  win.addEventListener('afterprint', () => {
    area.innerHTML = '';
  });
  return () => {
    fill();
    win.print();
  };
}
