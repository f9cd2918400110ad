import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { decodeText, splitLines } from '../src/text_decode.js';
import { ADD, CHANGE, compareLines, DEL, SAME } from '../src/diff_engine.js';
import { fixtureBytes } from '../testkit/kit.mjs';
import { edited, editedRows, fewSymbols, numbered, random, salesCsv, sectionLog } from '../testkit/line_files.mjs';

const KIND = { [SAME]: '=', [CHANGE]: '~', [DEL]: '-', [ADD]: '+' };
const shape = (rows) => Array.from(rows.kind, (k) => KIND[k]).join('');
const linesOf = (file) => splitLines(decodeText(fixtureBytes(file)).text);
// The line comparison's own counts, as GNU diff has them too (moves are counted apart).
const lineCounts = ({ places, changed, deleted, added }) => ({ places, changed, deleted, added });

// Every line of each side appears once, in order; unchanged rows pair equal lines.
function assertRowsCover(left, right, rows, normalize = (s) => s) {
  const seen = { left: [], right: [] };
  for (let r = 0; r < rows.kind.length; r++) {
    if (rows.left[r] >= 0) seen.left.push(rows.left[r]);
    if (rows.right[r] >= 0) seen.right.push(rows.right[r]);
    // Unchanged rows pair equal lines; only ignored blank lines stand alone.
    if (rows.kind[r] === SAME && rows.left[r] >= 0 && rows.right[r] >= 0) {
      assert.equal(normalize(left[rows.left[r]]), normalize(right[rows.right[r]]), `row ${r}`);
    } else if (rows.kind[r] === SAME) {
      assert.match(rows.left[r] >= 0 ? left[rows.left[r]] : right[rows.right[r]], /^\s*$/u, `row ${r}`);
    }
  }
  assert.deepEqual(seen.left, left.map((_, i) => i));
  assert.deepEqual(seen.right, right.map((_, i) => i));
}

test('compareLines counts places, changed, deleted and added rows', () => {
  const cases = [
    { name: 'identical', left: ['a', 'b'], right: ['a', 'b'], shape: '==', counts: [0, 0, 0, 0], blocks: [] },
    { name: 'both empty', left: [], right: [], shape: '', counts: [0, 0, 0, 0], blocks: [] },
    { name: 'left empty', left: [], right: ['x', 'y'], shape: '++', counts: [1, 0, 0, 2], blocks: [0] },
    { name: 'one change', left: ['a', 'b', 'c'], right: ['a', 'B', 'c'], shape: '=~=', counts: [1, 1, 0, 0], blocks: [1] },
    { name: 'deletion and addition apart', left: ['a', 'x', 'b', 'c'], right: ['a', 'b', 'c', 'y'], shape: '=-==+', counts: [2, 0, 1, 1], blocks: [1, 4] },
    { name: 'two removed, one added pair up once', left: ['a', 'p', 'q', 'b'], right: ['a', 'r', 'b'], shape: '=~-=', counts: [1, 1, 1, 0], blocks: [1] },
    { name: 'fixture pair, UTF-8 against Shift_JIS', left: linesOf('left.txt'), right: linesOf('right_sjis.txt'), shape: '==~-==+', counts: [2, 1, 1, 1], blocks: [2, 6] },
  ];
  for (const c of cases) {
    const rows = compareLines(c.left, c.right);
    assert.equal(shape(rows), c.shape, c.name);
    const { places, changed, deleted, added } = rows.counts;
    assert.deepEqual([places, changed, deleted, added], c.counts, c.name);
    assert.deepEqual(Array.from(rows.blocks), c.blocks, c.name);
    assertRowsCover(c.left, c.right, rows);
  }
});

test('the options make blanks and letter case count as equal', () => {
  const left = ['Alpha beta', '  indented', '全角　空白'];
  const right = ['alpha BETA', 'indented', '全角空白'];
  const cases = [
    { options: {}, shape: '~~~' },
    { options: { ignoreCase: true }, shape: '=~~' },
    { options: { ignoreSpace: true }, shape: '~==' },
    { options: { ignoreSpace: true, ignoreCase: true }, shape: '===' },
  ];
  for (const c of cases) {
    const rows = compareLines(left, right, c.options);
    assert.equal(shape(rows), c.shape, JSON.stringify(c.options));
    assertRowsCover(left, right, rows, (s) => (c.options.ignoreSpace ? s.replace(/\s+/gu, '') : s).toLowerCase());
  }
});

