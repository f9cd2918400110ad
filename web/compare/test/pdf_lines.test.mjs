import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fixtureBytes, nodePdf, pdfjs } from '../testkit/kit.mjs';
import { itemsToLines, PdfReadError, pdfToLines } from '../src/pdf_lines.js';

test('text PDFs give one "P{page}\\t{line}" entry per visual line', async () => {
  const { options } = await nodePdf();
  const cases = [
    {
      file: 'text_left.pdf',
      lines: ['P1\tKasanemi comparison', 'P1\tThe first line stays', 'P1\tThe second line changes', 'P2\tPage two stays', 'P2\tThis line goes away'],
      pages: 2,
    },
    // Fonts that are not embedded read through the character maps the page carries.
    { file: 'japanese.pdf', lines: ['P1\t日本語の行です', 'P1\t二行目'], pages: 1 },
    { file: 'no_text.pdf', lines: [], pages: 1 },
  ];
  for (const c of cases) {
    const seen = [];
    const read = await pdfToLines(fixtureBytes(c.file), pdfjs, { options, onPage: (done, total) => seen.push(`${done}/${total}`) });
    assert.deepEqual(read, { lines: c.lines, pages: c.pages }, c.file);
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

test('itemsToLines breaks at hasEOL, skips marked content and drops blank lines', () => {
  const cases = [
    { items: [{ str: 'a', hasEOL: false }, { str: 'b', hasEOL: true }, { str: 'c', hasEOL: false }], lines: ['ab', 'c'] },
    { items: [{ type: 'beginMarkedContent' }, { str: '  x ', hasEOL: true }, { type: 'endMarkedContent' }], lines: ['x'] },
    { items: [{ str: ' ', hasEOL: true }, { str: '', hasEOL: true }, { str: 'y', hasEOL: false }], lines: ['y'] },
    { items: [], lines: [] },
  ];
  for (const c of cases) assert.deepEqual(itemsToLines(c.items), c.lines, JSON.stringify(c.items));
});
