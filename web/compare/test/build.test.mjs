import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';

import { docxBytes, xlsxBytes } from '../testkit/office_files.mjs';

const here = dirname(fileURLToPath(import.meta.url));

test('the build writes one self-contained page with pdf.js, its worker, the character maps and the Word and Excel readers inside', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'kasanemi-page-'));
  try {
    const output = join(folder, 'kasa_nemi_v22.html');
    execFileSync(process.execPath, [join(here, '..', 'build.mjs'), output], { stdio: 'pipe' });
    const page = readFileSync(output, 'utf8');
    // Each packed part is gzip in Base64, so the parser meets no markup inside it.
    const block = (id) => {
      const found = page.match(new RegExp(`<template id="${id}">([A-Za-z0-9+/=]*)</template>`));
      assert.ok(found, id);
      return gunzipSync(Buffer.from(found[1], 'base64')).toString('utf8');
    };
    // Nothing is fetched from elsewhere: the markup outside the inlined code names no source files.
    const markup = page.replace(/<(script|style|template)\b[^>]*>[\s\S]*?<\/\1>/g, '');
    assert.equal(/<(script|link|img|iframe)\b[^>]*\b(src|href)=/i.test(markup), false, 'external reference');
    assert.equal(page.includes('<!-- kasanemi:'), false, 'marker left over');
    assert.equal((page.match(/<script>/g) ?? []).length, 1, 'one page script');

    const cmaps = JSON.parse(block('pdfjs-cmaps'));
    for (const name of ['UniJIS-UCS2-H.bcmap', 'Adobe-Japan1-UCS2.bcmap', '90ms-RKSJ-H.bcmap']) assert.ok(cmaps[name], name);
    assert.equal(Object.keys(cmaps).some((name) => name.startsWith('GB')), false);

    // Run as a classic script, the part defines the library under the name the page looks for;
    // running it needs a browser, which the end-to-end test provides.
    assert.match(block('pdfjs-main'), /^\/\* pdf\.js [^*]*Apache License 2\.0 \*\/\nvar kasanemiPdfjs=/);
    assert.match(block('pdfjs-worker'), /pdfjsWorker/);

    // The Word and Excel readers are packed too, not in the script that runs at start-up, and
    // their part, run as a classic script, reads a document.
    const script = page.match(/<script>([\s\S]*?)<\/script>/)[1];
    assert.equal(/mammoth|exceljs/.test(script), false, 'office readers in the start-up script');
    const officePart = block('office-reader');
    assert.match(officePart, /^\/\* Word and Excel readers, from npm: [^*]*exceljs [\d.]+ \(MIT\)[^*]*mammoth [\d.]+ \(BSD-2-Clause\)[^*]*numfmt [\d.]+ \(MIT\)[^*]*\*\/\nvar kasanemiOffice=/);
    const scope = {};
    new Function('globalThis', `${officePart};globalThis.kasanemiOffice=kasanemiOffice;`)(scope);
    assert.deepEqual(await scope.kasanemiOffice.docxToLines(docxBytes(['一行目', [['a', 'b']]])), ['一行目', 'a\tb']);
    const sheet = await scope.kasanemiOffice.xlsxToLines(xlsxBytes([{ name: 'S', rows: [['x', { value: 0.5, format: '0%' }]] }]));
    assert.deepEqual(sheet.lines, ['【S】', 'x\t50%']);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
