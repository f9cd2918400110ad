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
