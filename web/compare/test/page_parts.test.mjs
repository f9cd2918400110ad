// The comparison screen's smaller parts on plain elements: the find bar, the commands and their
// keys, the screen's texts, saving a report, and the page's timings.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { base64ToBytes, bytesToBase64 } from '../src/base64.js';
import { bridgeOf } from '../src/bridge.js';
import { compareLines } from '../src/diff_engine.js';
import { resultName, savedText } from '../src/download.js';
import { findBar } from '../src/find_bar.js';
import { Timings } from '../src/measure.js';
import { bindActions } from '../src/page_actions.js';
import { pageStatus } from '../src/page_status.js';
import { saveReport } from '../src/save_report.js';
import { fakeBridge } from '../testkit/kit.mjs';
import { fakeDocument, FakeElement } from '../testkit/fake_page.mjs';

const doc = (name, lines, more = {}) => ({ name, lines, kind: 'テキスト', encoding: 'UTF-8', ocr: null, size: 2048, ms: 12.34, ...more });
const resultOf = (left, right, more = {}) =>
  ({ left: doc('左.txt', left, more.left), right: doc('右.txt', right, more.right), rows: compareLines(left, right), options: {} });

// The find bar over a view that records where it was sent.
function findWith(result) {
  const parts = Object.fromEntries(['bar', 'input', 'count', 'previous', 'next', 'close'].map((name) => [name, new FakeElement(name)]));
  parts.bar.hidden = true;
  const view = {
    selected: -1,
    found: null,
    rowAtTop: () => 0,
    select(row) {
      this.selected = row;
    },
    setFind(query) {
      this.found = query;
    },
  };
  const find = findBar(parts, view, () => result);
  const key = (k, more = {}) => parts.input.fire('keydown', { key: k, shiftKey: false, ...more });
  return { find, view, key, ...parts };
}

test('the find bar opens first, then goes from hit to hit both ways and round the ends', async () => {
  const { find, bar, view, key, input, count, next, previous } = findWith(resultOf(['alpha', 'x', 'Alpha 2'], ['alpha', 'y', 'Alpha 2', 'beta alpha']));
  find.step(true);
  assert.deepEqual([bar.hidden, input.focused, view.found], [false, true, null]);
  input.value = 'alpha';
  const enter = await key('Enter');
  assert.equal(enter.defaultPrevented, true);
  assert.deepEqual([view.found, view.selected, count.textContent], ['alpha', 0, '1 / 5 件']);
  const steps = [
    [() => key('Enter'), 0, '2 / 5 件'],
    [() => next.click(), 2, '3 / 5 件'],
    [() => key('Enter', { shiftKey: true }), 0, '2 / 5 件'],
    [() => previous.click(), 0, '1 / 5 件'],
    [() => previous.click(), 3, '5 / 5 件'],
    [() => next.click(), 0, '1 / 5 件'],
  ];
  for (const [act, row, text] of steps) {
    await act();
    assert.deepEqual([view.selected, count.textContent], [row, text]);
  }
});

test('the find bar searches after a pause in typing, again for a new comparison, and forgets on Escape', async () => {
  const result = resultOf(['a', 'b'], ['a', 'c']);
  const { find, bar, view, key, input, count, close } = findWith(result);
  find.open();
  input.value = 'zzz';
  await input.fire('input');
  assert.equal(view.found, null);
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.deepEqual([view.found, count.textContent], ['zzz', '見つかりません']);
  result.left.lines[1] = 'zzz';
  find.refresh();
  assert.equal(count.textContent, '1 / 1 件');
  const escape = await key('Escape');
  assert.deepEqual([escape.defaultPrevented, bar.hidden, view.found, count.textContent], [true, true, '', '']);
  find.refresh();
  assert.equal(view.found, '');
  find.open();
  await close.click();
  assert.equal(bar.hidden, true);
});

test('each command runs from its button and its key, whose tooltip names the key; keys wait while paused', async () => {
  const page = fakeDocument(['save-html', 'help', 'swap']);
  const keys = new FakeElement('document');
  page.addEventListener = keys.addEventListener.bind(keys);
  const ran = [];
  let paused = false;
  bindActions(page, {
    'save-html': () => ran.push('save-html'),
    help: () => ran.push('help'),
    swap: () => ran.push('swap'),
    'open-left': () => ran.push('open-left'),
  }, () => paused);
  const el = (id) => page.getElementById(id);
  assert.deepEqual([el('save-html').title, el('help').title, el('swap').title], ['HTML の報告として保存（Ctrl+S）', 'ヘルプ（F1）', '']);
  await el('swap').click();
  const press = (more) => keys.fire('keydown', { ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...more });
  const saved = await press({ key: 's', ctrlKey: true });
  const plain = await press({ key: 's' });
  assert.deepEqual([saved.defaultPrevented, plain.defaultPrevented], [true, false]);
  await press({ key: 'O', ctrlKey: true });
  paused = true;
  const held = await press({ key: 'F1' });
  assert.equal(held.defaultPrevented, false);
  assert.deepEqual(ran, ['swap', 'save-html', 'open-left']);
});

// The screen's text parts: the message line, both file boxes, the summary and the position.
function statusPage() {
  const page = fakeDocument(['message', 'summary', 'position']);
  for (const side of ['left', 'right']) {
    const body = new FakeElement(`file-body-${side}`);
    page.elements.set(`file-info-${side}`, new FakeElement(`file-info-${side}`, { querySelector: () => body, body }));
  }
  return { status: pageStatus(page), el: (id) => page.getElementById(id) };
}

