// Turns file bytes into text and lines. Japanese files arrive in UTF-8 or Shift_JIS
// without saying which, so a strict UTF-8 read decides first and Shift_JIS second.

const BOMS = [
  { bytes: [0xef, 0xbb, 0xbf], encoding: 'utf-8', label: 'UTF-8（BOM付き）' },
  { bytes: [0xff, 0xfe], encoding: 'utf-16le', label: 'UTF-16LE' },
  { bytes: [0xfe, 0xff], encoding: 'utf-16be', label: 'UTF-16BE' },
];

const startsWith = (bytes, prefix) => prefix.every((b, i) => bytes[i] === b);

function strict(encoding, bytes) {
  try {
    return new TextDecoder(encoding, { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// { text, encoding, lossy }: encoding is the label shown to the user.
export function decodeText(bytes) {
  for (const bom of BOMS) {
    if (startsWith(bytes, bom.bytes)) {
      const text = strict(bom.encoding, bytes);
      if (text !== null) return { text, encoding: bom.label, lossy: false };
    }
  }
  const utf8 = strict('utf-8', bytes);
  if (utf8 !== null) return { text: utf8, encoding: 'UTF-8', lossy: false };
  const sjis = strict('shift_jis', bytes);
  if (sjis !== null) return { text: sjis, encoding: 'Shift_JIS', lossy: false };
  // Neither reads cleanly: show what UTF-8 can, and say so.
  return { text: new TextDecoder('utf-8').decode(bytes), encoding: 'UTF-8（読めない文字あり）', lossy: true };
}

// CR LF, CR and LF all end a line; a final line end does not start another line.
export function splitLines(text) {
  if (text === '') return [];
  const lines = text.split(/\r\n|\r|\n/);
  if (lines[lines.length - 1] === '') lines.pop();
  return lines;
}
