// What a loaded file is, from its first bytes and its name.

const PDF_MAGIC = [0x25, 0x50, 0x44, 0x46, 0x2d]; // "%PDF-"

export function isPdf(bytes) {
  // Some writers put junk before the header; readers accept it within the first KB.
  const end = Math.min(bytes.length - PDF_MAGIC.length, 1024);
  for (let i = 0; i <= end; i++) {
    if (PDF_MAGIC.every((b, k) => bytes[i + k] === b)) return true;
  }
  return false;
}

const startsWith = (bytes, prefix) => prefix.every((b, i) => bytes[i] === b);
const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];
// Office's older container: password-protected .docx/.xlsx come in it, as do .doc and .xls.
const CFB_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

function contains(bytes, text, utf16 = false) {
  const pattern = Array.from(text, (c) => c.charCodeAt(0)).flatMap((c) => (utf16 ? [c, 0] : [c]));
  outer: for (let i = 0; i + pattern.length <= bytes.length; i++) {
    for (let k = 0; k < pattern.length; k++) if (bytes[i + k] !== pattern[k]) continue outer;
    return true;
  }
  return false;
}

// 'docx', 'xlsx', 'encrypted' (a password-protected Office file), 'legacy' (.doc, .xls) or
// null. A zip's entry names are stored as plain text, so the parts Word and Excel write are
// found without unpacking; the name settles a zip that holds both.
export function officeKind(bytes, name = '') {
  if (startsWith(bytes, CFB_MAGIC)) return contains(bytes, 'EncryptedPackage', true) ? 'encrypted' : 'legacy';
  if (!startsWith(bytes, ZIP_MAGIC)) return null;
  if (/\.(docx|docm|dotx)$/i.test(name)) return 'docx';
  if (/\.(xlsx|xlsm|xltx)$/i.test(name)) return 'xlsx';
  if (contains(bytes, 'word/document.xml')) return 'docx';
  if (contains(bytes, 'xl/workbook.xml')) return 'xlsx';
  return null;
}

// NUL bytes do not occur in text files of the encodings read here (UTF-16 has a BOM).
export function looksBinary(bytes) {
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return false;
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return false;
  const end = Math.min(bytes.length, 8192);
  for (let i = 0; i < end; i++) if (bytes[i] === 0) return true;
  return false;
}

const KINDS = [
  [/\.csv$/i, 'CSV'],
  [/\.tsv$/i, 'TSV'],
  [/\.(md|markdown)$/i, 'Markdown'],
  [/\.pdf$/i, 'PDF'],
];

export const OFFICE_LABEL = { docx: 'Word', xlsx: 'Excel' };

export function kindLabel(name, pdf) {
  if (pdf) return 'PDF';
  for (const [pattern, label] of KINDS) if (pattern.test(name)) return label;
  return 'テキスト';
}
