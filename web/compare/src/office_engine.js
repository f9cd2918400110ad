// The Word and Excel readers travel inside the page, packed, and are started on the first such
// file, so that pages without them never pay for compiling them.
import { runScript, unpack } from './packed_part.js';

let engine = null;

async function load(doc) {
  runScript(doc, await unpack(doc, 'office-reader'));
  return globalThis.kasanemiOffice;
}

// { docxToLines(bytes), xlsxToLines(bytes) }
export function officeEngine(doc = document) {
  engine ??= load(doc).catch((error) => {
    engine = null;
    throw error;
  });
  return engine;
}
