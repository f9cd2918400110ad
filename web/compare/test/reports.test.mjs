import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compareLines, SAME, CHANGE } from '../src/diff_engine.js';
import { hunks } from '../src/hunks.js';
import { buildReportHtml } from '../src/report_html.js';
import { buildTsv, tsvField } from '../src/report_tsv.js';
import { lineEndText, summaryText } from '../src/summary.js';

const doc = (name, lines, ocr = null) => ({ name, lines, kind: 'テキスト', encoding: 'UTF-8', ocr, size: 10, ms: 1 });
const result = (left, right, options = {}) => ({ left, right, rows: compareLines(left.lines, right.lines, options), options });
const OCR = { engine: 'Tesseract（jpn）', pages: 1, total: 1, cut: false, ms: 100 };

test('the TSV lists each differing row with both line numbers, quoted where needed', () => {
  const tsv = buildTsv(result(
    doc('左.txt', ['同じ', '古い "引用"', '消える', '同じ2']),
    doc('scan.pdf', ['同じ', 'P1\t新しい', '同じ2', '足した'], OCR),
  ));
  const expected = [
    '\uFEFF種別\t左行\t左: 左.txt\t右行\t右: scan.pdf（文字認識で読み取り）',
    '変更\t2\t"古い ""引用"""\t2\t"P1\t新しい"',
    '削除\t3\t消える\t\t',
    '追加\t\t\t4\t足した',
    '',
  ].join('\r\n');
  assert.equal(tsv, expected);
});

test('a moved block is told as a move in both reports, with the line it went to', () => {
  const block = ['移動する段落の一行目です', '移動する段落の二行目です'];
  const moved = result(doc('a.txt', [...block, '残る一', '残る二', '残る三']), doc('b.txt', ['残る一', '残る二', '残る三', ...block]));
  assert.equal(moved.rows.counts.moved, 2);
  assert.equal(summaryText(moved.rows.counts), '差分 2 か所（変更 0 行・削除 0 行・追加 0 行・移動 2 行）');
  const tsv = buildTsv(moved).split('\r\n');
  assert.deepEqual(tsv.slice(1, 5), [
    '移動元\t1\t移動する段落の一行目です\t\t', '移動元\t2\t移動する段落の二行目です\t\t',
    '移動先\t\t\t4\t移動する段落の一行目です', '移動先\t\t\t5\t移動する段落の二行目です',
  ]);
  const html = buildReportHtml(moved);
  assert.ok(html.includes('→ 右 4 行目へ移動（2 行）'));
  assert.ok(html.includes('← 左 1 行目から移動（2 行）'));
  assert.ok(html.includes('移動 2 行'));
});

test('an empty side is named as empty, and line ends that differ are said', () => {
  const lines = Array.from({ length: 336 }, (_, i) => `行 ${i}`);
  const cases = [
    { left: doc('a.txt', lines), right: doc('b.txt', []), summary: '右のファイルは空です（左は 336 行）' },
    { left: doc('a.txt', []), right: doc('b.txt', ['x']), summary: '左のファイルは空です（右は 1 行）' },
    { left: doc('a.txt', []), right: doc('b.txt', []), summary: 'どちらのファイルも空です' },
  ];
  for (const c of cases) {
    const r = result(c.left, c.right);
    assert.equal(summaryText(r.rows.counts, r), c.summary);
    assert.ok(buildReportHtml(r).includes(c.summary), c.summary);
  }
  const ends = (a, b, left = ['x'], right = ['x']) => {
    const r = result({ ...doc('a.txt', left), lineEnds: a }, { ...doc('b.txt', right), lineEnds: b });
    return lineEndText(r);
  };
  assert.equal(ends('CR LF', 'LF'), '違いは改行コードだけです（左 CR LF・右 LF）。');
  assert.equal(ends('CR LF', 'LF', ['x'], ['y']), '改行コードも違います（左 CR LF・右 LF）。');
  assert.equal(ends('LF', 'LF'), '');
  assert.equal(ends(null, 'LF'), '');
  assert.ok(buildReportHtml(result({ ...doc('a.txt', ['x']), lineEnds: 'CR LF' }, { ...doc('b.txt', ['x']), lineEnds: 'LF' }))
    .includes('違いは改行コードだけです'));
});

