import assert from 'node:assert/strict';
import { test } from 'node:test';
import { compareLines } from '../src/diff_engine.js';
import { DiffView, ROW_HEIGHT } from '../src/diff_view.js';
import { FakeElement } from '../testkit/fake_page.mjs';

const VIEWPORT_ROWS = 10;

// A canvas that records what is drawn on it.
function fakeCanvas(height) {
  const drawn = [];
  const context = {
    fillStyle: '',
    clearRect() {
      drawn.length = 0;
    },
    fillRect(x, y, width, height) {
      drawn.push({ color: this.fillStyle, y, height });
    },
  };
  return new FakeElement('overview', { clientWidth: 8, clientHeight: height, getContext: () => context, drawn });
}

// The row that wrapping measures: text cells 100 pixels wide inside their padding, ten pixels
// to a half-width character.
const measuredRow = () => new FakeElement('probe', {
  children: [null, { clientWidth: 108, firstChild: { getBoundingClientRect: () => ({ width: 100 }) } }],
  remove() {},
});

// The view on plain elements, in a window whose frames run on the next turn.
function viewOf(result, { onSelect, rowsInSight = VIEWPORT_ROWS, overviewHeight = 100 } = {}) {
  const win = {
    requestAnimationFrame: (run) => setTimeout(run, 0),
    ResizeObserver: class {
      observe() {}
    },
    devicePixelRatio: 1,
    getComputedStyle: () => ({ paddingLeft: '4px', paddingRight: '4px' }),
  };
  const parts = {
    scroller: new FakeElement('scroller', { clientHeight: rowsInSight * ROW_HEIGHT, scrollTop: 0 }),
    spacer: new FakeElement('spacer'),
    rows: new FakeElement('rows', { ownerDocument: { createElement: measuredRow }, children: [], append() {} }),
    overview: fakeCanvas(overviewHeight),
    detail: new FakeElement('detail'),
  };
  const view = new DiffView({ win, ...parts, onSelect });
  if (result) view.show(result);
  return { view, ...parts };
}

const doc = (lines, more = {}) => ({ name: 'f.txt', lines, ...more });
const resultOf = (left, right, more = {}) =>
  ({ left: doc(left, more.left), right: doc(right, more.right), rows: compareLines(left, right), options: {} });

// The rows drawn: [row, kind classes, left number, left text, right number, right text].
const ROW = /<div class="row ([^"]*)" data-row="(\d+)"[^>]*><span class="no[^"]*"[^>]*>(.*?)<\/span><span class="text">(.*?)<\/span><span class="no[^"]*"[^>]*>(.*?)<\/span><span class="text">(.*?)<\/span><\/div>/g;
const drawnRows = (rows) => Array.from(rows.innerHTML.matchAll(ROW), (m) => [Number(m[2]), m[1], m[3], m[4], m[5], m[6]]);
const frame = () => new Promise((resolve) => setTimeout(resolve, 5));

const numbered = (count) => Array.from({ length: count }, (_, i) => `行 ${i + 1}`);

test('only the rows in sight are drawn, each with its kind, line numbers and the changed part marked', async () => {
  const left = numbered(1000);
  const right = left.slice();
  right[500] = '行 501 改';
  right.splice(700, 1);
  const { view, scroller, spacer, rows } = viewOf(resultOf(left, right));
  assert.equal(spacer.style.height, `${1000 * ROW_HEIGHT}px`);
  assert.deepEqual(drawnRows(rows).map(([row]) => row), Array.from({ length: VIEWPORT_ROWS + 1 }, (_, i) => i));

  scroller.scrollTop = 497 * ROW_HEIGHT;
  await scroller.fire('scroll');
  await frame();
  const drawn = drawnRows(rows);
  assert.equal(drawn[0][0], 497);
  assert.equal(rows.style.transform, `translateY(${497 * ROW_HEIGHT}px)`);
  assert.deepEqual(drawn.find(([row]) => row === 500), [500, 'change', '501', '行 501', '501', '行 501<mark> 改</mark>']);
  assert.deepEqual(drawn.find(([row]) => row === 499), [499, 'same', '500', '行 500', '500', '行 500']);

  scroller.scrollTop = 698 * ROW_HEIGHT;
  await scroller.fire('scroll');
  await frame();
  assert.deepEqual(drawnRows(rows).find(([, kind]) => kind === 'del'), [700, 'del', '701', '行 701', '', '']);
  assert.equal(view.rowAtTop(), 698);
});

