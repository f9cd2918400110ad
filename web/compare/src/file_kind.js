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

export function kindLabel(name, pdf) {
  if (pdf) return 'PDF';
  for (const [pattern, label] of KINDS) if (pattern.test(name)) return label;
  return 'テキスト';
}