test('the Japanese options make width, kana and blank lines count as equal, and nothing else', () => {
  const cases = [
    { name: 'full-width brackets and digits', left: ['（内線１２３４）'], right: ['(内線1234)'], options: { ignoreWidth: true }, shape: '=' },
    { name: 'width option off', left: ['（内線１２３４）'], right: ['(内線1234)'], options: {}, shape: '~' },
    { name: 'half-width katakana and full-width Latin', left: ['ｶｻﾈﾐ ＡＢＣ'], right: ['カサネミ ABC'], options: { ignoreWidth: true }, shape: '=' },
    { name: 'width leaves a real change', left: ['電話（内線１２３４）', '同じ'], right: ['電話(内線1235)', '同じ'], options: { ignoreWidth: true }, shape: '~=' },
    { name: 'katakana against hiragana', left: ['カサネミ', 'ヴァイオリン'], right: ['かさねみ', 'ゔぁいおりん'], options: { ignoreKana: true }, shape: '==' },
    { name: 'kana option keeps different sounds apart', left: ['カサネミ'], right: ['かさねむ'], options: { ignoreKana: true }, shape: '~' },
    { name: 'half-width katakana needs the width option too', left: ['ｶｻﾈﾐ'], right: ['かさねみ'], options: { ignoreKana: true }, shape: '~' },
    { name: 'half-width katakana with both options', left: ['ｶｻﾈﾐ'], right: ['かさねみ'], options: { ignoreKana: true, ignoreWidth: true }, shape: '=' },
    { name: 'blank lines counted', left: ['a', '', 'b'], right: ['a', 'b'], options: {}, shape: '=-=' },
    { name: 'blank lines ignored, shown in place', left: ['a', '', 'b'], right: ['a', 'b'], options: { ignoreBlankLines: true }, shape: '===' },
    { name: 'whitespace-only lines are blank', left: ['a', ' \t', '　', 'b', ''], right: ['', 'a', 'b'], options: { ignoreBlankLines: true }, shape: '======' },
    { name: 'blank lines ignored, changes still found', left: ['a', '', 'b', 'c'], right: ['a', 'B', '', '', 'c', 'd'], options: { ignoreBlankLines: true }, shape: '==~===+' },
  ];
  for (const c of cases) {
    const rows = compareLines(c.left, c.right, c.options);
    assert.equal(shape(rows), c.shape, c.name);
    assertRowsCover(c.left, c.right, rows, (s) => {
      let t = c.options.ignoreWidth ? s.normalize('NFKC') : s;
      if (c.options.ignoreKana) t = t.replace(/[\u30a1-\u30f6]/gu, (ch) => String.fromCharCode(ch.charCodeAt(0) - 0x60));
      return t;
    });
    // Blocks start at the first differing row and counts agree with the rows.
    for (const start of rows.blocks) assert.notEqual(rows.kind[start], SAME, c.name);
    const differing = Array.from(rows.kind).filter((k) => k !== SAME).length;
    const { changed, deleted, added } = rows.counts;
    assert.equal(changed + deleted + added, differing, c.name);
  }
});

