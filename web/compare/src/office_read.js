// Word and Excel files as compared lines. This module and its libraries are built into a
// packed part of the page of their own, started only when such a file is opened.
// Word: each paragraph a line (a line break inside one starts another), each table row a line
// with its cells separated by tabs. Excel: each sheet headed by its name, then one line per row,
// cells separated by tabs.
import mammoth from 'mammoth';
import readXlsxFile from 'read-excel-file/universal';

export class OfficeReadError extends Error {}

// What mammoth reads a document into; only the kinds that carry text are listed.
const TEXT = 'text';
const TAB = 'tab';
const BREAK = 'break';
const CHECKBOX = 'checkbox';
const TABLE = 'table';
const ROW = 'tableRow';
const CELL = 'tableCell';
const PARAGRAPH = 'paragraph';

// The text of an element as lines: line breaks split them, paragraphs end them.
function textLines(element, out) {
  const current = () => out.length - 1;
  switch (element.type) {
    case TEXT:
      out[current()] += element.value;
      return;
    case TAB:
      out[current()] += '\t';
      return;
    case CHECKBOX:
      out[current()] += element.checked ? '☑' : '☐';
      return;
    case BREAK:
      if (element.breakType === 'line') out.push('');
      return;
    default:
      for (const child of element.children ?? []) textLines(child, out);
  }
}

const cellText = (cell) => cell.children.flatMap((child) => blockLines(child)).join(' ').trim();

// A block of the body (paragraph, table) as lines.
function blockLines(block) {
  if (block.type === TABLE) {
    return block.children.filter((row) => row.type === ROW).map((row) =>
      row.children.filter((cell) => cell.type === CELL).map(cellText).join('\t'));
  }
  if (block.type === PARAGRAPH) {
    const out = [''];
    textLines(block, out);
    return out;
  }
  return (block.children ?? []).flatMap(blockLines);
}

export async function docxToLines(bytes) {
  let body = null;
  try {
    // The browser build of mammoth takes an ArrayBuffer, the Node.js one a buffer.
    const buffer = bytes.slice();
    await mammoth.convertToHtml({ arrayBuffer: buffer.buffer, buffer }, {
      transformDocument: (document) => {
        body = document;
        return document;
      },
    });
  } catch (error) {
    throw new OfficeReadError(`Word のファイルとして開けませんでした。ファイルが壊れている可能性があります。\n${error?.message ?? error}`);
  }
  return body ? body.children.flatMap(blockLines) : [];
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

// Dates as Excel shows them by default in Japan; a time only when there is one.
function dateText(date) {
  const day = `${date.getUTCFullYear()}/${pad(date.getUTCMonth() + 1)}/${pad(date.getUTCDate())}`;
  const seconds = date.getUTCHours() * 3600 + date.getUTCMinutes() * 60 + date.getUTCSeconds();
  if (seconds === 0) return day;
  return `${day} ${pad(date.getUTCHours())}:${pad(date.getUTCMinutes())}:${pad(date.getUTCSeconds())}`;
}

function cellValueText(value) {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return dateText(value);
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  // Excel keeps 17 digits; it shows 15, which is what a person typed.
  if (typeof value === 'number') return String(Number(value.toPrecision(15)));
  return String(value);
}

export async function xlsxToLines(bytes) {
  let sheets;
  try {
    sheets = await readXlsxFile(bytes.slice().buffer);
  } catch (error) {
    throw new OfficeReadError(`Excel のファイルとして開けませんでした。ファイルが壊れている可能性があります。\n${error?.message ?? error}`);
  }
  const lines = [];
  for (const { sheet, data } of sheets) {
    lines.push(`【${sheet}】`);
    for (const row of data) {
      const cells = row.map(cellValueText);
      while (cells.length > 0 && cells[cells.length - 1] === '') cells.pop();
      lines.push(cells.join('\t'));
    }
  }
  return lines;
}
