import assert from 'node:assert/strict';
import { test } from 'node:test';
import { bridgeOf } from '../src/bridge.js';
import { ocrLabel, poorPagesOf, readByOcr } from '../src/ocr.js';
import { fakeBridge } from '../testkit/kit.mjs';

test('pages the engine read poorly are named in the OCR label', async () => {
  const fake = fakeBridge({
    ocr_ready: async () => ({ ok: true, reason: '', state: '使えます' }),
    ocr_pdf: async () => ({
      ok: true, lines: ['P1\t読めた行'], pages: 3, total: 3, cut: false, engine: 'Tesseract（ja）', ms: 5,
      page_info: [
        { no: 1, by: 'ocr', confidence: 91, poor: false },
        { no: 2, by: 'ocr', confidence: 33, poor: true },
        { no: 3, by: 'text' },
      ],
    }),
  });
  const { ocr } = await readByOcr({ bridge: bridgeOf(fake.window), bytes: new Uint8Array([1]), name: 'a.pdf', events: new EventTarget() });
  assert.deepEqual(ocr.poorPages, [2]);
  assert.equal(ocrLabel(ocr), '文字認識（OCR）で読み取った文字です。読み違いを含むことがあります（Tesseract（ja）。2 ページ目はうまく読み取れず、その比較は当てになりません）');
});

test('poor pages are read from page_info only where it marks them', () => {
  const cases = [
    [undefined, []],
    [[], []],
    [[{ no: 1, poor: true }, { no: 2 }, { no: 4, poor: true }, { no: '5', poor: true }, { no: 6, poor: 'yes' }], [1, 4]],
  ];
  for (const [info, pages] of cases) assert.deepEqual(poorPagesOf(info), pages, JSON.stringify(info));
  assert.equal(ocrLabel({ engine: 'e', poorPages: [1, 4] }), '文字認識（OCR）で読み取った文字です。読み違いを含むことがあります（e。1・4 ページ目はうまく読み取れず、その比較は当てになりません）');
});
