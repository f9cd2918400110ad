import assert from 'node:assert/strict';
import { test } from 'node:test';
import { gzipSync } from 'node:zlib';
import { officeEngine } from '../src/office_engine.js';
import { unpack } from '../src/packed_part.js';

// A page holding packed parts as build.mjs writes them; its scripts run as the page's would.
function pageWith(parts) {
  const ran = [];
  return {
    ran,
    parts,
    getElementById: (id) => (id in parts ? { content: { textContent: gzipSync(parts[id]).toString('base64') } } : null),
    createElement: () => ({ textContent: '', remove() {} }),
    head: {
      append(script) {
        ran.push(script.textContent);
        (0, eval)(script.textContent);
      },
    },
  };
}

test('a packed part unpacks to its text; a part the page lacks is named', async () => {
  const text = `${'日本語の文字とASCII '.repeat(5000)}終わり`;
  assert.equal(await unpack(pageWith({ big: text }), 'big'), text);
  await assert.rejects(unpack(pageWith({}), 'pdfjs-main'), { message: 'pdfjs-main がこのページにありません' });
});

test('the Word and Excel readers start once, and a start that failed is tried again on the next file', async () => {
  const empty = pageWith({});
  await assert.rejects(officeEngine(empty), /office-reader がこのページにありません/u);
  const page = pageWith({ 'office-reader': 'globalThis.kasanemiOffice = { docxToLines: () => ["一行"] };' });
  const [first, second] = await Promise.all([officeEngine(page), officeEngine(page)]);
  assert.equal(first, second);
  assert.deepEqual(first.docxToLines(), ['一行']);
  assert.equal(page.ran.length, 1);
  delete globalThis.kasanemiOffice;
});
