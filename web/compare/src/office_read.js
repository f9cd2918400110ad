// Word and Excel files as compared lines. This module and its libraries are built into a
// packed part of the page of their own, started only when such a file is opened.
// Word: each paragraph a line (a line break inside one starts another), each table row a line
// with its cells separated by tabs. Excel: each sheet headed by its name, then one line per row,
// cells separated by tabs from column A on, each shown as Excel shows it (its number format) and
// a line break inside a cell as "↵", so that it stays visible on one line.
import ExcelJS from 'exceljs';
import mammoth from 'mammoth';
import { format as formatNumber } from 'numfmt';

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

// Built-in formats that Excel shows by the system's region: these are Japan's.
const REGIONAL_FORMATS = { 'mm-dd-yy': 'yyyy/m/d', 'm/d/yy "h":mm': 'yyyy/m/d h:mm' };
const DAY_MS = 86_400_000;
// Day 0 of Excel's serial dates (with its 1900 leap-year quirk folded in).
const EPOCH_MS = Date.UTC(1899, 11, 30);

// Excel keeps 17 digits; it shows 15, which is what a person typed.
const generalNumber = (value) => String(Number(value.toPrecision(15)));

function formatted(value, code) {
  const pattern = REGIONAL_FORMATS[code] ?? code;
  if (!pattern || pattern === 'General') return typeof value === 'number' ? generalNumber(value) : null;
  try {
    return formatNumber(pattern, value, { locale: 'ja' });
  } catch {
    return typeof value === 'number' ? generalNumber(value) : null;
  }
}

// A cell's value as Excel shows it. Formulas show their last result; links their text.
function sheetCellText(cell) {
  let value = cell.value;
  if (value && typeof value === 'object' && !(value instanceof Date)) {
    if ('result' in value) value = value.result;
    else if ('richText' in value) value = value.richText.map((part) => part.text).join('');
    else if ('text' in value) value = value.text;
    else if ('error' in value) value = value.error;
  }
  if (value === null || value === undefined) return '';
  if (typeof value === 'boolean') return value ? 'TRUE' : 'FALSE';
  if (value instanceof Date) {
    const serial = (value.getTime() - EPOCH_MS) / DAY_MS;
    return formatted(serial, cell.numFmt ?? 'yyyy/m/d') ?? value.toISOString();
  }
  if (typeof value === 'number') return formatted(value, cell.numFmt) ?? generalNumber(value);
  return String(value);
}

const visibleInLine = (text) => text.replace(/\r\n|\r|\n/gu, '↵').replace(/\t/gu, ' ');

// { lines, sheetRows }: sheetRows[i] is { sheet, row } for a row's line, null for a sheet's heading.
export async function xlsxToLines(bytes) {
  const workbook = new ExcelJS.Workbook();
  try {
    await workbook.xlsx.load(bytes.slice().buffer);
  } catch (error) {
    throw new OfficeReadError(`Excel のファイルとして開けませんでした。ファイルが壊れている可能性があります。\n${error?.message ?? error}`);
  }
  const lines = [];
  const sheetRows = [];
  workbook.eachSheet((worksheet) => {
    lines.push(`【${worksheet.name}】`);
    sheetRows.push(null);
    worksheet.eachRow({ includeEmpty: true }, (row, rowNumber) => {
      const cells = [];
      row.eachCell({ includeEmpty: true }, (cell, column) => {
        cells[column - 1] = visibleInLine(sheetCellText(cell));
      });
      for (let c = 0; c < cells.length; c++) cells[c] ??= '';
      while (cells.length > 0 && cells[cells.length - 1] === '') cells.pop();
      lines.push(cells.join('\t'));
      sheetRows.push({ sheet: worksheet.name, row: rowNumber });
    });
  });
  return { lines, sheetRows };
}
