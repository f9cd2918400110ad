import assert from 'node:assert/strict';
import { test } from 'node:test';
import { folderOf } from '../src/about_tab.js';
import { bridgeOf } from '../src/bridge.js';
import { copyText } from '../src/clipboard.js';
import { acceptDrops, DROPPED_FILES_EVENT, sideAt, sidesForDrop } from '../src/drop.js';
import { tipPosition } from '../src/tooltip.js';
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

// A drop event as the engines send it: File objects (WebView2) or addresses only (WebKitGTK).
function dropEvent(type, { files = [], types = files.length ? ['Files'] : ['text/uri-list'], x = 10 } = {}) {
  const event = new Event(type, { cancelable: true });
  event.clientX = x;
  event.dataTransfer = { types, files, dropEffect: 'none' };
  return event;
}

function dropSetup() {
  const target = new EventTarget();
  target.clientWidth = 800;
  target.dataset = {};
  const events = new EventTarget();
  const clock = { t: 5000 };
  const taken = [];
  const refused = [];
  acceptDrops(target, (side, file) => taken.push([side, file.name]), {
    events,
    onRefused: (text) => refused.push(text),
    now: () => clock.t,
  });
  const launcher = (detail) => events.dispatchEvent(new CustomEvent(DROPPED_FILES_EVENT, { detail }));
  return { target, clock, taken, refused, launcher };
}

const encoded = (text) => Buffer.from(text).toString('base64');

test('files dropped from another program are taken from the engine or from the launcher, once', async () => {
  const { target, clock, taken, refused, launcher } = dropSetup();
  // WebKitGTK: addresses only. The page keeps the engine from opening them and waits.
  const over = dropEvent('dragover');
  target.dispatchEvent(over);
  assert.equal(over.defaultPrevented, true);
  const drop = dropEvent('drop', { x: 700 });
  target.dispatchEvent(drop);
  assert.equal(drop.defaultPrevented, true);
  assert.deepEqual(taken, []);
  launcher({ x: 700, width: 800, files: [{ name: '右.txt', size: 3, data: encoded('abc') }], more: 0 });
  assert.deepEqual(taken, [['right', '右.txt']]);

  // WebView2: File objects in the drop; a launcher event for the same drop right after is dropped.
  clock.t += 5000;
  target.dispatchEvent(dropEvent('drop', { files: [new File(['a'], 'a.txt'), new File(['b'], 'b.txt')] }));
  launcher({ x: 10, width: 800, files: [{ name: 'a.txt', size: 1, data: encoded('a') }], more: 0 });
  assert.deepEqual(taken.slice(1), [['left', 'a.txt'], ['right', 'b.txt']]);

  // What the launcher could not read is said; the rest is still opened, with the bytes it sent.
  clock.t += 5000;
  launcher({
    x: 10,
    width: 800,
    files: [{ name: 'フォルダ', message: 'フォルダは比べられません。' }, { name: 'ok.csv', size: 5, data: encoded('1,2,3') }],
    more: 3,
  });
  assert.deepEqual(taken.slice(3), [['left', 'ok.csv']]);
  assert.equal(refused.length, 1);
  assert.match(refused[0], /「フォルダ」を開けませんでした。フォルダは比べられません。/u);
  assert.match(refused[0], /ほか 3 個/u);

  // Text dragged from another window is none of the page's business.
  const text = dropEvent('drop', { types: ['text/plain'] });
  target.dispatchEvent(text);
  assert.equal(text.defaultPrevented, false);
});

test('a file handed over by the launcher reads as the bytes it was sent', async () => {
  const { taken, launcher } = dropSetup();
  const files = [];
  const target = new EventTarget();
  target.dataset = {};
  const events = new EventTarget();
  acceptDrops(target, (side, file) => files.push(file), { events });
  const bytes = Uint8Array.from([0x82, 0xa0, 0x00, 0xff, 0x0a]);
  events.dispatchEvent(new CustomEvent(DROPPED_FILES_EVENT, {
    detail: { x: 0, width: 100, files: [{ name: 'sjis.txt', size: 5, data: Buffer.from(bytes).toString('base64') }], more: 0 },
  }));
  assert.equal(files.length, 1);
  assert.equal(files[0].name, 'sjis.txt');
  assert.deepEqual(new Uint8Array(await files[0].arrayBuffer()), bytes);
  assert.deepEqual(taken, []);
  launcher(null);
  assert.deepEqual(taken, []);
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

test('a tooltip stays inside the window: below its element, above near the bottom, moved in at the sides', () => {
  const viewport = { width: 800, height: 600 };
  const size = { width: 200, height: 40 };
  const cases = [
    { name: 'room below', anchor: { left: 300, top: 100, width: 100, height: 20 }, place: { left: 250, top: 126 } },
    { name: 'near the bottom', anchor: { left: 300, top: 570, width: 100, height: 20 }, place: { left: 250, top: 524 } },
    { name: 'at the right edge', anchor: { left: 760, top: 100, width: 30, height: 20 }, place: { left: 594, top: 126 } },
    { name: 'at the left edge', anchor: { left: 0, top: 100, width: 20, height: 20 }, place: { left: 6, top: 126 } },
    { name: 'taller than the room either way', anchor: { left: 300, top: 10, width: 100, height: 580 }, place: { left: 250, top: 6 } },
  ];
  for (const c of cases) assert.deepEqual(tipPosition(c.anchor, size, viewport), c.place, c.name);
});
