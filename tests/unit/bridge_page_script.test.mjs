// The page's bridge script as the build assembles it for each engine, in a bare script
// context with a stand-in for the engine's messaging (no engine runs here).
// WebView2: what goes out must be what the shell's split_numbered_call and read_page_call
// accept: "<number> <JSON>", numbers from 1. WebKitGTK: a call posted to the page's own
// window for the bridge's private world, which answers the same way.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

const folder = process.env.KASANEMI_BRIDGE_PAGE_SCRIPTS;
assert.ok(folder, 'KASANEMI_BRIDGE_PAGE_SCRIPTS names the build folder of the assembled scripts');
const script = (engine) => readFileSync(join(folder, engine, 'bridge_page.js'), 'utf8');

// The first call's number, for the wrap at 2^32: where the script starts counting.
function numbered(source, first) {
  if (first === undefined) return source;
  const start = 'let next = 1;';
  assert.ok(source.includes(start), 'the script counts from one');
  return source.replace(start, `let next = ${first};`);
}

function webview2Page({ top = true, methods = ['log', 'save'], first } = {}) {
  const listeners = [];
  const sent = [];
  const webview = {
    postMessage: (text) => sent.push(text),
    addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
  };
  const window = { chrome: { webview } };
  window.top = top ? window : {};
  const performance = { timeOrigin: 1767322800123.25 };
  const context = vm.createContext({ window, performance, location: { href: 'file:///C:/app/kasa_nemi_v22.html?x=1' } });
  vm.runInContext(numbered(script('webview2'), first).replace('__KASANEMI_METHODS__', JSON.stringify(methods)), context);
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  const calls = () => sent.map((text) => {
    const match = /^([1-9][0-9]*) (.*)$/s.exec(text);
    assert.ok(match, `not a numbered call: ${text}`);
    return { id: Number(match[1]), request: JSON.parse(match[2]) };
  });
  return { window, performance, reply, calls, sent };
}

// The page's world of a WebKitGTK view: calls are posted to its own window (structured
// clone: a function cannot be sent), replies arrive as messages from that window; messages
// from any other source are not the bridge's.
function webkitPage({ methods = ['log', 'save'], first } = {}) {
  const listeners = [];
  const sent = [];
  const window = {
    addEventListener: (type, listener) => type === 'message' && listeners.push(listener),
    postMessage: (data) => sent.push(structuredClone(data)),
  };
  const context = vm.createContext({ window });
  vm.runInContext(numbered(script('webkitgtk'), first).replace('__KASANEMI_METHODS__', JSON.stringify(methods)), context);
  const reply = (data, source = window) => listeners.forEach((listener) => listener({ data, source }));
  return { window, reply, sent };
}

test('each method sends a numbered call with its arguments, the document address and its time origin', () => {
  const p = webview2Page();
  assert.deepEqual(Object.keys(p.window.Bridge), ['log', 'save']);
  assert.ok(Object.isFrozen(p.window.Bridge));
  // The origin was read when the script ran, before the page's scripts could touch it.
  p.performance.timeOrigin = 1;
  p.window.Bridge.log('画面表示完了', { KB: 12.3 }, undefined, undefined);
  p.window.Bridge.save(undefined, 'x');
  const href = 'file:///C:/app/kasa_nemi_v22.html?x=1';
  const origin = 1767322800123.25;
  assert.deepEqual(p.calls(), [
    { id: 1, request: { method: 'log', args: ['画面表示完了', { KB: 12.3 }], href, origin } },
    { id: 2, request: { method: 'save', args: [null, 'x'], href, origin } },
  ]);
});

