import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureBytes } from '../testkit/kit.mjs';
import { decodeText, lineEndsOf, splitLines } from '../src/text_decode.js';

const bytes = (...parts) => new Uint8Array(parts.flat());
const utf8 = (text) => [...new TextEncoder().encode(text)];

test('decodeText recognises each encoding a Japanese file comes in', () => {
  const sjisLines = ['カサネミ 比較テスト', '一行目は同じです', '二行目は変わりました', '四行目は同じです', '五行目も同じです', '六行目を足しました'];
  const cases = [
    { name: 'UTF-8', input: bytes(utf8('日本語\nabc')), text: '日本語\nabc', encoding: 'UTF-8', lossy: false },
    { name: 'UTF-8 with BOM', input: bytes([0xef, 0xbb, 0xbf], utf8('表')), text: '表', encoding: 'UTF-8（BOM付き）', lossy: false },
    { name: 'plain ASCII', input: bytes(utf8('a,b\n1,2\n')), text: 'a,b\n1,2\n', encoding: 'UTF-8', lossy: false },
    { name: 'Shift_JIS fixture', input: fixtureBytes('right_sjis.txt'), text: `${sjisLines.join('\r\n')}\r\n`, encoding: 'Shift_JIS', lossy: false },
    { name: 'Shift_JIS half-width kana', input: bytes([0xb6, 0xbb, 0xc8, 0xd0]), text: 'ｶｻﾈﾐ', encoding: 'Shift_JIS', lossy: false },
    { name: 'EUC-JP fixture', input: fixtureBytes('right_eucjp.txt'), text: `${sjisLines.join('\n')}\n`, encoding: 'EUC-JP', lossy: false },
    { name: 'ISO-2022-JP fixture', input: fixtureBytes('right_iso2022jp.txt'), text: `${sjisLines.join('\n')}\n`, encoding: 'ISO-2022-JP', lossy: false },
    // EUC-JP hiragana are also valid Shift_JIS, read as half-width katakana and punctuation.
    { name: 'EUC-JP hiragana only', input: bytes([0xa4, 0xab, 0xa4, 0xb5, 0xa4, 0xcd, 0xa4, 0xdf]), text: 'かさねみ', encoding: 'EUC-JP', lossy: false },
    { name: 'EUC-JP half-width kana (SS2)', input: bytes([0x8e, 0xb6, 0x8e, 0xbb, 0xa4, 0xa2]), text: 'ｶｻあ', encoding: 'EUC-JP', lossy: false },
    { name: 'ISO-2022-JP with JIS Roman', input: bytes([0x1b, 0x28, 0x4a], utf8('a\\b'), [0x1b, 0x28, 0x42]), text: 'a¥b', encoding: 'ISO-2022-JP', lossy: false },
    { name: 'ESC in ASCII without a JIS sequence', input: bytes(utf8('\x1b[31mred\x1b[0m')), text: '\x1b[31mred\x1b[0m', encoding: 'UTF-8', lossy: false },
    { name: 'UTF-16LE with BOM', input: bytes([0xff, 0xfe, 0x42, 0x30, 0x44, 0x30]), text: 'あい', encoding: 'UTF-16LE', lossy: false },
    { name: 'UTF-16BE with BOM', input: bytes([0xfe, 0xff, 0x30, 0x42]), text: 'あ', encoding: 'UTF-16BE', lossy: false },
    { name: 'neither UTF-8 nor Shift_JIS', input: bytes(utf8('ok'), [0x82, 0x0a, 0xff]), text: 'ok\ufffd\n\ufffd', encoding: 'UTF-8（読めない文字あり）', lossy: true },
  ];
  for (const c of cases) {
    assert.deepEqual(decodeText(c.input), { text: c.text, encoding: c.encoding, lossy: c.lossy }, c.name);
  }
});

test('splitLines ends lines at CR LF, CR and LF, and a final line end adds no line', () => {
  const cases = [
    ['', []],
    ['one', ['one']],
    ['one\n', ['one']],
    ['a\r\nb\rc\nd', ['a', 'b', 'c', 'd']],
    ['a\n\n', ['a', '']],
    ['\n', ['']],
    ['a\r\n\r\nb', ['a', '', 'b']],
  ];
  for (const [text, lines] of cases) assert.deepEqual(splitLines(text), lines, JSON.stringify(text));
});

test('lineEndsOf names how a text ends its lines', () => {
  const cases = [['a\r\nb\r\n', 'CR LF'], ['a\nb', 'LF'], ['a\rb\r', 'CR'], ['a\r\nb\n', '混在'], ['one line', ''], ['', '']];
  for (const [text, label] of cases) assert.equal(lineEndsOf(text), label, JSON.stringify(text));
});
