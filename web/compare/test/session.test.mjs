import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { Session } from '../src/session.js';
import { fakeBridge, fixtureBytes, nodePdf } from '../testkit/kit.mjs';

// A clock the test moves; reading a file and drawing take the time the test gives them.
function setup({ withBridge = true, drawMs = 20.5 } = {}) {
  const clock = { t: 1000 };
  const fake = fakeBridge();
  const session = new Session({
    bridge: bridgeOf(withBridge ? fake.window : {}),
    events: new EventTarget(),
    pdf: nodePdf,
    now: () => clock.t,
    draw: async () => {
      clock.t += drawMs;
    },
  });
  const file = (name, readMs) => {
    const bytes = fixtureBytes(name);
    return {
      name,
      size: bytes.length,
      arrayBuffer: async () => {
        clock.t += readMs;
        return bytes.buffer;
      },
    };
  };
  return { clock, fake, session, file };
}

test('loading two files one after the other sends exactly the logged names and keys', async () => {
  const { clock, fake, session, file } = setup();
  assert.equal(await session.load('left', file('left.txt', 12.25)), null);
  clock.t += 100; // the user picks the second file
  const result = await session.load('right', file('right_sjis.txt', 7.75));
  assert.equal(result.rows.counts.places, 2);
  const expected = [
    ['ファイル読込開始', 1000, { 側: '左', KB: 0.2 }],
    ['読込解析完了', 1012.25, { 側: '左', ファイル: 'left.txt', ms: 12.3, KB: 0.2 }],
    ['ファイル読込開始', 1112.25, { 側: '右', KB: 0.1 }],
    ['読込解析完了', 1120, { 側: '右', ファイル: 'right_sjis.txt', ms: 7.8, KB: 0.1 }],
    ['比較完了', 1140.5, {
      左: 'left.txt', 右: 'right_sjis.txt', 左行: 6, 右行: 6,
      差分計算ms: 0, 描画ms: 20.5, 合計ms: 28.3, 差分: 2, 変更: 1, 削除: 1, 追加: 1,
    }],
  ];
  // Compared as JSON so that the order of the keys, which the log lines keep, counts too.
  assert.equal(JSON.stringify(fake.logs()), JSON.stringify(expected));
});

test('files read together lead to one comparison timed from the first start', async () => {
  const { fake, session, file } = setup({ drawMs: 4 });
  const results = await Promise.all([session.load('left', file('left.txt', 10)), session.load('right', file('right_sjis.txt', 30))]);
  assert.equal(results.filter(Boolean).length, 1);
  const compared = fake.logs().filter(([name]) => name === '比較完了');
  assert.equal(compared.length, 1);
  assert.equal(compared[0][2].合計ms, 44);
});

test('later comparisons of the same files report diff and draw time only', async () => {
  const cases = [
    { name: 'options changed', run: (s) => s.setOptions({ ignoreSpace: true }), left: 'left.txt', right: 'right_sjis.txt' },
    { name: 'sides swapped', run: (s) => s.swap(), left: 'right_sjis.txt', right: 'left.txt' },
  ];
  for (const c of cases) {
    const { fake, session, file } = setup({ drawMs: 3 });
    await session.load('left', file('left.txt', 1));
    await session.load('right', file('right_sjis.txt', 1));
    await c.run(session);
    const [, , last] = fake.logs().at(-1);
    assert.deepEqual([last.左, last.右, last.合計ms, last.描画ms], [c.left, c.right, 3, 3], c.name);
  }
});

test('a file opened while a comparison is drawn: that comparison is not recorded, the new one is timed from its own read', async () => {
  const clock = { t: 1000 };
  const fake = fakeBridge();
  let drawing = null;
  const session = new Session({
    bridge: bridgeOf(fake.window),
    events: new EventTarget(),
    pdf: nodePdf,
    now: () => clock.t,
    draw: async () => {
      clock.t += 10;
      if (drawing) await drawing;
    },
  });
  const file = (name, readMs) => {
    const bytes = fixtureBytes(name);
    return { name, size: bytes.length, arrayBuffer: async () => { clock.t += readMs; return bytes.buffer; } };
  };
  await session.load('left', file('left.txt', 5));
  let finishDraw;
  drawing = new Promise((resolve) => { finishDraw = resolve; });
  const first = session.load('right', file('right_sjis.txt', 30));
  // Let the first comparison reach its drawing, then open another file for the right.
  for (let i = 0; i < 20; i++) await null;
  drawing = null;
  const second = session.load('right', file('left.txt', 40));
  finishDraw();
  await Promise.all([first, second]);
  const compared = fake.logs().filter(([name]) => name === '比較完了').map(([, , detail]) => detail);
  assert.deepEqual(compared.map((d) => [d.左, d.右]), [['left.txt', 'left.txt']]);
  // Its total covers its own read, diff and draw.
  const [{ 合計ms: total, 差分計算ms: diff, 描画ms: draw }] = compared;
  assert.ok(total >= 40 + diff + draw, `${total} >= 40 + ${diff} + ${draw}`);
});

test('a newer read of a side replaces an older one that finishes later', async () => {
  const { session, file } = setup();
  const slow = file('text_left.pdf', 50);
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const held = { ...slow, arrayBuffer: async () => { await gate; return slow.arrayBuffer(); } };
  const first = session.load('left', held);
  await session.load('left', file('left.txt', 1));
  release();
  await first;
  assert.equal(session.docs.left.name, 'left.txt');
});

test('while a side is being read (OCR may take minutes), nothing is compared against its previous file', async () => {
  const { session, file } = setup();
  await session.load('left', file('left.txt', 1));
  await session.load('right', file('right_sjis.txt', 1));
  const slow = file('left.txt', 5);
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  const reading = session.load('right', { ...slow, arrayBuffer: async () => { await gate; return slow.arrayBuffer(); } });
  assert.equal(await session.load('left', file('right_sjis.txt', 1)), null);
  assert.equal(await session.setOptions({ ignoreWidth: true }), null);
  assert.equal(await session.swap(), null);
  release();
  const result = await reading;
  // Swapped meanwhile: the new file read for the right lands on the right all the same.
  assert.deepEqual([result.left.name, result.right.name], ['right_sjis.txt', 'left.txt']);
});

test('without the bridge the page still compares and sends nothing', async () => {
  const { fake, session, file } = setup({ withBridge: false });
  await session.load('left', file('text_left.pdf', 1));
  const result = await session.load('right', file('text_right.pdf', 1));
  assert.deepEqual(result.rows.counts, { places: 2, changed: 2, deleted: 0, added: 0, moved: 0 });
  assert.equal(result.left.kind, 'PDF');
  assert.deepEqual(fake.calls, []);
});

test('start-up events: "読み込み完了" at the time given, "画面表示完了" only the first time', async () => {
  const { clock, fake, session } = setup();
  clock.t = 1234.5;
  await session.timings.loaded(1200);
  await session.timings.shown();
  await session.timings.shown();
  assert.deepEqual(fake.logs(), [['読み込み完了', 1200, ''], ['画面表示完了', 1234.5, '']]);
});
