// pdf.js travels inside the page, packed, and is started on the first PDF, so that pages
// without PDFs never pay for compiling it.
import { base64ToBytes } from './base64.js';
import { runScript, unpack } from './packed_part.js';
import { pdfOptions } from './pdf_options.js';

let engine = null;

// The worker answers "ready" once it runs; a page that may not start workers gets none.
function startWorker(code) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    } catch (error) {
      reject(error);
      return;
    }
    const timer = setTimeout(() => fail(new Error('worker did not start')), 10000);
    const fail = (error) => {
      clearTimeout(timer);
      worker.terminate();
      reject(error);
    };
    worker.addEventListener('error', fail, { once: true });
    worker.addEventListener('message', () => {
      clearTimeout(timer);
      worker.removeEventListener('error', fail);
      resolve(worker);
    }, { once: true });
  });
}

async function load(doc) {
  runScript(doc, await unpack(doc, 'pdfjs-main'));
  const pdfjs = globalThis.kasanemiPdfjs;
  const workerCode = await unpack(doc, 'pdfjs-worker');
  try {
    pdfjs.GlobalWorkerOptions.workerPort = await startWorker(workerCode);
  } catch {
    // pdf.js then reads on this thread, through the handler this code puts on globalThis.
    runScript(doc, workerCode);
  }
  const cmaps = JSON.parse(await unpack(doc, 'pdfjs-cmaps'));
  const lookup = (name) => (cmaps[name] ? base64ToBytes(cmaps[name]) : null);
  return { pdfjs, options: pdfOptions(lookup) };
}

export function pdfEngine(doc = document) {
  engine ??= load(doc).catch((error) => {
    engine = null;
    throw error;
  });
  return engine;
}
