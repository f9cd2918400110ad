// Small Word and Excel files made by the tests: only the parts each program needs to open them.
import { strToU8, zipSync } from 'fflate';

const XML = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const S = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PR = 'http://schemas.openxmlformats.org/package/2006/relationships';

const escapeXml = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

const zip = (files) => zipSync(Object.fromEntries(Object.entries(files).map(([path, text]) => [path, strToU8(text)])));

const rels = (entries) => `${XML}<Relationships xmlns="${PR}">${entries.map(([id, type, target]) =>
  `<Relationship Id="${id}" Type="${R}/${type}" Target="${target}"/>`).join('')}</Relationships>`;

// Word body blocks: a string is a paragraph ("\n" a line break, "\t" a tab); an array of rows
// of cells is a table, a cell holding one string or several paragraphs.
const run = (text) => text.split(/(\t|\n)/).filter((part) => part !== '').map((part) => {
  if (part === '\t') return '<w:r><w:tab/></w:r>';
  if (part === '\n') return '<w:r><w:br/></w:r>';
  return `<w:r><w:t xml:space="preserve">${escapeXml(part)}</w:t></w:r>`;
}).join('');
const paragraph = (text) => `<w:p>${run(text)}</w:p>`;
const table = (rows) => `<w:tbl>${rows.map((cells) => `<w:tr>${cells.map((cell) =>
  `<w:tc>${[].concat(cell).map(paragraph).join('')}</w:tc>`).join('')}</w:tr>`).join('')}</w:tbl>`;

export function docxBytes(blocks, { extraBody = '' } = {}) {
  const body = blocks.map((block) => (Array.isArray(block) ? table(block) : paragraph(block))).join('') + extraBody;
  return zip({
    '[Content_Types].xml': `${XML}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    '_rels/.rels': rels([['rId1', 'officeDocument', 'word/document.xml']]),
    'word/document.xml': `${XML}<w:document xmlns:w="${W}"><w:body>${body}</w:body></w:document>`,
  });
}

const column = (index) => {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
};

// sheets: [{ name, rows: [[cell, ...], ...] }]; a cell is a string (shared), a number, a
// boolean, null (left out), { date: serial } (a number in the built-in date format) or
// { value: number, format: 'code' } (a number in a format of the workbook's own).
export function xlsxBytes(sheets) {
  const strings = [];
  const stringIndex = (s) => {
    let i = strings.indexOf(s);
    if (i < 0) i = strings.push(s) - 1;
    return i;
  };
  const formats = [];
  const formatStyle = (code) => {
    let i = formats.indexOf(code);
    if (i < 0) i = formats.push(code) - 1;
    return 2 + i;
  };
  const cellXml = (value, ref) => {
    if (value === null) return '';
    if (typeof value === 'string') return `<c r="${ref}" t="s"><v>${stringIndex(value)}</v></c>`;
    if (typeof value === 'boolean') return `<c r="${ref}" t="b"><v>${value ? 1 : 0}</v></c>`;
    if (typeof value === 'number') return `<c r="${ref}"><v>${value}</v></c>`;
    if ('format' in value) return `<c r="${ref}" s="${formatStyle(value.format)}"><v>${value.value}</v></c>`;
    return `<c r="${ref}" s="1"><v>${value.date}</v></c>`;
  };
  const files = {};
  sheets.forEach((sheet, k) => {
    const rows = sheet.rows.map((cells, r) =>
      `<row r="${r + 1}">${cells.map((value, c) => cellXml(value, `${column(c)}${r + 1}`)).join('')}</row>`).join('');
    files[`xl/worksheets/sheet${k + 1}.xml`] = `${XML}<worksheet xmlns="${S}"><sheetData>${rows}</sheetData></worksheet>`;
  });
  return zip({
    '[Content_Types].xml': `${XML}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      sheets.map((_, k) => `<Override PartName="/xl/worksheets/sheet${k + 1}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`).join('') +
      '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>' +
      '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
    '_rels/.rels': rels([['rId1', 'officeDocument', 'xl/workbook.xml']]),
    'xl/workbook.xml': `${XML}<workbook xmlns="${S}" xmlns:r="${R}"><sheets>${sheets.map((sheet, k) =>
      `<sheet name="${escapeXml(sheet.name)}" sheetId="${k + 1}" r:id="rId${k + 1}"/>`).join('')}</sheets></workbook>`,
    'xl/_rels/workbook.xml.rels': rels([
      ...sheets.map((_, k) => [`rId${k + 1}`, 'worksheet', `worksheets/sheet${k + 1}.xml`]),
      [`rId${sheets.length + 1}`, 'sharedStrings', 'sharedStrings.xml'],
      [`rId${sheets.length + 2}`, 'styles', 'styles.xml'],
    ]),
    ...files,
    'xl/sharedStrings.xml': `${XML}<sst xmlns="${S}" count="${strings.length}" uniqueCount="${strings.length}">${strings.map((s) =>
      `<si><t xml:space="preserve">${escapeXml(s)}</t></si>`).join('')}</sst>`,
    'xl/styles.xml': `${XML}<styleSheet xmlns="${S}"><numFmts count="${formats.length}">${formats.map((code, i) =>
      `<numFmt numFmtId="${164 + i}" formatCode="${escapeXml(code)}"/>`).join('')}</numFmts>` +
      `<cellXfs count="${2 + formats.length}"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/>${formats.map((_, i) =>
        `<xf numFmtId="${164 + i}" applyNumberFormat="1"/>`).join('')}</cellXfs></styleSheet>`,
  });
}
