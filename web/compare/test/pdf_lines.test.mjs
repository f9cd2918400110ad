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

test('a PDF of wrapped Japanese paragraphs reads as the text it was laid out from', async () => {
  const { options } = await nodePdf();
  const read = await pdfToLines(fixtureBytes('wrapped_ja.pdf'), pdfjs, { options });
  const text = new TextDecoder().decode(fixtureBytes('wrapped_ja.txt')).split('\n').slice(0, -1);
  assert.deepEqual(read.lines, text);
  assert.deepEqual(read.pageOf, [1, 1, 1]);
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

test('lines a layout wrapped are joined into their paragraphs, and layout gaps around digits go', () => {
  // A4 width; text from 85 to 510 (both margins 85), 10.5-point type, 18 points a line.
  const line = (str, y, left = 85, right = 508) => ({ str, hasEOL: true, transform: [10.5, 0, 0, 10.5, left, y], width: right - left, height: 10.5 });
  const cases = [
    {
      name: 'a Japanese paragraph over three lines, then a short one',
      items: [line('本契約は、甲が乙に委託する業務の内容及び', 700), line('その対価について定めるものであり、両当事者は', 682), line('誠実にこれを履行する。', 664, 85, 316), line('以上', 646, 85, 106)],
      lines: ['本契約は、甲が乙に委託する業務の内容及びその対価について定めるものであり、両当事者は誠実にこれを履行する。', '以上'],
    },
    {
      name: 'Latin words meet with a space, a hyphen without',
      items: [line('The parties agree that the services are', 700), line('provided as described, and the self-', 682), line('contained annex applies.', 664, 85, 240)],
      lines: ['The parties agree that the services are provided as described, and the self-contained annex applies.'],
    },
    {
      name: 'an indented first line starts a new paragraph even after a full line',
      items: [line('第一項の内容はここまでで右端まで届いている行です。', 700), line('　第二項は字下げして始まる。', 682, 95.5, 300)],
      lines: ['第一項の内容はここまでで右端まで届いている行です。', '第二項は字下げして始まる。'],
    },
    {
      name: 'a blank line between ends the paragraph',
      items: [line('右端まで届いた行', 700), line('これも右端まで届いた行', 682), line('次の段落', 646, 85, 130)],
      lines: ['右端まで届いた行これも右端まで届いた行', '', '次の段落'],
    },
    {
      name: 'short lines stay apart',
      items: [line('1. Budget', 700, 85, 140), line('2. Schedule', 682, 85, 150)],
      lines: ['1. Budget', '2. Schedule'],
    },
    {
      name: 'the gap Word leaves around Latin letters and digits',
      items: [{ str: '第', hasEOL: false, transform: [10.5, 0, 0, 10.5, 85, 700], width: 10.5, height: 10.5 },
        { str: ' ', hasEOL: false, transform: [10.5, 0, 0, 10.5, 95.5, 700], width: 2, height: 10.5 },
        { str: '1', hasEOL: false, transform: [10.5, 0, 0, 10.5, 98, 700], width: 5, height: 10.5 },
        { str: ' ', hasEOL: false, transform: [10.5, 0, 0, 10.5, 103, 700], width: 2, height: 10.5 },
        { str: '条　目的 version 2 の A 案', hasEOL: true, transform: [10.5, 0, 0, 10.5, 105, 700], width: 120, height: 10.5 }],
      // Between Latin words the space stays.
      lines: ['第1条　目的version 2のA案'],
    },
  ];
  for (const c of cases) assert.deepEqual(itemsToLines(c.items, 595), c.lines, c.name);
  // Without the page's width nothing is joined.
  assert.equal(itemsToLines(cases[0].items).length, 4);
});
