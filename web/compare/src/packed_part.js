// Libraries that only some files need travel inside the page packed: gzip-compressed and
// Base64-encoded in a <template>, which the parser reads fast and never runs. They are
// unpacked and run on first use.
import { base64ToBytes } from './base64.js';

export function runScript(doc, code) {
  const script = doc.createElement('script');
  script.textContent = code;
  doc.head.append(script);
  script.remove();
}


export async function unpack(doc, id) {
  const template = doc.getElementById(id);
  if (!template) throw new Error(`${id} がこのページにありません`);
  const gzipped = new Blob([base64ToBytes(template.content.textContent)]);
  return new Response(gzipped.stream().pipeThrough(new DecompressionStream('gzip'))).text();
}
