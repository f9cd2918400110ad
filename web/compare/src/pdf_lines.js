// Text of a PDF as lines "P{page}\t{line}", the same form the launcher's OCR gives, so that a
// scanned copy and the original line up page for page.

export const pageLine = (page, text) => `P${page}\t${text}`;

// pdf.js marks the end of each visual line with hasEOL; marked-content items carry no str.
export function itemsToLines(items) {
  const lines = [];
  let current = '';
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    current += item.str;
    if (item.hasEOL) {
      lines.push(current);
      current = '';
    }
  }
  lines.push(current);
  return lines.map((line) => line.trim()).filter((line) => line !== '');
}

export class PdfReadError extends Error {}

// The page's text items, read from pdf.js's stream by hand: WebKit cannot iterate a
// ReadableStream with for await, which getTextContent() does.
async function textItems(page) {
  const reader = page.streamTextContent().getReader();
  const items = [];
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return items;
    for (const item of value.items) items.push(item);
  }
}

function readableError(error) {
  if (error?.name === 'PasswordException') return new PdfReadError('パスワードが掛かった PDF は読めません。');
  if (error?.name === 'InvalidPDFException') {
    return new PdfReadError('PDF として開けませんでした。ファイルが壊れている可能性があります。');
  }
  return new PdfReadError(`PDF を読めませんでした: ${error?.message ?? error}`);
}

// pdfjs is the pdf.js library object; options go to its getDocument. The bytes are copied
// because pdf.js hands its input over to its worker.
export async function pdfToLines(bytes, pdfjs, { options = {}, onPage = () => {} } = {}) {
  let task;
  let doc;
  try {
    task = pdfjs.getDocument({ ...options, data: bytes.slice() });
    doc = await task.promise;
  } catch (error) {
    await task?.destroy();
    throw readableError(error);
  }
  try {
    const lines = [];
    for (let no = 1; no <= doc.numPages; no++) {
      const page = await doc.getPage(no);
      for (const text of itemsToLines(await textItems(page))) lines.push(pageLine(no, text));
      page.cleanup();
      onPage(no, doc.numPages);
    }
    return { lines, pages: doc.numPages };
  } catch (error) {
    throw readableError(error);
  } finally {
    await task.destroy();
  }
}