test('100,000-line files with scattered edits give exact counts and a complete pairing', () => {
  const base = Array.from({ length: 100_000 }, (_, i) => `行 ${i} ${'x'.repeat(i % 17)}`);
  const cases = [
    { name: 'every 1000th line changed', edit: (b) => b.map((s, i) => (i % 1000 === 500 ? `${s} 変更` : s)), counts: { places: 100, changed: 100, deleted: 0, added: 0 } },
    { name: 'every 500th line removed', edit: (b) => b.filter((_, i) => i % 500 !== 0), counts: { places: 200, changed: 0, deleted: 200, added: 0 } },
    { name: 'repeated blank lines between', edit: (b) => b.flatMap((s, i) => (i % 250 === 0 ? [s, '', ''] : [s])), counts: { places: 400, changed: 0, deleted: 0, added: 800 } },
  ];
  for (const c of cases) {
    const right = c.edit(base);
    const rows = compareLines(base, right);
    assert.deepEqual(lineCounts(rows.counts), c.counts, c.name);
    assertRowsCover(base, right, rows);
  }
  // Random edits everywhere: the exact counts depend on the pairing, the coverage must hold.
  const next = random(7);
  const right = base.slice();
  for (let k = 0; k < 20_000; k++) {
    const at = Math.floor(next() * right.length);
    const op = next();
    if (op < 0.4) right[at] += '変';
    else if (op < 0.7) right.splice(at, 1);
    else right.splice(at, 0, `追加 ${k}`);
  }
  const rows = compareLines(base, right);
  assertRowsCover(base, right, rows);
  assert.ok(rows.counts.places > 1000);
});

