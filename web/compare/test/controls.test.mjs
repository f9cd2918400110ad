import assert from 'node:assert/strict';
import { test } from 'node:test';
import { folderOf } from '../src/about_tab.js';
import { bridgeOf } from '../src/bridge.js';
import { copyText } from '../src/clipboard.js';
import { sideAt, sidesForDrop } from '../src/drop.js';
import { actionFor } from '../src/shortcuts.js';
import { fakeBridge } from '../testkit/kit.mjs';

test('keys map to actions', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods });
  const cases = [
    [key('o', { ctrlKey: true }), 'open-left'],
    [key('O', { ctrlKey: true, shiftKey: true }), 'open-right'],
    [key('F7'), 'next'],
    [key('F7', { shiftKey: true }), 'previous'],
    [key('ArrowDown', { altKey: true }), 'next'],
    [key('ArrowUp', { altKey: true }), 'previous'],
    [key('s', { ctrlKey: true }), 'save-html'],
    [key('S', { ctrlKey: true, shiftKey: true }), 'save-tsv'],
    [key('F1'), 'help'],
    [key('o'), null],
    [key('ArrowDown'), null],
    [key('s', { ctrlKey: true, altKey: true }), null],
  ];
  for (const [event, action] of cases) assert.equal(actionFor(event), action, JSON.stringify(event));
});

test('dropped files go to the side they land on, two at once fill both sides', () => {
  const cases = [
    [['a'], 'right', [['right', 'a']]],
    [['a', 'b'], 'right', [['left', 'a'], ['right', 'b']]],
    [['a', 'b', 'c'], 'left', [['left', 'a'], ['right', 'b']]],
    [[], 'left', []],
  ];
  for (const [files, side, expected] of cases) assert.deepEqual(sidesForDrop(files, side), expected);
  assert.deepEqual([sideAt(10, 100), sideAt(50, 100), sideAt(99, 100)], ['left', 'right', 'right']);
});

test('copying tries the page clipboard, then the launcher, and says whether it worked', async () => {
  const working = { writeText: async () => {} };
  const refusing = { writeText: async () => { throw new Error('denied'); } };
  const cases = [
    { name: 'page clipboard', clipboard: working, bridge: {}, ok: true, calls: [] },
    { name: 'launcher fallback', clipboard: refusing, bridge: { copy_text: async () => ({ ok: true }) }, ok: true, calls: [['copy_text', '本文']] },
    { name: 'launcher fails too', clipboard: refusing, bridge: { copy_text: async () => ({ ok: false, message: 'x' }) }, ok: false, calls: [['copy_text', '本文']] },
    { name: 'plain browser without clipboard', clipboard: undefined, bridge: null, ok: false, calls: [] },
  ];
  for (const c of cases) {
    const fake = fakeBridge(c.bridge ?? {});
    const bridge = bridgeOf(c.bridge ? fake.window : {});
    assert.equal(await copyText('本文', bridge, c.clipboard), c.ok, c.name);
    assert.deepEqual(fake.calls, c.calls, c.name);
  }
});

test('the log folder is the folder of the log file, with either separator', () => {
  const cases = [['/home/u/app/kasanemi.log', '/home/u/app'], ['C:\\app\\kasanemi.log', 'C:\\app']];
  for (const [path, folder] of cases) assert.equal(folderOf(path), folder);
});