test('the screen tells each file with its badges, size and reading time, and the message line its kind', () => {
  const { status, el } = statusPage();
  const cases = [
    [null, 'まだ開いていません'],
    [doc('<a>.txt', ['1', '2']), '<strong>&lt;a&gt;.txt</strong> <span class="meta">テキスト・UTF-8・2 行・2 KB・読込 12.3 ms</span>'],
    [doc('s.txt', ['1'], { lossy: true }), '<strong>s.txt</strong> <span class="badge warn">読めない文字あり</span><span class="meta">テキスト・UTF-8・1 行・2 KB・読込 12.3 ms</span>'],
  ];
  for (const [d, html] of cases) {
    status.showDoc('right', d);
    assert.equal(el('file-info-right').body.innerHTML, html);
  }
  status.say('読めませんでした');
  assert.deepEqual([el('message').hidden, el('message').textContent, el('message').classList.contains('info')], [false, '読めませんでした', false]);
  status.say('保存しました: /tmp/r.html', 'info');
  assert.equal(el('message').classList.contains('info'), true);
  status.say('');
  assert.equal(el('message').hidden, true);
});

test('the summary counts the differences and the position says which one is selected', () => {
  const { status, el } = statusPage();
  const result = resultOf(['a', 'b', 'c', 'd', 'e'], ['a', 'B', 'c', 'd', 'e', 'f']);
  result.diffMs = 1.25;
  result.drawMs = 3.5;
  status.showSummary(result);
  assert.equal(el('summary').innerHTML, '<strong>差分 2 か所（変更 1 行・削除 0 行・追加 1 行）</strong><span class="meta">差分計算 1.3 ms・描画 3.5 ms</span>');
  const cases = [[-1, '- / 2'], [1, '1 / 2'], [5, '2 / 2'], [0, '- / 2']];
  for (const [row, text] of cases) {
    status.showPosition(result, row);
    assert.equal(el('position').textContent, text, String(row));
  }
  status.showPosition(resultOf(['a'], ['a']), -1);
  assert.equal(el('position').textContent, '');
  status.showComparing();
  assert.deepEqual([el('summary').hidden, el('summary').textContent], [false, '比較しています…']);
});

// A window that keeps each download the page starts, and the addresses it lets go.
function downloadWindow() {
  const saved = [];
  const revoked = [];
  const timers = [];
  const win = {
    URL: {
      createObjectURL: (blob) => (saved.push({ blob }), `blob:${saved.length}`),
      revokeObjectURL: (url) => revoked.push(url),
    },
    setTimeout: (run, ms) => timers.push([run, ms]),
    document: {
      createElement: () => {
        const link = { click: () => Object.assign(saved.at(-1), { name: link.download, href: link.href }), remove() {} };
        return link;
      },
      body: { append() {} },
    },
  };
  return { win, saved, revoked, timers };
}

test('a report is saved under the time it was made, marked when it holds OCR text, and its address let go later', async () => {
  const { win, saved, revoked, timers } = downloadWindow();
  const now = new Date(2026, 0, 2, 3, 4, 5);
  saveReport(win, null, 'html', now);
  assert.equal(saved.length, 0);
  saveReport(win, resultOf(['a\tb'], ['a\tc']), 'tsv', now);
  saveReport(win, resultOf(['a'], ['b'], { right: { ocr: { engine: 'tesseract', pages: 1 } } }), 'html', now);
  assert.deepEqual(saved.map((s) => [s.name, s.href, s.blob.type]), [
    ['比較結果_20260102_030405.tsv', 'blob:1', 'text/tab-separated-values;charset=utf-8'],
    ['比較結果_20260102_030405_文字認識.html', 'blob:2', 'text/html;charset=utf-8'],
  ]);
  assert.match(await saved[1].blob.text(), /^<!DOCTYPE html>/i);
  assert.deepEqual(revoked, []);
  for (const [run, ms] of timers) {
    assert.equal(ms, 60_000);
    run();
  }
  assert.deepEqual(revoked, ['blob:1', 'blob:2']);
  assert.equal(resultName(new Date(2026, 11, 31, 23, 59, 9), '', 'html'), '比較結果_20261231_235909.html');
  const told = [[{ name: 'r.html', path: '/home/u/r.html' }, '保存しました: /home/u/r.html'], [{ name: 'r.html' }, ''], [null, ''], [{ path: 3 }, '']];
  for (const [detail, text] of told) assert.equal(savedText(detail), text);
});

test('bytes go to Base64 and back unchanged, also past the slice a call can take', () => {
  const big = Uint8Array.from({ length: 0x8000 * 2 + 17 }, (_, i) => (i * 31) % 256);
  const cases = [new Uint8Array(0), Uint8Array.from([0, 255, 128]), big];
  for (const bytes of cases) {
    const text = bytesToBase64(bytes);
    assert.equal(text, Buffer.from(bytes).toString('base64'));
    assert.deepEqual(base64ToBytes(text), bytes);
  }
});

test('the timings reach the launcher under its names, the first paint only once, and never disturb the page', async () => {
  const desk = fakeBridge();
  const timings = new Timings(bridgeOf(desk.window), () => 42);
  await timings.readStart('left', 3072);
  await timings.readDone({ side: 'right', name: 'b.csv', ms: 10.04, size: 512 });
  await timings.loaded(7);
  await timings.shown();
  await timings.shown();
  assert.deepEqual(desk.logs(), [
    ['ファイル読込開始', 42, { 側: '左', KB: 3 }],
    ['読込解析完了', 42, { 側: '右', ファイル: 'b.csv', ms: 10, KB: 0.5 }],
    ['読み込み完了', 7, ''],
    ['画面表示完了', 42, ''],
  ]);
  const failing = fakeBridge({ log: async () => { throw new Error('切れました'); } });
  await new Timings(bridgeOf(failing.window)).loaded();
  await new Timings(bridgeOf({})).shown();
});