// GNU diff as the peer: its normal output, read into the same counts as the page's.
function diffCounts(left, right) {
  const dir = mkdtempSync(join(tmpdir(), 'kasanemi-diff-'));
  try {
    const write = (name, lines) => {
      const path = join(dir, name);
      writeFileSync(path, lines.map((line) => `${line}\n`).join(''));
      return path;
    };
    const run = spawnSync('diff', [write('l', left), write('r', right)], { maxBuffer: 1 << 28, encoding: 'utf8' });
    assert.ok(run.status === 0 || run.status === 1, `diff: ${run.error ?? run.stderr}`);
    const counts = { places: 0, changed: 0, deleted: 0, added: 0 };
    for (const line of run.stdout.split('\n')) {
      const m = /^(\d+)(?:,(\d+))?([acd])(\d+)(?:,(\d+))?$/u.exec(line);
      if (!m) continue;
      const removed = m[3] === 'a' ? 0 : (m[2] ? Number(m[2]) - Number(m[1]) + 1 : 1);
      const added = m[3] === 'd' ? 0 : (m[5] ? Number(m[5]) - Number(m[4]) + 1 : 1);
      const pairs = Math.min(removed, added);
      counts.places++;
      counts.changed += pairs;
      counts.deleted += removed - pairs;
      counts.added += added - pairs;
    }
    return counts;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('a 20,001-row CSV with 400 edited rows gives the places and counts GNU diff gives', () => {
  const next = random(11);
  const left = salesCsv(next, 20_000);
  const right = editedRows(next, left, 400);
  const rows = compareLines(left, right);
  assert.equal(new Set(left).size < 400, true, 'rows repeat');
  assert.deepEqual(lineCounts(rows.counts), diffCounts(left, right));
  assert.equal(rows.counts.changed, 400);
  assert.equal(rows.limited, false);
  assertRowsCover(left, right, rows);
});

test('repetitive and plain files agree with GNU diff', () => {
  // exact: the same places and counts; shortest: the same places and as many lines removed and
  // added (where every line is one of three, equally short edits may pair lines differently).
  const cases = [
    { name: 'section log, 300,000 lines', make: sectionLog, count: 300_000, edits: 300, seed: 1, agree: 'exact' },
    { name: 'section log, heavy edits', make: sectionLog, count: 20_000, edits: 600, seed: 77, agree: 'exact' },
    { name: 'section log, short', make: sectionLog, count: 3_000, edits: 50, seed: 7, agree: 'exact' },
    { name: 'section log, edits everywhere', make: sectionLog, count: 3_000, edits: 600, seed: 49, agree: 'shortest' },
    { name: 'sales rows with inserted copies', make: (next, n) => salesCsv(next, n), count: 20_000, edits: 500, seed: 5, agree: 'exact' },
    { name: 'three symbols, few edits', make: fewSymbols, count: 20_000, edits: 200, seed: 14, agree: 'exact' },
    { name: 'three symbols, many edits', make: fewSymbols, count: 3_000, edits: 50, seed: 7, agree: 'exact' },
    { name: 'three symbols, dense edits', make: fewSymbols, count: 500, edits: 200, seed: 42, agree: 'shortest' },
    { name: 'unique lines', make: numbered, count: 20_000, edits: 600, seed: 77, agree: 'exact' },
  ];
  for (const c of cases) {
    const next = random(c.seed);
    const left = c.make(next, c.count);
    const right = edited(next, left, c.edits);
    const rows = compareLines(left, right);
    const theirs = diffCounts(left, right);
    const ours = lineCounts(rows.counts);
    if (c.agree === 'exact') assert.deepEqual(ours, theirs, c.name);
    else {
      assert.equal(ours.places, theirs.places, c.name);
      assert.equal(ours.changed + ours.deleted, theirs.changed + theirs.deleted, c.name);
      assert.equal(ours.changed + ours.added, theirs.changed + theirs.added, c.name);
    }
    assert.equal(rows.limited, false, c.name);
    assertRowsCover(left, right, rows);
  }
});

test('a search that reaches its bound still pairs every line and says so', () => {
  const left = Array.from({ length: 20_000 }, (_, i) => `p${i % 100}`);
  const right = Array.from({ length: 20_000 }, (_, i) => `p${((i * 37) % 101) % 100}`);
  const rows = compareLines(left, right);
  assert.equal(rows.limited, true);
  assertRowsCover(left, right, rows);
  const { changed, deleted, added } = rows.counts;
  assert.equal(changed + deleted + added, Array.from(rows.kind).filter((k) => k !== SAME).length);
  assert.equal(compareLines(['a', 'b'], ['b', 'a']).limited, false);
});

test('a paragraph moved elsewhere is one move, linked both ways; short or repeated lines are not', () => {
  const paragraph = Array.from({ length: 17 }, (_, i) => `第${i + 1}項 甲は乙に対し、本件業務の進捗を報告する。`);
  const before = ['第1条 目的', '本契約は業務委託について定める。', ...paragraph, '第2条 期間', '一年とする。', '第3条 解除', '書面で通知する。'];
  const after = ['第1条 目的', '本契約は業務委託について定める。', '第2条 期間', '一年とする。', ...paragraph, '第3条 解除', '書面で通知する。'];
  const rows = compareLines(before, after);
  assert.equal(rows.moves.length, 1);
  const [move] = rows.moves;
  assert.equal(move.lines, rows.counts.moved);
  // Whichever side the comparison took as moved, the two ends hold the same lines.
  assert.equal(rows.kind[move.fromRow], DEL);
  assert.equal(rows.kind[move.toRow], ADD);
  for (let k = 0; k < move.lines; k++) {
    assert.equal(before[rows.left[move.fromRow + k]], after[rows.right[move.toRow + k]]);
    assert.equal(rows.moveOf[move.fromRow + k], 0);
    assert.equal(rows.moveOf[move.toRow + k], 0);
  }
  const moved = Array.from(rows.moveOf).filter((m) => m >= 0).length;
  assert.equal(moved, 2 * move.lines);
  assert.ok(move.lines >= 2);

  const cases = [
    { name: 'one short line', left: ['a', '}', 'b', 'c'], right: ['a', 'b', 'c', '}'], moves: 0 },
    { name: 'two short lines', left: ['x', '{', '}', 'y', 'z'], right: ['x', 'y', 'z', '{', '}'], moves: 0 },
    { name: 'nothing moved', left: ['one line of text', 'two lines of text'], right: ['another line', 'two lines of text'], moves: 0 },
    // B stays in step; A moves past it; the single short line between is left as it is.
    { name: 'two blocks swapped', left: ['block A line one', 'block A line two', 'middle', 'block B line one', 'block B line two'],
      right: ['block B line one', 'block B line two', 'middle', 'block A line one', 'block A line two'], moves: 1 },
    { name: 'moved under an option', left: ['Alpha Beta Gamma', 'Delta Epsilon', 'stays 1', 'stays 2', 'stays 3'],
      right: ['stays 1', 'stays 2', 'stays 3', 'alpha beta gamma', 'delta epsilon'],
      options: { ignoreCase: true }, moves: 1 },
  ];
  for (const c of cases) {
    const r = compareLines(c.left, c.right, c.options);
    assert.equal(r.moves.length, c.moves, c.name);
    assertRowsCover(c.left, c.right, r, c.options?.ignoreCase ? (s) => s.toLowerCase() : undefined);
  }
});