test('replies settle their own call, in any order; strangers and repeats are ignored', async () => {
  const p = webview2Page();
  const settled = Promise.allSettled([p.window.Bridge.log('a'), p.window.Bridge.save('b'), p.window.Bridge.log('c')]);
  p.reply({ kasanemi: 'reply', id: 2, ok: true, result: '{"ok":true,"path":"C:\\\\x.txt"}' });
  p.reply({ kasanemi: 'reply', id: 99, ok: true, result: '1' });
  p.reply({ other: 'message', id: 1 });
  p.reply('1 text');
  p.reply(null);
  p.reply({ kasanemi: 'reply', id: 1, ok: false, error: 'この文書からは呼び出せません' });
  p.reply({ kasanemi: 'reply', id: 1, ok: true, result: '"late"' });
  p.reply({ kasanemi: 'reply', id: 3, ok: true, result: 'not json' });
  const [first, second, third] = await settled;
  assert.equal(first.status, 'rejected');
  assert.equal(first.reason.message, 'この文書からは呼び出せません');
  // Objects made inside the script's context: compared by their JSON.
  assert.equal(JSON.stringify(second), JSON.stringify({ status: 'fulfilled', value: { ok: true, path: 'C:\\x.txt' } }));
  assert.equal(third.status, 'rejected');
  assert.equal(third.reason.name, 'SyntaxError');
});

test('arguments that cannot be sent answer with a record and send nothing', async () => {
  const p = webview2Page();
  const cyclic = {};
  cyclic.self = cyclic;
  const answers = await Promise.all([p.window.Bridge.log(cyclic), p.window.Bridge.log(10n)]);
  for (const answer of answers) {
    assert.equal(answer.ok, false);
    assert.match(answer.message, /^引数を送れませんでした: /);
  }
  assert.deepEqual(p.sent, []);
});

test('frames get no Bridge', () => {
  assert.equal(webview2Page({ top: false }).window.Bridge, undefined);
});

test('WebKitGTK: each call is posted to the page window for the private world, and its reply from that window settles it', async () => {
  const p = webkitPage();
  assert.deepEqual(Object.keys(p.window.Bridge), ['log', 'save']);
  assert.ok(Object.isFrozen(p.window.Bridge));
  const logged = p.window.Bridge.log('画面表示完了', { KB: 12.3 }, undefined);
  const saved = p.window.Bridge.save(undefined, 'x');
  assert.equal(JSON.stringify(p.sent), JSON.stringify([
    { kasanemi: 'call', id: 1, method: 'log', args: ['画面表示完了', { KB: 12.3 }] },
    { kasanemi: 'call', id: 2, method: 'save', args: [undefined, 'x'] },
  ]));
  // The page's own call messages, and replies from another window (a frame), settle nothing.
  p.reply(p.sent[0]);
  p.reply({ kasanemi: 'reply', id: 2, ok: true, result: '"from a frame"' }, {});
  p.reply({ kasanemi: 'reply', id: 2, ok: false, error: 'この文書からは呼び出せません' });
  p.reply({ kasanemi: 'reply', id: 1, ok: true, result: '{"ok":true}' });
  assert.equal(JSON.stringify(await logged), '{"ok":true}');
  await assert.rejects(saved, { message: 'この文書からは呼び出せません' });
});

test('WebKitGTK: arguments the window cannot post answer with a record', async () => {
  const p = webkitPage();
  const answer = await p.window.Bridge.log(() => 1);
  assert.equal(answer.ok, false);
  assert.match(answer.message, /^引数を送れませんでした: /);
  assert.deepEqual(p.sent, []);
});

// A long session's numbers stay within 1 to 2^32 - 1, which is all the shells read.
const wraps = [
  ['webview2', () => {
    const p = webview2Page({ first: 0xfffffffe });
    return { bridge: p.window.Bridge, ids: () => p.calls().map((c) => c.id), reply: p.reply };
  }],
  ['webkitgtk', () => {
    const p = webkitPage({ first: 0xfffffffe });
    return { bridge: p.window.Bridge, ids: () => p.sent.map((m) => m.id), reply: p.reply };
  }],
];
for (const [engine, open] of wraps) {
  test(`${engine}: after call number 2^32 - 1 the numbers start again at 1`, async () => {
    const p = open();
    const calls = [p.bridge.log('a'), p.bridge.log('b'), p.bridge.log('c')];
    assert.deepEqual(p.ids(), [0xfffffffe, 0xffffffff, 1]);
    for (const id of p.ids()) p.reply({ kasanemi: 'reply', id, ok: true, result: String(id) });
    assert.deepEqual(await Promise.all(calls), [0xfffffffe, 0xffffffff, 1]);
  });
}
