import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureBytes, nodePdf, pdfjs } from '../testkit/kit.mjs';
import { itemsToLines, PdfReadError, pdfToLines } from '../src/pdf_lines.js';

test('text PDFs give one entry per visual line, the page beside it, blank lines where the text moved down', async () => {
  const { options } = await nodePdf();
  const cases = [
    {
      file: 'text_left.pdf',
      lines: ['Kasanemi comparison', 'The first line stays', 'The second line changes', 'Page two stays', 'This line goes away'],
      pageOf: [1, 1, 1, 2, 2],
      pages: 2,
    },
    // Fonts that are not embedded read through the character maps the page carries.
    { file: 'japanese.pdf', lines: ['日本語の行です', '二行目'], pageOf: [1, 1], pages: 1 },
    { file: 'no_text.pdf', lines: [], pageOf: [], pages: 1, emptyPages: [1] },
    {
      file: 'source.pdf',
      lines: ['Minutes of the meeting', '', 'Present: all members', 'Agenda items follow', '', '', '1. Budget', '2. Schedule', '', 'End of minutes'],
      pageOf: [1, 1, 1, 1, 1, 1, 1, 2, 2, 2],
      pages: 2,
    },
    { file: 'mixed.pdf', lines: ['Typed page one', 'Typed page three'], pageOf: [1, 3], pages: 3, emptyPages: [2], picturePages: [2] },
  ];
  for (const c of cases) {
    const seen = [];
    const read = await pdfToLines(fixtureBytes(c.file), pdfjs, { options, onPage: (done, total) => seen.push(`${done}/${total}`) });
    const expected = { lines: c.lines, pageOf: c.pageOf, pages: c.pages, emptyPages: c.emptyPages ?? [], picturePages: c.picturePages ?? [] };
    assert.deepEqual(read, expected, c.file);
    assert.equal(seen.at(-1), `${c.pages}/${c.pages}`, c.file);
  }
});

test('a PDF pdf.js cannot open is reported in Japanese and leaves the input intact', async () => {
  const { options } = await nodePdf();
  const broken = new TextEncoder().encode('%PDF-1.4\nthis is no PDF at all\n');
  const size = broken.byteLength;
  await assert.rejects(pdfToLines(broken, pdfjs, { options }), (error) => error instanceof PdfReadError && /PDF/.test(error.message));
  assert.equal(broken.byteLength, size);
});

test('itemsToLines breaks at hasEOL, skips marked content and drops blank lines that leave no step', () => {
  const cases = [
    { items: [{ str: 'a', hasEOL: false }, { str: 'b', hasEOL: true }, { str: 'c', hasEOL: false }], lines: ['ab', 'c'] },
    { items: [{ type: 'beginMarkedContent' }, { str: '  x ', hasEOL: true }, { type: 'endMarkedContent' }], lines: ['x'] },
    { items: [{ str: ' ', hasEOL: true }, { str: '', hasEOL: true }, { str: 'y', hasEOL: false }], lines: ['y'] },
    { items: [], lines: [] },
  ];
  for (const c of cases) assert.deepEqual(itemsToLines(c.items), c.lines, JSON.stringify(c.items));
});

test('blank lines come back from the steps between lines, measured on the page itself', () => {
  const at = (str, y, height = 10) => ({ str, hasEOL: true, transform: [height, 0, 0, height, 72, y], height });
  const cases = [
    { name: 'one step is a line', items: [at('a', 700), at('b', 688), at('c', 676)], lines: ['a', 'b', 'c'] },
    { name: 'two and three steps', items: [at('a', 700), at('b', 688), at('c', 664), at('d', 628)], lines: ['a', 'b', '', 'c', '', '', 'd'] },
    { name: 'lines closer than most of their height do not set the step', items: [at('a', 700), at('b', 696), at('c', 684), at('d', 660)], lines: ['a', 'b', 'c', '', 'd'] },
    { name: 'upward move (next column) adds nothing', items: [at('a', 700), at('b', 688), at('c', 750)], lines: ['a', 'b', 'c'] },
    { name: 'a single line', items: [at('a', 700)], lines: ['a'] },
  ];
  for (const c of cases) assert.deepEqual(itemsToLines(c.items), c.lines, c.name);
});
