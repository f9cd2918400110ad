// Shared pieces of the page's tests: fixture files, a recording bridge, a stepping clock and
// pdf.js as Node.js runs it.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import * as pdfjs from 'pdfjs-dist/legacy/build/pdf.mjs';
import { pdfOptions } from '../src/pdf_options.js';

const here = dirname(fileURLToPath(import.meta.url));
export const FIXTURES = join(here, '..', '..', '..', 'tests', 'fixtures', 'compare');
const CMAPS = join(here, '..', 'node_modules', 'pdfjs-dist', 'cmaps');

export const fixtureBytes = (name) => new Uint8Array(readFileSync(join(FIXTURES, name)));

// A File as the page receives it from an <input type=file> or a drop.
export const fixtureFile = (name) => new File([fixtureBytes(name)], name);

const cmapLookup = (name) => {
  try {
    return new Uint8Array(readFileSync(join(CMAPS, name)));
  } catch {
    return null;
  }
};

export const nodePdf = async () => ({ pdfjs, options: pdfOptions(cmapLookup) });
// The Word and Excel readers, which the page unpacks on first use, imported as they are.
export const nodeOffice = () => import('../src/office_read.js');
export { pdfjs, cmapLookup };

// A clock that moves on by step milliseconds each time it is read.
export function steppingClock(step, start = 1000) {
  let now = start - step;
  return () => (now += step);
}

// window.Bridge as the launcher publishes it: async methods; every call is recorded.
export function fakeBridge(methods = {}) {
  const calls = [];
  const raw = { log: async () => 'ok', ...methods };
  const Bridge = {};
  for (const [name, run] of Object.entries(raw)) {
    Bridge[name] = async (...args) => {
      calls.push([name, ...args]);
      return run(...args);
    };
  }
  return { window: { Bridge }, calls, logs: () => calls.filter(([name]) => name === 'log').map(([, ...args]) => args) };
}
