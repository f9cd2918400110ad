// PDFs that hold only page images give pdf.js no text; カサネミ can read them by OCR. The
// result is marked as OCR-derived wherever it is shown or saved.
import { bytesToBase64 } from './base64.js';

export const PROGRESS_EVENT = 'kasanemi:ocr-progress';

export class OcrUnavailable extends Error {}

const NO_TEXT = 'この PDF には文字がありません（ページが画像だけの PDF です）。';

// { lines, ocr: { engine, pages, total, cut, ms, poorPages? } }; onProgress(done, total) while pages
// are read. poorPages lists, when there are any, the pages the engine read poorly (page_info's poor).
// id names the conversion (one per side): its progress is told apart from another's, a new
// conversion under the same id replaces the old one, and cancelOcr(id) stops it.
export async function readByOcr({ bridge, bytes, name, events, id = '', onProgress = () => {} }) {
  if (!bridge.has('ocr_ready') || !bridge.has('ocr_pdf')) {
    throw new OcrUnavailable(`${NO_TEXT}\n文字認識はカサネミの中で開いたときだけ使えます。`);
  }
  const ready = await bridge.call('ocr_ready');
  if (!ready?.ok) {
    throw new OcrUnavailable(`${NO_TEXT}\n文字認識は使えません: ${ready?.reason || ready?.state || '理由がわかりません'}`);
  }
  const listener = (event) => {
    const other = id && event.detail?.id !== undefined && event.detail.id !== id;
    if (!other) onProgress(event.detail?.done ?? 0, event.detail?.total ?? 0);
  };
  events.addEventListener(PROGRESS_EVENT, listener);
  try {
    const result = await (id ? bridge.call('ocr_pdf', bytesToBase64(bytes), name, id) : bridge.call('ocr_pdf', bytesToBase64(bytes), name));
    if (!result?.ok) throw new OcrUnavailable(`文字認識できませんでした: ${result?.message ?? ''}`);
    const { engine, pages, total, cut, ms } = result;
    const poorPages = poorPagesOf(result.page_info);
    return { lines: result.lines ?? [], ocr: { engine, pages, total, cut: Boolean(cut), ms, ...(poorPages.length ? { poorPages } : {}) } };
  } finally {
    events.removeEventListener(PROGRESS_EVENT, listener);
  }
}

// Whether a running conversion can be stopped from the page.
export const canCancelOcr = (bridge) => bridge.has('ocr_cancel');

export async function cancelOcr(bridge, id) {
  if (canCancelOcr(bridge)) await bridge.call('ocr_cancel', id);
}

// Page numbers the launcher marks as read poorly, in order.
export function poorPagesOf(pageInfo) {
  if (!Array.isArray(pageInfo)) return [];
  return pageInfo.filter((page) => page?.poor === true && Number.isInteger(page.no)).map((page) => page.no);
}

// The label that goes with OCR-derived text on screen and in saved files; it names the pages the
// engine could not read well, whose comparison means little.
export function ocrLabel(ocr) {
  if (!ocr) return '';
  const cut = ocr.cut ? `。全 ${ocr.total} ページのうち先頭 ${ocr.pages} ページだけを読みました` : '';
  const poor = ocr.poorPages?.length
    ? `。${ocr.poorPages.join('・')} ページ目はうまく読み取れず、その比較は当てになりません`
    : '';
  return `文字認識（OCR）で読み取った文字です。読み違いを含むことがあります（${ocr.engine}${cut}${poor}）`;
}

// The launcher gives OCR lines as "P{page}\t{text}": the page goes beside the line.
export function splitPageLines(pageLines) {
  const lines = [];
  const pageOf = [];
  for (const entry of pageLines) {
    const found = /^P(\d+)\t/.exec(entry);
    lines.push(found ? entry.slice(found[0].length) : entry);
    pageOf.push(found ? Number(found[1]) : 0);
  }
  return { lines, pageOf };
}
