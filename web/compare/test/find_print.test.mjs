import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compareLines } from '../src/diff_engine.js';
import { findHits, hitCountText, hitFrom, markedHtml, nextHit } from '../src/find_text.js';
import { escapeHtml } from '../src/html_text.js';
import { printableHtml } from '../src/print_view.js';

const doc = (name, lines) => ({ name, lines, kind: 'テキスト', encoding: 'UTF-8', ocr: null, size: 10, ms: 1 });
const result = (left, right) => ({ left: doc('左.txt', left), right: doc('右.txt', right), rows: compareLines(left, right), options: {} });

test('find looks through every row on both sides, in row order, letter case aside', () => {
  const many = Array.from({ length: 50_000 }, (_, i) => `行 ${i}`);
  const r = result([...many, '契約書 Alpha', '同じ'], [...many, '契約書 ALPHA 改', '同じ', '追加の alpha']);
  const hits = findHits(r, 'alpha');
  // The changed row far below the screen on both sides, then the added row on the right.
  assert.deepEqual(Array.from(hits.rows), [50_000, 50_000, 50_002]);
  assert.deepEqual(Array.from(hits.sides), [0, 1, 1]);
  assert.equal(findHits(r, '').rows.length, 0);
  assert.equal(findHits(null, 'x').rows.length, 0);
  assert.equal(findHits(r, '見当たらない').rows.length, 0);
});

test('next and previous go round the ends; a new search starts where the user is; the count says where', () => {
  const hits = { rows: Int32Array.from([3, 8, 8, 20]), sides: Uint8Array.from([0, 0, 1, 1]) };
  const cases = [[-1, true, 0], [-1, false, 3], [0, true, 1], [3, true, 0], [0, false, 3], [2, false, 1]];
  for (const [current, forward, expected] of cases) assert.equal(nextHit(hits, current, forward), expected, `${current} ${forward}`);
  assert.equal(nextHit({ rows: new Int32Array(0) }, -1, true), -1);
  assert.deepEqual([0, 4, 8, 21].map((row) => hitFrom(hits, row)), [0, 1, 1, 0]);
  assert.equal(hitCountText(hits, 1, 'x'), '2 / 4 件');
  assert.equal(hitCountText({ rows: new Int32Array(0) }, -1, 'x'), '見つかりません');
  assert.equal(hitCountText(hits, -1, ''), '');
});

test('the text found is marked in any letter case and everything else escaped', () => {
  const cases = [
    ['Alpha <b> alpha', 'alpha', '<mark class="found">Alpha</mark> &lt;b&gt; <mark class="found">alpha</mark>'],
    ['第1条第1条', '第1条', '<mark class="found">第1条</mark><mark class="found">第1条</mark>'],
    ['none here', 'x', 'none here'],
    ['a<b', '', 'a&lt;b'],
  ];
  for (const [text, query, html] of cases) assert.equal(markedHtml(text, query, escapeHtml), html, text);
});

test('the printout names both files and the date and shows each place side by side', () => {
  const r = result(['同じ', '古い行', '同じ2'], ['同じ', '新しい行', '同じ2']);
  const html = printableHtml(r, new Date(2026, 4, 1, 9, 30));
  for (const part of ['左.txt', '右.txt', '2026/5/1', '差分 1 か所', '<table class="hunk"', '<mark>古</mark>い行', '<mark>新し</mark>い行']) assert.ok(html.includes(part), part);
  assert.match(printableHtml(null), /まだ 2 つのファイルを比べていません/u);
});
