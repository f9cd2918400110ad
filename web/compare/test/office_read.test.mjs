import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { CHANGE, compareLines, SAME } from '../src/diff_engine.js';
import { officeKind } from '../src/file_kind.js';
import { readDocument } from '../src/read_document.js';
import { cellChangeText, changedCells, columnName } from '../src/sheet_cells.js';
import { nodeOffice, nodePdf } from '../testkit/kit.mjs';
import { docxBytes, xlsxBytes } from '../testkit/office_files.mjs';

let officeLoads = 0;
const office = () => {
  officeLoads++;
  return nodeOffice();
};
const read = (name, bytes) => readDocument({ name, bytes }, { pdf: nodePdf, office, bridge: bridgeOf({}), events: new EventTarget() });

test('a Word document reads as its paragraphs, tables row by row with cells between tabs', async () => {
  const bytes = docxBytes([
    '議事録',
    '',
    '出席者\t全員',
    '一行目\n改行の後',
    [['項目', '金額'], ['交通費', '1,200'], [['複数の', '段落'], '']],
    '以上',
  ]);
  const doc = await read('minutes.docx', bytes);
  assert.equal(doc.kind, 'Word');
  assert.deepEqual(doc.lines, ['議事録', '', '出席者\t全員', '一行目', '改行の後', '項目\t金額', '交通費\t1,200', '複数の 段落\t', '以上']);
  assert.equal(doc.pageOf, null);
  // Compared with the same text typed into a text file, nothing differs.
  const text = await read('minutes.txt', new TextEncoder().encode(`${doc.lines.join('\n')}\n`));
  assert.equal(compareLines(doc.lines, text.lines).counts.places, 0);
});

test('an Excel workbook reads sheet by sheet, one line per row, cells between tabs, as Excel shows them', async () => {
  const bytes = xlsxBytes([
    { name: '売上', rows: [['月', '金額', '確定'], ['4月', 1200, true], [null, 0.1 + 0.2, false], [], ['日付', { date: 45383 }]] },
    { name: 'メモ', rows: [['ひとこと', null, null]] },
  ]);
  const doc = await read('book.xlsx', bytes);
  assert.equal(doc.kind, 'Excel');
  assert.deepEqual(doc.lines, ['【売上】', '月\t金額\t確定', '4月\t1200\tTRUE', '\t0.3\tFALSE', '', '日付\t2024/4/1', '【メモ】', 'ひとこと']);
  assert.deepEqual(doc.sheetRows.map((p) => (p ? `${p.sheet}${p.row}` : null)), [null, '売上1', '売上2', '売上3', '売上4', '売上5', null, 'メモ1']);
});

test('Excel cells keep their number formats and in-cell line breaks, and a change names its cell', async () => {
  const book = (amount, note) => xlsxBytes([{
    name: '請求',
    rows: [
      ['品目', '金額', '率', '期日', '備考'],
      ['保守', { value: amount, format: '"¥"#,##0' }, { value: 0.1, format: '0%' }, { value: 45383, format: 'yyyy"年"m"月"d"日"' }, note],
      ['合計', { value: -1234.5, format: '#,##0.00;[Red]-#,##0.00' }, { value: 0.125, format: '0.0%' }],
    ],
  }]);
  const left = await read('old.xlsx', book(1234567, '一行目\n二行目'));
  const right = await read('new.xlsx', book(1234568, '一行目\n二行目を変更'));
  assert.deepEqual(left.lines.slice(2), ['保守\t¥1,234,567\t10%\t2024年4月1日\t一行目↵二行目', '合計\t-1,234.50\t12.5%']);
  const rows = compareLines(left.lines, right.lines);
  assert.deepEqual(Array.from(rows.kind), [SAME, SAME, CHANGE, SAME]);
  const cells = changedCells(left, rows.left[2], right, rows.right[2]);
  assert.deepEqual(cells.map(cellChangeText), ['請求!B2: ¥1,234,567 → ¥1,234,568', '請求!E2: 一行目↵二行目 → 一行目↵二行目を変更']);
  // Rows that moved down name both places.
  const shifted = await read('shifted.xlsx', xlsxBytes([{ name: '請求', rows: [['追加した行'], ['品目', '金額'], ['保守', 5]] }]));
  const before = await read('before.xlsx', xlsxBytes([{ name: '請求', rows: [['品目', '金額'], ['保守', 4]] }]));
  assert.deepEqual(changedCells(before, 2, shifted, 3).map(cellChangeText), ['請求!B2 → 請求!B3: 4 → 5']);
  assert.deepEqual(changedCells({ lines: ['a'] }, 0, { lines: ['b'] }, 0), []);
});

test('column names run A to Z, then AA on', () => {
  assert.deepEqual([0, 1, 25, 26, 27, 51, 52, 701, 702].map(columnName), ['A', 'B', 'Z', 'AA', 'AB', 'AZ', 'BA', 'ZZ', 'AAA']);
});

test('Word and Excel files are known by content, whatever their names', () => {
  const cases = [
    ['report.docx', docxBytes(['a']), 'docx'],
    ['renamed.bin', docxBytes(['a']), 'docx'],
    ['book.xlsx', xlsxBytes([{ name: 'S', rows: [['a']] }]), 'xlsx'],
    ['renamed', xlsxBytes([{ name: 'S', rows: [['a']] }]), 'xlsx'],
    ['notes.txt', new TextEncoder().encode('PK is text here'), null],
  ];
  for (const [name, bytes, kind] of cases) assert.equal(officeKind(bytes, name), kind, name);
});

test('password-protected, old-format and broken Office files get a clear Japanese message', async () => {
  // The container of the older format: a header, then the stream names in UTF-16.
  const container = (streams) => {
    const names = streams.flatMap((name) => Array.from(name, (c) => [c.charCodeAt(0), 0]).flat());
    return Uint8Array.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, ...new Array(504).fill(0), ...names]);
  };
  const broken = docxBytes(['a']).slice(0, 60);
  const cases = [
    { name: 'secret.docx', bytes: container(['EncryptionInfo', 'EncryptedPackage']), message: /パスワードが掛かった Word・Excel のファイルは読めません。/ },
    { name: 'secret.xlsx', bytes: container(['EncryptionInfo', 'EncryptedPackage']), message: /パスワードが掛かった/ },
    { name: 'old.doc', bytes: container(['WordDocument']), message: /古い形式の Word・Excel のファイル（.doc・.xls）は読めません。/ },
    { name: 'cut.docx', bytes: broken, message: /Word のファイルとして開けませんでした。ファイルが壊れている可能性があります。\n./ },
    { name: 'cut.xlsx', bytes: broken, message: /Excel のファイルとして開けませんでした。ファイルが壊れている可能性があります。\n./ },
  ];
  for (const c of cases) await assert.rejects(read(c.name, c.bytes), c.message, c.name);
});

test('the Word and Excel readers are loaded only when such a file is opened', async () => {
  const before = officeLoads;
  await read('plain.txt', new TextEncoder().encode('a\n'));
  assert.equal(officeLoads, before);
  await read('a.docx', docxBytes(['a']));
  assert.equal(officeLoads, before + 1);
});
