// Turns file bytes into text and lines. Japanese files arrive in UTF-8, Shift_JIS, EUC-JP or
// ISO-2022-JP without saying which. ISO-2022-JP is 7-bit and so also valid UTF-8: its escape
// sequences decide first. Then a strict UTF-8 read; then whichever of Shift_JIS and EUC-JP
// reads cleanly, and where both do, the one that reads as more ordinary Japanese.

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

// ESC $ @, ESC $ B (JIS X 0208), ESC ( J (JIS X 0201 Roman), ESC ( I (half-width katakana).
const JIS_ESCAPE = /\x1b(\$[@B]|\([JI])/u;

function isoJapanese(bytes) {
  const end = Math.min(bytes.length, 65536);
  let head = '';
  for (let i = 0; i < end; i++) {
    if (bytes[i] >= 0x80) return null;
    if (bytes[i] === 0x1b) head += String.fromCharCode(...bytes.subarray(i, i + 3));
  }
  if (!JIS_ESCAPE.test(head)) return null;
  return strict('iso-2022-jp', bytes);
}

// Hiragana, katakana, kanji and full-width punctuation count for a reading; half-width katakana
// and other symbols, which the other encoding's bytes turn into, count against it. Ordinary
// Japanese has kana or 、。 somewhere: a reading with kanji alone (half-width katakana in
// Shift_JIS read as EUC-JP) does not count at all.
function japaneseScore(text) {
  let score = 0;
  let kana = false;
  const end = Math.min(text.length, 65536);
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) continue;
    if (c >= 0x3000 && c <= 0x30ff) {
      kana = true;
      score += 2;
    } else if ((c >= 0x4e00 && c <= 0x9fff) || (c >= 0xff01 && c <= 0xff5e)) score += 2;
    else if (c >= 0xff61 && c <= 0xff9f) score -= 1;
    else score -= 2;
  }
  return kana ? score : -Infinity;
}

// { text, encoding, lossy }: encoding is the label shown to the user.
export function decodeText(bytes) {
  for (const bom of BOMS) {
    if (startsWith(bytes, bom.bytes)) {
      const text = strict(bom.encoding, bytes);
      if (text !== null) return { text, encoding: bom.label, lossy: false };
    }
  }
  const jis = isoJapanese(bytes);
  if (jis !== null) return { text: jis, encoding: 'ISO-2022-JP', lossy: false };
  const utf8 = strict('utf-8', bytes);
  if (utf8 !== null) return { text: utf8, encoding: 'UTF-8', lossy: false };
  const sjis = strict('shift_jis', bytes);
  const euc = strict('euc-jp', bytes);
  if (euc !== null && (sjis === null || japaneseScore(euc) > japaneseScore(sjis))) {
    return { text: euc, encoding: 'EUC-JP', lossy: false };
  }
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

// How the text ends its lines: "CR LF", "LF", "CR", "混在" (more than one kind) or "" (no line end).
export function lineEndsOf(text) {
  const crlf = (text.match(/\r\n/gu) ?? []).length;
  const cr = (text.match(/\r(?!\n)/gu) ?? []).length;
  const lf = (text.match(/(?<!\r)\n/gu) ?? []).length;
  const kinds = [[crlf, 'CR LF'], [lf, 'LF'], [cr, 'CR']].filter(([n]) => n > 0);
  if (kinds.length === 0) return '';
  return kinds.length === 1 ? kinds[0][1] : '混在';
}
