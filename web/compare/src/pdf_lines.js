// Text of a PDF as lines, with the page each line is on kept beside it, not inside the text, so
// that a PDF and the text it was printed from compare line for line.

// Blank lines leave no text in a PDF, only a larger step down to the next line. The smallest
// step between lines (not smaller than most of a line's height) counts as one line, and each
// further step as a blank line. The step is measured over the whole document, since a page may
// hold too few lines to show it.
export function lineStep(pages) {
  let step = Infinity;
  for (const lines of pages) {
    for (let k = 1; k < lines.length; k++) {
      const gap = lines[k - 1].y - lines[k].y;
      if (gap >= 0.8 * lines[k].height && gap < step) step = gap;
    }
  }
  return step;
}

function withBlankLines(lines, step) {
  if (!Number.isFinite(step) || lines.some((line) => line.y === null)) return lines.map((line) => line.text);
  const out = [];
  lines.forEach((line, k) => {
    if (k > 0) {
      const gap = lines[k - 1].y - line.y;
      for (let blank = Math.round(gap / step) - 1; blank > 0; blank--) out.push('');
    }
    out.push(line.text);
  });
  return out;
}

// The page's lines with text, each { text, y, height } (y null when the items carry no position).
// pdf.js marks the end of each visual line with hasEOL; marked-content items carry no str.
function placedLines(items) {
  const lines = [];
  let current = { text: '', y: null, height: 0 };
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    if (current.y === null && item.str.trim() !== '' && Array.isArray(item.transform)) {
      current.y = item.transform[5];
      current.height = item.height || Math.abs(item.transform[3]) || 0;
    }
    current.text += item.str;
    if (item.hasEOL) {
      lines.push(current);
      current = { text: '', y: null, height: 0 };
    }
  }
  lines.push(current);
  return lines.map((line) => ({ ...line, text: line.text.trim() })).filter((line) => line.text !== '');
}

// One page's items as lines, the blank ones measured on that page alone.
export function itemsToLines(items) {
  const lines = placedLines(items);
  return withBlankLines(lines, lineStep([lines]));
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

async function hasPicture(page, pdfjs) {
  const { OPS } = pdfjs;
  const painting = new Set([OPS.paintImageXObject, OPS.paintInlineImageXObject, OPS.paintImageMaskXObject, OPS.paintImageXObjectRepeat, OPS.paintInlineImageXObjectGroup].filter((op) => op !== undefined));
  const { fnArray } = await page.getOperatorList();
  return fnArray.some((op) => painting.has(op));
}

function readableError(error) {
  if (error?.name === 'PasswordException') return new PdfReadError('パスワードが掛かった PDF は読めません。');
  if (error?.name === 'InvalidPDFException') {
    return new PdfReadError('PDF として開けませんでした。ファイルが壊れている可能性があります。');
  }
  return new PdfReadError(`PDF を読めませんでした: ${error?.message ?? error}`);
}

// { lines, pageOf, pages, emptyPages, picturePages }: pageOf[i] is the page of lines[i];
// emptyPages lists the pages without text, picturePages those of them that show a picture
// (a scan, most likely), as against pages left blank.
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
    const placed = [];
    const emptyPages = [];
    const picturePages = [];
    for (let no = 1; no <= doc.numPages; no++) {
      const page = await doc.getPage(no);
      const lines = placedLines(await textItems(page));
      if (lines.length === 0) {
        emptyPages.push(no);
        if (await hasPicture(page, pdfjs)) picturePages.push(no);
      }
      placed.push(lines);
      page.cleanup();
      onPage(no, doc.numPages);
    }
    const step = lineStep(placed);
    const lines = [];
    const pageOf = [];
    placed.forEach((pageLines, index) => {
      for (const text of withBlankLines(pageLines, step)) {
        lines.push(text);
        pageOf.push(index + 1);
      }
    });
    return { lines, pageOf, pages: doc.numPages, emptyPages, picturePages };
  } catch (error) {
    throw readableError(error);
  } finally {
    await task.destroy();
  }
}
