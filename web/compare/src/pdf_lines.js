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
      const gap = (lines[k - 1].lastY ?? lines[k - 1].y) - line.y;
      for (let blank = Math.round(gap / step) - 1; blank > 0; blank--) out.push('');
    }
    out.push(line.text);
  });
  return out;
}

// Letters of Japanese and Chinese text, kana, and full-width forms and punctuation.
const WIDE = '\\u3000-\\u30ff\\u3400-\\u4dbf\\u4e00-\\u9fff\\uf900-\\ufaff\\uff01-\\uff60';
// Word sets Latin letters and digits a little apart from Japanese ones; the PDF shows that gap,
// and pdf.js reads it as a space ("第 1 条" for "第1条"). One such space between the two goes.
const LAYOUT_SPACE = new RegExp(`(?<=[${WIDE}]) (?=[A-Za-z0-9])|(?<=[A-Za-z0-9]) (?=[${WIDE}])`, 'gu');
// pdf.js gives the full-width space (U+3000) as " "; between two Japanese characters a space
// is that one.
const WIDE_SPACE = new RegExp(`(?<=[${WIDE}]) (?=[${WIDE}])`, 'gu');
const ENDS_WIDE = new RegExp(`[${WIDE}]$`, 'u');
const STARTS_WIDE = new RegExp(`^[${WIDE}]`, 'u');

// The page's lines with text, each { text, y, height, left, right } (y null when the items carry
// no position). pdf.js marks the end of each visual line with hasEOL; marked-content items carry
// no str.
function placedLines(items) {
  const lines = [];
  const fresh = () => ({ text: '', y: null, height: 0, left: Infinity, right: -Infinity });
  let current = fresh();
  for (const item of items) {
    if (typeof item.str !== 'string') continue;
    const placed = Array.isArray(item.transform);
    if (current.y === null && item.str.trim() !== '' && placed) {
      current.y = item.transform[5];
      current.height = item.height || Math.abs(item.transform[3]) || 0;
    }
    if (placed && item.str.trim() !== '') {
      current.left = Math.min(current.left, item.transform[4]);
      current.right = Math.max(current.right, item.transform[4] + (item.width || 0));
    }
    current.text += item.str;
    if (item.hasEOL) {
      lines.push(current);
      current = fresh();
    }
  }
  lines.push(current);
  return lines
    .map((line) => ({ ...line, text: line.text.trim().replace(LAYOUT_SPACE, '').replace(WIDE_SPACE, '\u3000') }))
    .filter((line) => line.text !== '');
}

// Lines a layout wrapped, joined back into their paragraphs. A line runs on into the next when
// it reaches the right margin (taken as wide as the left one: within two characters of the page
// width less the leftmost line's start), the next follows one line step below, and the next is
// not indented by as much as half a character (a new paragraph's first line often is). Latin words meet with a space, Japanese
// text without one.
export function joinWrapped(lines, step, pageWidth) {
  if (!Number.isFinite(step) || !(pageWidth > 0) || lines.some((line) => line.y === null)) return lines;
  const margin = Math.min(...lines.map((line) => line.left));
  if (!Number.isFinite(margin)) return lines;
  const out = [];
  for (const line of lines) {
    const previous = out.at(-1);
    const slack = 2 * (line.height || step);
    const runsOn = previous &&
      previous.right >= pageWidth - margin - slack &&
      Math.abs((previous.lastY ?? previous.y) - line.y - step) < 0.3 * step &&
      line.left <= margin + 0.5 * (line.height || step);
    if (!runsOn) {
      out.push({ ...line });
      continue;
    }
    const tight = ENDS_WIDE.test(previous.text) || STARTS_WIDE.test(line.text) || previous.text.endsWith('-');
    previous.text += (tight ? '' : ' ') + line.text;
    previous.lastY = line.y;
    previous.right = line.right;
  }
  return out;
}

// One page's items as lines, the blank ones measured on that page alone; with the page's width,
// wrapped lines are joined into paragraphs.
export function itemsToLines(items, pageWidth = 0) {
  const lines = placedLines(items);
  const step = lineStep([lines]);
  return withBlankLines(joinWrapped(lines, step, pageWidth), step);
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
    const widths = [];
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
      widths.push(page.view[2] - page.view[0]);
      page.cleanup();
      onPage(no, doc.numPages);
    }
    const step = lineStep(placed);
    const lines = [];
    const pageOf = [];
    placed.forEach((pageLines, index) => {
      for (const text of withBlankLines(joinWrapped(pageLines, step, widths[index]), step)) {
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
