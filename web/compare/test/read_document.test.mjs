import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { ocrLabel, PROGRESS_EVENT } from '../src/ocr.js';
import { readDocument } from '../src/read_document.js';
import { compareLines, SAME } from '../src/diff_engine.js';
import { scannedText } from '../src/summary.js';
import { fakeBridge, fixtureBytes, nodeOffice, nodePdf } from '../testkit/kit.mjs';

const read = (name, bytes, deps = {}) => readDocument({ name, bytes }, { pdf: nodePdf, office: nodeOffice, bridge: bridgeOf({}), events: new EventTarget(), ...deps });

test('each kind of file becomes lines with its kind and encoding named', async () => {
  const text = (s) => new TextEncoder().encode(s);
  const cases = [
    { name: 'a.csv', bytes: text('id,名前\n1,"a,b"\n'), kind: 'CSV', encoding: 'UTF-8', lines: ['id,名前', '1,"a,b"'], lineEnds: 'LF' },
    { name: 'README.md', bytes: text('# 見出し\r\n\r\n本文'), kind: 'Markdown', encoding: 'UTF-8', lines: ['# 見出し', '', '本文'], lineEnds: 'CR LF' },
    { name: 'right_sjis.txt', bytes: fixtureBytes('right_sjis.txt'), kind: 'テキスト', encoding: 'Shift_JIS', lines: 6, lineEnds: 'CR LF' },
    { name: 'empty.txt', bytes: new Uint8Array(0), kind: 'テキスト', encoding: 'UTF-8', lines: [], lineEnds: '' },
    // A PDF is known by its content, whatever its name.
    { name: 'renamed.dat', bytes: fixtureBytes('text_right.pdf'), kind: 'PDF', encoding: '2 ページ', lines: 5, lineEnds: null },
  ];
  for (const c of cases) {
    const doc = await read(c.name, c.bytes);
    assert.equal(doc.kind, c.kind, c.name);
    assert.equal(doc.encoding, c.encoding, c.name);
    if (typeof c.lines === 'number') assert.equal(doc.lines.length, c.lines, c.name);
    else assert.deepEqual(doc.lines, c.lines, c.name);
    assert.equal(doc.ocr, null, c.name);
    assert.equal(doc.lineEnds, c.lineEnds, c.name);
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
  assert.deepEqual(doc.lines, ['読めた行', '二枚目']);
  assert.deepEqual(Array.from(doc.pageOf), [1, 2]);
  assert.deepEqual(Array.from(doc.fromOcr), [1, 1]);
  assert.equal(doc.scanned, null);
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

test('two sides read by OCR at once each show only their own progress', async () => {
  const events = new EventTarget();
  const pdf = fixtureBytes('no_text.pdf');
  const waiting = [];
  const fake = fakeBridge({
    ocr_ready: async () => ({ ok: true, reason: '', state: '使えます' }),
    ocr_pdf: (base64, name, id) => new Promise((resolve) => {
      waiting.push(() => resolve({ ok: true, lines: [`P1\t${id}`], pages: 1, total: 1, cut: false, engine: 'Tesseract（jpn）', ms: 1, id }));
      if (waiting.length < 2) return;
      // Both conversions run: the launcher tells their pages on the same window, interleaved.
      for (const [who, done] of [['left', 1], ['right', 1], ['right', 2], ['left', 2], ['left', 3]]) {
        events.dispatchEvent(new CustomEvent(PROGRESS_EVENT, { detail: { id: who, name: `${who}.pdf`, done, total: who === 'left' ? 3 : 2 } }));
      }
      for (const finish of waiting) finish();
    }),
  });
  const statuses = { left: [], right: [] };
  const docs = await Promise.all(['left', 'right'].map((side) =>
    read(`${side}.pdf`, pdf, { bridge: bridgeOf(fake.window), events, ocrId: side, onStatus: (s) => statuses[side].push(s) })));
  assert.deepEqual(docs.map((d) => d.lines), [['left'], ['right']]);
  assert.deepEqual(fake.calls.filter(([m]) => m === 'ocr_pdf').map((call) => call[3]), ['left', 'right']);
  const progress = (side) => statuses[side].filter((s) => s.startsWith('文字認識（OCR）中'));
  assert.deepEqual(progress('left'), ['文字認識（OCR）中… 1 / 3 ページ', '文字認識（OCR）中… 2 / 3 ページ', '文字認識（OCR）中… 3 / 3 ページ']);
  assert.deepEqual(progress('right'), ['文字認識（OCR）中… 1 / 2 ページ', '文字認識（OCR）中… 2 / 2 ページ']);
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

test('a PDF and the text it was printed from compare line for line, pages beside the lines', async () => {
  const pdf = await read('source.pdf', fixtureBytes('source.pdf'));
  const text = await read('source.txt', fixtureBytes('source.txt'));
  assert.deepEqual(pdf.lines, text.lines);
  assert.deepEqual(Array.from(pdf.pageOf), [1, 1, 1, 1, 1, 1, 1, 2, 2, 2]);
  assert.equal(text.pageOf, null);
  const rows = compareLines(pdf.lines, text.lines);
  assert.equal(rows.counts.places, 0);
  assert.ok(Array.from(rows.kind).every((kind, r) => kind === SAME && rows.left[r] === r && rows.right[r] === r));
});

test('a PDF mixing text and picture pages keeps its text, reads the pictures by OCR, and says so', async () => {
  const bytes = fixtureBytes('mixed.pdf');
  // The launcher reads every page; only the picture page's lines are taken from it.
  const ocr = fakeBridge({
    ocr_ready: async () => ({ ok: true }),
    ocr_pdf: async () => ({ ok: true, lines: ['P1\tTyped paqe one', 'P2\t読み取った行', 'P2\t二行目', 'P3\tTyped paqe three'], pages: 3, total: 3, cut: false, engine: 'Tesseract（jpn）', ms: 5 }),
  });
  const withOcr = await read('mixed.pdf', bytes, { bridge: bridgeOf(ocr.window) });
  assert.deepEqual(withOcr.lines, ['Typed page one', '読み取った行', '二行目', 'Typed page three']);
  assert.deepEqual(Array.from(withOcr.pageOf), [1, 2, 2, 3]);
  assert.deepEqual(Array.from(withOcr.fromOcr), [0, 1, 1, 0]);
  assert.deepEqual(withOcr.scanned, { pages: [2], read: true, reason: '' });
  assert.match(scannedText(withOcr), /^文字のあるページと画像だけのページ（2 ページ）が混ざった PDF です。画像だけのページは文字認識/);

  // Without OCR the text pages still compare, and the note says what is missing and why.
  const without = await read('mixed.pdf', bytes, { bridge: bridgeOf({}) });
  assert.deepEqual(without.lines, ['Typed page one', 'Typed page three']);
  assert.equal(without.fromOcr, null);
  assert.equal(without.ocr, null);
  assert.equal(scannedText(without), '文字のあるページと画像だけのページ（2 ページ）が混ざった PDF です。画像だけのページの文字は比較に入っていません（文字認識はカサネミの中で開いたときだけ使えます）。');

  // A page left blank is no scan: no OCR is asked for.
  const blank = fakeBridge({ ocr_ready: async () => assert.fail('not to be called'), ocr_pdf: async () => assert.fail('not to be called') });
  const plain = await read('blank_page.pdf', fixtureBytes('blank_page.pdf'), { bridge: bridgeOf(blank.window) });
  assert.deepEqual(plain.lines, ['Before the blank page', 'After it']);
  assert.deepEqual(Array.from(plain.pageOf), [1, 3]);
  assert.equal(plain.scanned, null);
});
