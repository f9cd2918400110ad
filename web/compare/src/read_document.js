// One loaded file as lines, whatever its kind: text in UTF-8 or Shift_JIS, or a PDF read by
// pdf.js, or by OCR when the PDF has no text.
import { isPdf, kindLabel, looksBinary } from './file_kind.js';
import { readByOcr } from './ocr.js';
import { pdfToLines } from './pdf_lines.js';
import { decodeText, splitLines } from './text_decode.js';

export class ReadError extends Error {}

// deps: pdf() gives { pdfjs, options }; bridge and events serve OCR; onStatus(text) reports progress.
export async function readDocument({ name, bytes }, deps) {
  const onStatus = deps.onStatus ?? (() => {});
  if (isPdf(bytes)) {
    onStatus('PDF の文字を読んでいます…');
    const { pdfjs, options } = await deps.pdf();
    const read = await pdfToLines(bytes, pdfjs, {
      options,
      onPage: (done, total) => onStatus(`PDF の文字を読んでいます… ${done} / ${total} ページ`),
    });
    const base = { name, kind: 'PDF', encoding: `${read.pages} ページ`, lossy: false };
    if (read.lines.length > 0) return { ...base, lines: read.lines, ocr: null };
    onStatus('文字認識（OCR）の準備をしています…');
    const ocr = await readByOcr({
      bridge: deps.bridge,
      bytes,
      name,
      events: deps.events,
      onProgress: (done, total) => onStatus(`文字認識（OCR）中… ${done} / ${total} ページ`),
    });
    return { ...base, lines: ocr.lines, ocr: ocr.ocr };
  }
  if (looksBinary(bytes)) {
    throw new ReadError('文字のファイルではないようです。テキスト・CSV・Markdown・PDF を選んでください。');
  }
  const { text, encoding, lossy } = decodeText(bytes);
  return { name, kind: kindLabel(name, false), encoding, lossy, lines: splitLines(text), ocr: null };
}
