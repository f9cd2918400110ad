// Builds the comparison page into one self-contained HTML file: the page's modules in one
// script; pdf.js, its worker and the Japanese character maps packed into the page and
// started only when a PDF is opened; the Word and Excel readers likewise, for such files.
// Usage: node build.mjs [output.html]
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
if (!existsSync(join(here, 'node_modules', 'esbuild'))) {
  console.error(`${join(here, 'node_modules')} is missing: run scripts/setup (npm ci in web/compare).`);
  process.exit(1);
}
const { build } = await import('esbuild');
const output = process.argv[2] ?? join(here, 'dist', 'kasa_nemi_v22.html');
const pdfjs = join(here, 'node_modules', 'pdfjs-dist');

// The character maps that Japanese PDFs name; the rest serve Chinese and Korean.
const JAPANESE_CMAPS = /^(Adobe-Japan1-.*|UniJIS.*|90ms.*|90msp.*|90pv.*|83pv.*|78-.*|Add-.*|Ext-.*|EUC-[HV]|[HV]|NWP-.*|Hankaku|Hiragana|Katakana|Roman|WP-Symbol)\.bcmap$/;

async function bundle(entry, options = {}) {
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    minify: true,
    write: false,
    target: 'es2022',
    legalComments: 'inline',
    logLevel: 'warning',
    // pdf.js reads import.meta only on Node.js.
    logOverride: { 'empty-import-meta': 'silent' },
    ...options,
  });
  return result.outputFiles[0].text;
}

// Text inside <script> ends at "</script" and changes meaning after "<!--".
function inlineable(name, text) {
  if (/<\/script|<!--/i.test(text)) throw new Error(`${name} cannot be inlined: it contains </script or <!--`);
  return text;
}

// A large <script> costs WebKit's parser time that grows faster than its size (seconds for
// pdf.js at start-up), while <template> content of the same size parses in a fraction of it.
// Gzip and Base64 keep the packed text small and free of anything the parser would read as markup.
const packed = (id, text) => `<template id="${id}">${gzipSync(text, { level: 9 }).toString('base64')}</template>`;

function japaneseCMaps() {
  const folder = join(pdfjs, 'cmaps');
  const maps = {};
  for (const name of readdirSync(folder).filter((n) => JAPANESE_CMAPS.test(n)).sort()) {
    maps[name] = readFileSync(join(folder, name)).toString('base64');
  }
  return JSON.stringify(maps);
}

// The minified code keeps a line naming each library inside it and its licence.
const versionOf = (name) => JSON.parse(readFileSync(join(here, 'node_modules', name, 'package.json'), 'utf8')).version;
const notice = (text) => ({ banner: { js: `/* ${text} */` } });
const PDFJS_NOTICE = `pdf.js (pdfjs-dist ${versionOf('pdfjs-dist')}), Mozilla Foundation, Apache License 2.0`;

const app = await bundle(join(here, 'src', 'main.js'), notice(`カサネミ comparison page; includes jsdiff (diff ${versionOf('diff')}), BSD 3-Clause License`));
const pdfMain = await bundle(join(pdfjs, 'legacy', 'build', 'pdf.mjs'), { globalName: 'kasanemiPdfjs', ...notice(PDFJS_NOTICE) });
const pdfWorker = await bundle(join(pdfjs, 'legacy', 'build', 'pdf.worker.mjs'), notice(PDFJS_NOTICE));
// The Word and Excel readers come with several small libraries: the notice names each one the
// bundle holds, with its version and licence, as their package files give them.
async function bundleNamingPackages(entry, title, options) {
  const result = await build({
    entryPoints: [entry], bundle: true, format: 'iife', minify: true, write: false, target: 'es2022',
    legalComments: 'inline', logLevel: 'warning', metafile: true, ...options,
  });
  const names = new Set();
  for (const input of Object.keys(result.metafile.inputs)) {
    const found = input.match(/node_modules\/((?:@[^/]+\/)?[^/]+)\//);
    if (found) names.add(found[1]);
  }
  const packages = [...names].sort().map((name) => {
    const info = JSON.parse(readFileSync(join(here, 'node_modules', name, 'package.json'), 'utf8'));
    return `${name} ${info.version} (${info.license})`;
  });
  return `/* ${title}: ${packages.join(', ')} */\n${result.outputFiles[0].text}`;
}

const office = await bundleNamingPackages(join(here, 'src', 'office_read.js'), 'Word and Excel readers, from npm', { globalName: 'kasanemiOffice' });
const css = readFileSync(join(here, 'src', 'style.css'), 'utf8');

const blocks = {
  '<!-- kasanemi:style -->': `<style>\n${css}</style>`,
  '<!-- kasanemi:app -->': `<script>${inlineable('app', app)}</script>`,
  '<!-- kasanemi:pdf -->': [
    packed('pdfjs-main', pdfMain),
    packed('pdfjs-worker', pdfWorker),
    packed('pdfjs-cmaps', japaneseCMaps()),
  ].join('\n'),
  '<!-- kasanemi:office -->': packed('office-reader', office),
};
let page = readFileSync(join(here, 'src', 'page.html'), 'utf8');
for (const [marker, block] of Object.entries(blocks)) {
  if (!page.includes(marker)) throw new Error(`page.html lacks ${marker}`);
  page = page.replace(marker, () => block);
}
mkdirSync(dirname(output), { recursive: true });
writeFileSync(output, page);
console.log(`${output}: ${(Buffer.byteLength(page) / 1024).toFixed(0)} KB`);