test('what each side\'s number column shows: the PDF page, a mark on OCR lines, Excel\'s own row', () => {
  const cases = [
    [{}, '<span class="no">2</span>'],
    [{ pageOf: [1, 2] }, '<span class="no"><span class="page">p2</span>2</span>'],
    [{ pageOf: [1, 2], fromOcr: [false, true] }, '<span class="no ocr-line" title="文字認識で読み取った行です"><span class="page">p2</span>2</span>'],
    [{ sheetRows: [null, { sheet: 'S', row: 7, cells: [] }] }, '<span class="no" title="2 行目">7</span>'],
    [{ sheetRows: [null, null] }, '<span class="no" title="2 行目"></span>'],
  ];
  for (const [more, html] of cases) {
    const { view } = viewOf(resultOf(['a', 'b'], ['a', 'b'], { left: more }));
    assert.equal(view.numberHtml(1, 'left'), html, JSON.stringify(more));
  }
});

test('a long line shows its start in the row and all of it in the detail pane', () => {
  const long = `${'あ'.repeat(1000)}<終わり>`;
  const { view, rows, detail } = viewOf(resultOf(['a', long], ['a', long]));
  const [, , , , , text] = drawnRows(rows)[1];
  assert.equal(text, `${'あ'.repeat(1000)}…`);
  view.select(1);
  assert.ok(detail.innerHTML.includes(`${'あ'.repeat(1000)}&lt;終わり&gt;`));
});

test('a selected row is shown whole on both sides, is marked and is told to the screen', async () => {
  const told = [];
  const { view, rows, detail, scroller } = viewOf(resultOf(numbered(40), numbered(40).filter((_, i) => i !== 30)), { onSelect: (row) => told.push(row) });
  assert.match(detail.innerHTML, /行をクリックすると/);
  const target = { closest: (selector) => (selector === '[data-row]' ? { dataset: { row: '2' } } : null) };
  await rows.fire('click', { target });
  assert.deepEqual([view.selected, told], [2, [2]]);
  assert.match(drawnRows(rows)[2][1], /^same selected$/);
  assert.equal(detail.innerHTML,
    '<div class="detail-side"><div class="detail-head">左 3 行目 </div><div class="detail-text">行 3</div></div>' +
    '<div class="detail-side"><div class="detail-head">右 3 行目 </div><div class="detail-text">行 3</div></div>');
  // A jump keeps a few rows above the row it goes to.
  view.select(30, true);
  assert.equal(scroller.scrollTop, (30 - 3) * ROW_HEIGHT);
  assert.match(detail.innerHTML, /右（この行はありません）/);
  assert.deepEqual(told, [2, 30]);
  for (const row of [-1, 40]) view.select(row);
  assert.equal(view.selected, 30);
});

test('the differences-only view folds unchanged stretches; a click or a jump into one opens it', async () => {
  const left = numbered(30);
  const right = left.slice();
  right[20] = '変えた行';
  const { view, rows, spacer } = viewOf(resultOf(left, right));
  view.setOnlyDifferences(true);
  // Rows 0-16 folded, 17-23 in sight around the change, 24-29 folded.
  assert.match(rows.innerHTML, /^<div class="fold" data-fold="0" title="クリックで開きます"><span>⋯ 同じ行 17 行（左 1〜17 行・右 1〜17 行）を畳んでいます。クリックで開く<\/span><\/div>/);
  assert.match(rows.innerHTML, /data-fold="8"[^>]*><span>⋯ 同じ行 6 行（左 25〜30 行・右 25〜30 行）/);
  assert.equal(spacer.style.height, `${9 * ROW_HEIGHT}px`);
  await rows.fire('click', { target: { closest: (selector) => (selector === '[data-fold]' ? { dataset: { fold: '8' } } : null) } });
  assert.equal(spacer.style.height, `${14 * ROW_HEIGHT}px`);
  view.select(5, true);
  assert.equal(spacer.style.height, `${30 * ROW_HEIGHT}px`);
  assert.equal(view.selected, 5);
});

