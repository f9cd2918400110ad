// One loaded file as lines, whatever its kind: text in UTF-8, Shift_JIS, EUC-JP or ISO-2022-JP,
// a PDF read by pdf.js (or by OCR where it has no text), a Word document or an Excel workbook.
import { isPdf, kindLabel, looksBinary, OFFICE_LABEL, officeKind } from './file_kind.js';
import { OcrUnavailable, readByOcr, splitPageLines } from './ocr.js';
import { pdfToLines } from './pdf_lines.js';
import { decodeText, lineEndsOf, splitLines } from './text_decode.js';

export class ReadError extends Error {}

const textDoc = (base, lines) => ({ ...base, lines, pageOf: null, fromOcr: null, ocr: null, scanned: null, sheetRows: null, lineEnds: null });

// Lines that came from OCR are marked one by one: a PDF may mix pages of text with scanned ones.
function pdfDoc(base, { lines, pageOf, fromOcr = null, ocr = null, scanned = null }) {
  return { ...base, lines, pageOf: Int32Array.from(pageOf), fromOcr, ocr, scanned, sheetRows: null, lineEnds: null };
}

// A PDF whose pages all lack text is read by OCR as a whole; one that mixes text and pictures
// keeps its text and takes OCR lines only for the picture pages, and says so.
async function readPdf(name, bytes, deps, onStatus) {
  onStatus('PDF の文字を読んでいます…');
  const { pdfjs, options } = await deps.pdf();
  const read = await pdfToLines(bytes, pdfjs, {
    options,
    onPage: (done, total) => onStatus(`PDF の文字を読んでいます… ${done} / ${total} ページ`),
  });
  const base = { name, kind: 'PDF', encoding: `${read.pages} ページ`, lossy: false };
  const ocrRead = () => {
    onStatus('文字認識（OCR）の準備をしています…');
    return readByOcr({
      bridge: deps.bridge,
      bytes,
      name,
      events: deps.events,
      id: deps.ocrId ?? '',
      onProgress: (done, total) => onStatus(`文字認識（OCR）中… ${done} / ${total} ページ`, { ocrId: deps.ocrId }),
    });
  };
  if (read.lines.length === 0) {
    const ocr = await ocrRead();
    const split = splitPageLines(ocr.lines);
    return pdfDoc(base, { ...split, fromOcr: new Uint8Array(split.lines.length).fill(1), ocr: ocr.ocr });
  }
  if (read.picturePages.length === 0) return pdfDoc(base, read);

  const scanned = { pages: read.picturePages, read: false, reason: '' };
  let ocr = null;
  try {
    ocr = await ocrRead();
  } catch (error) {
    if (!(error instanceof OcrUnavailable)) throw error;
    scanned.reason = error.message.split('\n').at(-1);
  }
  if (!ocr) return pdfDoc(base, { ...read, scanned });
  const fromScan = splitPageLines(ocr.lines);
  const pictures = new Set(read.picturePages);
  const lines = [];
  const pageOf = [];
  const fromOcr = [];
  const take = (text, page, byOcr) => {
    lines.push(text);
    pageOf.push(page);
    fromOcr.push(byOcr ? 1 : 0);
  };
  let t = 0;
  let o = 0;
  for (let page = 1; page <= read.pages; page++) {
    for (; t < read.lines.length && read.pageOf[t] === page; t++) take(read.lines[t], page, false);
    for (; o < fromScan.lines.length && fromScan.pageOf[o] < page; o++);
    for (; o < fromScan.lines.length && fromScan.pageOf[o] === page; o++) {
      if (pictures.has(page)) take(fromScan.lines[o], page, true);
    }
  }
  scanned.read = true;
  return pdfDoc(base, { lines, pageOf, fromOcr: Uint8Array.from(fromOcr), ocr: ocr.ocr, scanned });
}

// deps: pdf() gives { pdfjs, options }; office() gives the Word and Excel readers; bridge and events serve OCR; onStatus(text) reports progress.
// A document: { name, kind, encoding, lossy, lines, pageOf, fromOcr, ocr, scanned, sheetRows };
// pageOf, fromOcr and (for Excel) sheetRows run beside lines (null for plain text); scanned tells
// of picture pages in a PDF with text; lineEnds, for text files, how their lines end.
export async function readDocument({ name, bytes }, deps) {
  const onStatus = deps.onStatus ?? (() => {});
  if (isPdf(bytes)) return readPdf(name, bytes, deps, onStatus);
  const office = officeKind(bytes, name);
  if (office === 'encrypted') {
    throw new ReadError('パスワードが掛かった Word・Excel のファイルは読めません。パスワードを外して保存し直してから開いてください。');
  }
  if (office === 'legacy') {
    throw new ReadError('古い形式の Word・Excel のファイル（.doc・.xls）は読めません。.docx・.xlsx で保存し直してから開いてください。');
  }
  if (office) {
    onStatus(`${OFFICE_LABEL[office]} の文字を読んでいます…`);
    const reader = await deps.office();
    const base = { name, kind: OFFICE_LABEL[office], encoding: '', lossy: false };
    if (office === 'docx') return textDoc(base, await reader.docxToLines(bytes));
    const { lines, sheetRows } = await reader.xlsxToLines(bytes);
    return { ...textDoc(base, lines), sheetRows };
  }
  if (looksBinary(bytes)) {
    throw new ReadError('文字のファイルではないようです。テキスト・CSV・Markdown・PDF・Word・Excel を選んでください。');
  }
  const { text, encoding, lossy } = decodeText(bytes);
  return { ...textDoc({ name, kind: kindLabel(name, false), encoding, lossy }, splitLines(text)), lineEnds: lineEndsOf(text) };
}
