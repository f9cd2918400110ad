import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { ocrLabel, PROGRESS_EVENT } from '../src/ocr.js';
import { readDocument } from '../src/read_document.js';
import { fakeBridge, fixtureBytes, nodePdf } from '../testkit/kit.mjs';

const read = (name, bytes, deps = {}) => readDocument({ name, bytes }, { pdf: nodePdf, bridge: bridgeOf({}), events: new EventTarget(), ...deps });

test('each kind of file becomes lines with its kind and encoding named', async () => {
  const text = (s) => new TextEncoder().encode(s);
  const cases = [
    { name: 'a.csv', bytes: text('id,名前\n1,"a,b"\n'), kind: 'CSV', encoding: 'UTF-8', lines: ['id,名前', '1,"a,b"'] },
    { name: 'README.md', bytes: text('# 見出し\r\n\r\n本文'), kind: 'Markdown', encoding: 'UTF-8', lines: ['# 見出し', '', '本文'] },
    { name: 'right_sjis.txt', bytes: fixtureBytes('right_sjis.txt'), kind: 'テキスト', encoding: 'Shift_JIS', lines: 6 },
    // A PDF is known by its content, whatever its name.
    { name: 'renamed.dat', bytes: fixtureBytes('text_right.pdf'), kind: 'PDF', encoding: '2 ページ', lines: 5 },
  ];
  for (const c of cases) {
    const doc = await read(c.name, c.bytes);
    assert.equal(doc.kind, c.kind, c.name);
    assert.equal(doc.encoding, c.encoding, c.name);
    if (typeof c.lines === 'number') assert.equal(doc.lines.length, c.lines, c.name);
    else assert.deepEqual(doc.lines, c.lines, c.name);
    assert.equal(doc.ocr, null, c.name);
  }
});

test('a binary file is refused with a hint of what can be read', async () => {
  await assert.rejects(read('image.png', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 0x0d])), /テキスト・CSV・Markdown・PDF/);
});

test('a PDF without text is read by OCR through the bridge, with progress, and marked as such', async () => {
  const events = new EventTarget();
  const pdf = fixtureBytes('no_text.pdf');
  const fake = fakeBridge({
    ocr_ready: async () => ({ ok: true, reason: '', state: '使えます' }),
    ocr_pdf: async () => {
      events.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { done: 1, total: 2 } }));
      events.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { done: 2, total: 2 } }));
      return { ok: true, lines: ['P1\t読めた行', 'P2\t二枚目'], pages: 2, total: 3, cut: true, engine: 'Tesseract（jpn）', ms: 812 };
    },
  });
  const statuses = [];
  const doc = await read('scan.pdf', pdf, { bridge: bridgeOf(fake.window), events, onStatus: (s) => statuses.push(s) });
  assert.deepEqual(doc.lines, ['P1\t読めた行', 'P2\t二枚目']);
  assert.deepEqual(doc.ocr, { engine: 'Tesseract（jpn）', pages: 2, total: 3, cut: true, ms: 812 });
  const [, base64, name] = fake.calls.find(([method]) => method === 'ocr_pdf');
  assert.equal(base64, Buffer.from(pdf).toString('base64'));
  assert.equal(name, 'scan.pdf');
  assert.ok(statuses.includes('文字認識（OCR）中… 2 / 2 ページ'), statuses.join('|'));
  // The progress listener is gone once the call has returned.
  const before = statuses.length;
  events.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { done: 9, total: 9 } }));
  assert.equal(statuses.length, before);
  assert.equal(ocrLabel(doc.ocr), '文字認識（OCR）で読み取った文字です。読み違いを含むことがあります（Tesseract（jpn）。全 3 ページのうち先頭 2 ページだけを読みました）');
});

test('a PDF without text explains why OCR cannot help', async () => {
  const cases = [
    { name: 'plain browser', methods: null, message: /カサネミの中で開いたときだけ/ },
    { name: 'OCR not ready', methods: { ocr_ready: async () => ({ ok: false, reason: '文字認識の処理が入っていません', state: 'x' }), ocr_pdf: async () => assert.fail('not to be called') }, message: /文字認識は使えません: 文字認識の処理が入っていません/ },
    { name: 'OCR failed', methods: { ocr_ready: async () => ({ ok: true }), ocr_pdf: async () => ({ ok: false, message: 'PDF として開けませんでした。' }) }, message: /文字認識できませんでした: PDF として開けませんでした。/ },
  ];
  for (const c of cases) {
    const bridge = bridgeOf(c.methods ? fakeBridge(c.methods).window : {});
    await assert.rejects(read('scan.pdf', fixtureBytes('no_text.pdf'), { bridge }), c.message, c.name);
  }
});
