// The comparison itself, apart from the screen: loads each side, compares when both are
// there, and reports the timings. The screen comes in through draw().
import { compareLines } from './diff_engine.js';
import { Timings } from './measure.js';
import { readDocument } from './read_document.js';

const SIDES = ['left', 'right'];

export class Session {
  // deps: bridge, events (OCR progress), pdf(), draw(result) resolving once painted,
  // beforeCompare() letting the screen show that work is under way, now(), onStatus(side, text,
  // { ocrId } while OCR runs for that side),
  // onLoaded(side, doc).
  constructor(deps) {
    this.deps = deps;
    this.now = deps.now ?? (() => performance.now());
    this.timings = new Timings(deps.bridge, this.now);
    this.docs = { left: null, right: null };
    this.options = { ignoreSpace: false, ignoreCase: false, ignoreWidth: false, ignoreKana: false, ignoreBlankLines: false };
    this.result = null;
    this.reading = { left: 0, right: 0 }; // a newer read of a side makes an older one void
    this.inFlight = 0;
    this.firstRead = null; // start of the reads that lead to the next comparison
    this.readsStarted = 0; // a comparison that a newer read overtook is not recorded
  }

  // file: { name, size, arrayBuffer() }. Resolves with the comparison when it ran, else null.
  async load(side, file) {
    const ticket = ++this.reading[side];
    this.readsStarted++;
    const started = this.now();
    // Files read together (a drop of two) count from the first start; a later read starts anew.
    if (this.inFlight === 0) this.firstRead = started;
    this.inFlight++;
    let doc;
    try {
      this.timings.readStart(side, file.size);
      const bytes = new Uint8Array(await file.arrayBuffer());
      doc = await readDocument(
        { name: file.name, bytes },
        { ...this.deps, ocrId: side, onStatus: (text, extra) => this.deps.onStatus?.(side, text, extra) },
      );
    } catch (error) {
      if (this.inFlight === 1) this.firstRead = null;
      // A newer read of this side replaced this one (its OCR was cancelled for it): nothing to tell.
      if (ticket !== this.reading[side]) return null;
      throw error;
    } finally {
      this.inFlight--;
    }
    // A newer read of this side came meanwhile: keep its document, but compare if it waited for this one.
    if (ticket !== this.reading[side]) return this.ready() ? this.compare() : null;
    const ms = this.now() - started;
    this.docs[side] = { ...doc, size: file.size, ms };
    this.timings.readDone({ side, name: file.name, ms, size: file.size });
    this.deps.onLoaded?.(side, this.docs[side]);
    return this.ready() ? this.compare() : null;
  }

  ready() {
    return this.inFlight === 0 && SIDES.every((side) => this.docs[side]);
  }

  // A file opened while this runs starts its own reads and its own comparison: the start of
  // these reads is taken now, and this comparison is recorded only if no read began meanwhile.
  async compare() {
    const { left, right } = this.docs;
    const readsAt = this.readsStarted;
    const from = this.firstRead;
    this.firstRead = null;
    await this.deps.beforeCompare?.();
    const diffStart = this.now();
    const rows = compareLines(left.lines, right.lines, this.options);
    const diffMs = this.now() - diffStart;
    const result = { left, right, rows, options: { ...this.options }, diffMs, drawMs: 0 };
    this.result = result;
    const drawStart = this.now();
    await this.deps.draw(result);
    result.drawMs = this.now() - drawStart;
    const totalMs = this.now() - (from ?? diffStart);
    if (this.readsStarted === readsAt) {
      this.timings.compared({ left, right, counts: rows.counts, diffMs, drawMs: result.drawMs, totalMs });
    }
    return result;
  }

  async setOptions(options) {
    this.options = { ...this.options, ...options };
    return this.ready() ? this.compare() : null;
  }

  async swap() {
    this.docs = { left: this.docs.right, right: this.docs.left };
    return this.ready() ? this.compare() : null;
  }
}