test('tsvField quotes tabs, line breaks and double quotes, and makes formula-like cells text', () => {
  const cases = [
    ['plain', 'plain'], ['a\tb', '"a\tb"'], ['a\nb', '"a\nb"'], ['say "x"', '"say ""x"""'], [12, '12'], ['', ''],
    ['=HYPERLINK("http://example.com","クリック")', '"\'=HYPERLINK(""http://example.com"",""クリック"")"'],
    ['+1+1', "'+1+1"], ['-2+3', "'-2+3"], ['@SUM(1)', "'@SUM(1)"],
    ['\t=1', '"\'\t=1"'], ['\r=1', '"\'\r=1"'],
    ['a=1', 'a=1'], ['１＋１', '１＋１'], [' =1', ' =1'],
  ];
  for (const [value, field] of cases) assert.equal(tsvField(value), field, JSON.stringify(value));
});

test('hunks keep three rows around each block and join the ones that meet', () => {
  const kinds = (pattern) => ({
    kind: Uint8Array.from(pattern, (c) => (c === '=' ? SAME : CHANGE)),
    blocks: Int32Array.from([...pattern].flatMap((c, i) => (c !== '=' && (i === 0 || pattern[i - 1] === '=') ? [i] : []))),
  });
  const cases = [
    { pattern: '==========', expected: [] },
    { pattern: '~=========', expected: [{ from: 0, to: 4 }] },
    { pattern: '=====~~=====', expected: [{ from: 2, to: 10 }] },
    { pattern: '~======~', expected: [{ from: 0, to: 8 }] },
    { pattern: '~=======~', expected: [{ from: 0, to: 4 }, { from: 5, to: 9 }] },
  ];
  for (const c of cases) assert.deepEqual(hunks(kinds(c.pattern), 3), c.expected, c.pattern);
});

test('the HTML report names both files, counts, marks inline changes and labels OCR text', () => {
  const cases = [
    {
      name: 'text against OCR',
      result: result(doc('a<b>.txt', ['x', 'price 100 yen']), doc('scan.pdf', ['x', 'price 120 yen'], OCR)),
      has: ['a&lt;b&gt;.txt', summaryText({ places: 1, changed: 1, deleted: 0, added: 0 }), '<mark>100</mark>', '<mark>120</mark>',
        '右（scan.pdf）は文字認識（OCR）で読み取った文字です', 'Tesseract（jpn）'],
      lacks: ['<b>'],
    },
    {
      name: 'a PDF mixing text and scanned pages, against its text',
      result: result(
        { ...doc('mixed.pdf', ['one', 'read by OCR', 'three']), kind: 'PDF', pageOf: Int32Array.from([1, 2, 3]), fromOcr: Uint8Array.from([0, 1, 0]), ocr: OCR, scanned: { pages: [2], read: true, reason: '' } },
        doc('b.txt', ['one', 'read by 0CR', 'three']),
      ),
      has: ['<td class="no"><small>p1</small> 1</td>', '<td class="no ocr-line" title="文字認識で読み取った行です"><small>p2</small> 2</td>',
        '左（mixed.pdf）: 文字のあるページと画像だけのページ（2 ページ）が混ざった PDF です。', '<mark>OCR</mark>'],
      lacks: [],
    },
    {
      name: 'no differences, with options',
      result: result(doc('a.txt', ['A']), doc('b.txt', ['a']), { ignoreCase: true }),
      has: ['違いはありません', '比較の条件: 大文字と小文字を区別しない'],
      lacks: ['文字認識', '<table class="hunk"', '探しきれず'],
    },
    {
      name: 'a search that reached its bound',
      result: (() => {
        const a = Array.from({ length: 20_000 }, (_, i) => `p${i % 100}`);
        const b = Array.from({ length: 20_000 }, (_, i) => `p${((i * 37) % 101) % 100}`);
        return result(doc('a.log', a), doc('b.log', b));
      })(),
      has: ['一部の区間は最短の対応を探しきれず'],
      lacks: [],
    },
  ];
  for (const c of cases) {
    const html = buildReportHtml(c.result, { createdAt: new Date(2025, 3, 1, 9, 5, 7) });
    assert.ok(html.startsWith('<!DOCTYPE html>'), c.name);
    for (const text of c.has) assert.ok(html.includes(text), `${c.name}: ${text}`);
    for (const text of c.lacks) assert.ok(!html.includes(text), `${c.name}: not ${text}`);
  }
});
