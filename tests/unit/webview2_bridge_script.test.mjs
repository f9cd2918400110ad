// The WebView2 bridge script in a bare script context, with a stand-in for WebView2's
// window.chrome.webview (no runtime runs here). What goes out must be what the shell's
// split_numbered_call and read_page_call accept: "<number> <JSON>", numbers from 1.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/webview/webview2/bridge.js', import.meta.url), 'utf8');

function page({ top = true, methods = ['log', 'save'] } = {}) {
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
  vm.runInContext(source.replace('__KASANEMI_METHODS__', JSON.stringify(methods)), context);
  const reply = (data) => listeners.forEach((listener) => listener({ data }));
  const calls = () => sent.map((text) => {
    const match = /^([1-9][0-9]*) (.*)$/s.exec(text);
    assert.ok(match, `not a numbered call: ${text}`);
    return { id: Number(match[1]), request: JSON.parse(match[2]) };
  });
  return { window, performance, reply, calls, sent };
}

test('each method sends a numbered call with its arguments, the document address and its time origin', () => {
  const p = page();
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
  const p = page();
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
  const p = page();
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
  assert.equal(page({ top: false }).window.Bridge, undefined);
});