test('a moved block links each end to the other, and the link jumps there', async () => {
  const paragraph = Array.from({ length: 6 }, (_, i) => `第${i + 1}項 甲は乙に対し、本件業務の進捗を報告する。`);
  const other = Array.from({ length: 8 }, (_, i) => `第2条の${i + 1} 契約の期間は一年とし、更新は書面による。`);
  const before = ['第1条 目的', ...paragraph, ...other, '第3条 解除'];
  const after = ['第1条 目的', ...other, ...paragraph, '第3条 解除'];
  const result = resultOf(before, after);
  const [move] = result.rows.moves;
  const { view, rows, detail } = viewOf(result, { rowsInSight: 30 });
  const drawn = new Map(drawnRows(rows).map(([row, ...rest]) => [row, rest]));
  assert.equal(drawn.get(move.fromRow)[0], 'del moved');
  assert.match(drawn.get(move.fromRow)[4], new RegExp(`^<span class="move-link" data-jump="${move.toRow}" title="クリックで移動先・移動元へ">→ 右 10 行目へ移動（6 行）</span>$`));
  assert.match(drawn.get(move.toRow)[2], new RegExp(`data-jump="${move.fromRow}"[^>]*>← 左 2 行目から移動（6 行）`));
  await rows.fire('click', { target: { closest: (selector) => (selector === '[data-jump]' ? { dataset: { jump: String(move.toRow) } } : null) } });
  assert.equal(view.selected, move.toRow);
  assert.match(detail.innerHTML, /<div class="detail-move">この行は左の 2 行目から移動してきました（6 行のまとまり）。<\/div>/);
});

test('found text is marked in the rows and the detail pane; inline marks stay where the hits allow', () => {
  const { view, rows, detail } = viewOf(resultOf(['alpha beta', 'x Alpha'], ['alpha beta', 'x Alpha!']));
  view.setFind('alpha');
  const [first, second] = drawnRows(rows);
  assert.equal(first[3], '<mark class="found">alpha</mark> beta');
  assert.equal(second[5], 'x <mark class="found">Alpha</mark><mark>!</mark>');
  view.select(1);
  assert.match(detail.innerHTML, /x <mark class="found">Alpha<\/mark><mark>!<\/mark>/);
  view.setFind('');
  assert.equal(drawnRows(rows)[0][3], 'alpha beta');
});

test('the overview marks each difference in its colour where it lies, and a click there goes to it', async () => {
  const left = numbered(100);
  const right = left.slice();
  right[10] = '変えた';
  right.splice(50, 2);
  right.splice(80, 0, '足した');
  const { view, overview } = viewOf(resultOf(left, right), { overviewHeight: 202 });
  // 101 rows on 202 pixels: two pixels a row.
  assert.equal(view.rowCount, 101);
  assert.deepEqual(overview.drawn, [
    { color: '#e0a526', y: 20, height: 2 },
    { color: '#d9534f', y: 100, height: 4 },
    { color: '#3c9d4e', y: 164, height: 2 },
  ]);
  await overview.fire('click', { offsetY: 101 });
  assert.equal(view.selected, 50);
  await overview.fire('click', { offsetY: 500 });
  assert.equal(view.selected, 100);
});

test('wrapped, a row takes the lines its longer side needs, by the width of its characters', () => {
  const left = ['短い', 'a', 'x'.repeat(25), 'あ'.repeat(6)];
  const right = ['短い', 'y'.repeat(21), 'x'.repeat(25), 'あ'.repeat(6)];
  const { view, rows, spacer } = viewOf(resultOf(left, right));
  view.setWrap(true);
  assert.equal(rows.classList.contains('wrap'), true);
  const heights = Array.from(rows.innerHTML.matchAll(/data-row="\d+" style="height:(\d+)px"/g), (m) => Number(m[1]) / ROW_HEIGHT);
  assert.deepEqual(heights, [1, 3, 3, 2]);
  assert.equal(spacer.style.height, `${9 * ROW_HEIGHT}px`);
  view.setWrap(false);
  assert.equal(spacer.style.height, `${4 * ROW_HEIGHT}px`);
});
