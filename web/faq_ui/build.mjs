// Builds the one-file FAQ screen: the page with its style, markdown-it, DOMPurify and the
// screen's modules (bundled into one script by esbuild) inlined. Usage: node build.mjs <output.html>
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node build.mjs <output.html>');
  process.exit(2);
}

const read = (path) => readFileSync(path, 'utf8');
// The packages that web/package.json installs (scripts/setup runs npm there).
const packageFile = (name, file) => {
  const path = join(here, '..', 'node_modules', name, file);
  if (!existsSync(path)) {
    console.error(`${path} is missing: run scripts/setup (npm install in web/)`);
    process.exit(1);
  }
  return path;
};
// The bundler is the comparison page's, which shares its bridge module with this screen.
const esbuildPath = join(here, '..', 'compare', 'node_modules', 'esbuild', 'lib', 'main.js');
if (!existsSync(esbuildPath)) {
  console.error(`${esbuildPath} is missing: run scripts/setup (npm ci in web/compare)`);
  process.exit(1);
}
const { build } = await import(pathToFileURL(esbuildPath).href);
// Inside a <script> element "</script" would end it early, and "<!--" followed by "<script"
// would change how the parser reads the rest.
const script = (code) => {
  if (/<script/i.test(code) && code.includes('<!--')) throw new Error('script text that the HTML parser would misread');
  return `<script>\n${code.replace(/<\/(script)/gi, '<\\/$1')}\n</script>`;
};

// A classic script, since the page that takes the screen in runs fresh copies of its scripts.
const bundled = await build({
  entryPoints: [join(here, 'main.js')],
  absWorkingDir: here, // the path comments in the script are the same from any folder
  bundle: true,
  format: 'iife',
  write: false,
  target: 'es2022',
  logLevel: 'warning',
});

const template = read(join(here, 'faq_ui.html'));
for (const mark of ['@@STYLE@@', '@@SCRIPTS@@']) {
  if (template.split(mark).length !== 2) throw new Error(`faq_ui.html must hold ${mark} exactly once`);
}
const page = template
  .replace('@@STYLE@@', () => read(join(here, 'faq_ui.css')))
  .replace('@@SCRIPTS@@', () => [
    script(read(packageFile('markdown-it', 'dist/markdown-it.min.js'))),
    script(read(packageFile('dompurify', 'dist/purify.min.js'))),
    script(bundled.outputFiles[0].text),
  ].join('\n'));

mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page);
