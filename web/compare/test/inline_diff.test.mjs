import assert from 'node:assert/strict';
import { test } from 'node:test';
import { inlineDiff } from '../src/inline_diff.js';

const joined = (parts) => parts.map((p) => p.text).join('');
const marked = (parts) => parts.filter((p) => p.changed).map((p) => p.text);

test('inline differences join back into the lines and mark only what changed', () => {
  const cases = [
    { a: 'price 100 yen', b: 'price 120 yen', left: ['100'], right: ['120'] },
    { a: 'same', b: 'same', left: [], right: [] },
    { a: '', b: 'new text', left: [], right: ['new text'] },
    { a: '二行目は変わります', b: '二行目は変わりました', leftStartsPlain: '二行目' },
    { a: 'x'.repeat(5000), b: 'y'.repeat(5000), left: ['x'.repeat(5000)], right: ['y'.repeat(5000)] },
  ];
  for (const c of cases) {
    const parts = inlineDiff(c.a, c.b);
    assert.equal(joined(parts.left), c.a);
    assert.equal(joined(parts.right), c.b);
    if (c.left) assert.deepEqual(marked(parts.left), c.left, c.a.slice(0, 20));
    if (c.right) assert.deepEqual(marked(parts.right), c.right, c.b.slice(0, 20));
    if (c.leftStartsPlain) {
      assert.equal(parts.left[0].changed, false);
      assert.ok(parts.left[0].text.startsWith(c.leftStartsPlain));
      assert.ok(marked(parts.right).length > 0);
    }
  }
});

test('Japanese lines differ character by character, long lines only where they change', () => {
  const long = 'あ'.repeat(3000) + 'い'.repeat(3000);
  const cases = [
    { name: 'one character in a sentence', a: '会議は月曜日に行います', b: '会議は火曜日に行います', left: ['月'], right: ['火'] },
    { name: 'inserted characters', a: '申請書を提出', b: '申請書を必ず提出', left: [], right: ['必ず'] },
    { name: 'Latin words stay whole', a: 'price 100 yen', b: 'price 120 yen', left: ['100'], right: ['120'] },
    { name: '6,000 characters and one appended', a: long, b: `${long}う`, left: [], right: ['う'] },
    { name: 'change in the middle of a long line', a: `${long}X${long}`, b: `${long}Y${long}`, left: ['X'], right: ['Y'] },
    { name: 'two far apart changes in a long line', a: `甲${long}乙`, b: `丙${long}丁`, left: ['甲', '乙'], right: ['丙', '丁'] },
    // Past the bound only the differing middle is marked, never the common start and end.
    { name: 'long differing middle', a: `前${'x'.repeat(5000)}後`, b: `前${'y '.repeat(3000)}後`, left: ['x'.repeat(5000)], right: ['y '.repeat(3000)] },
  ];
  for (const c of cases) {
    const parts = inlineDiff(c.a, c.b);
    assert.equal(joined(parts.left), c.a, c.name);
    assert.equal(joined(parts.right), c.b, c.name);
    // Short messages: a failing 6,000-character line would fill the screen.
    const short = (list) => list.map((t) => (t.length > 12 ? `${t.slice(0, 6)}…(${t.length})` : t));
    assert.deepEqual(short(marked(parts.left)), short(c.left), c.name);
    assert.deepEqual(short(marked(parts.right)), short(c.right), c.name);
  }
});

test('what the comparison ignores is not marked inside a line, and each side keeps its own text', () => {
  const parts = inlineDiff('電話（内線１２３４）です', '電話(内線1235)です', { ignoreWidth: true });
  assert.equal(joined(parts.left), '電話（内線１２３４）です');
  assert.equal(joined(parts.right), '電話(内線1235)です');
  assert.deepEqual(marked(parts.left), ['１２３４']);
  assert.deepEqual(marked(parts.right), ['1235']);
});
