// Differences inside one changed line. Latin words and numbers are units of their own; every
// other character is one unit, so Japanese, written without spaces, differs character by
// character. The common start and end are set aside first, so that a long line with a small
// change costs little and only the change is marked; what remains is bounded in size and in
// edits, and past either bound only that remaining middle is marked whole.
import { diffArrays } from 'diff';
import { normalizer } from './diff_engine.js';

// jsdiff's steps grow with (units × edits): the edits allowed shrink as the lines grow.
const STEP_BUDGET = 300_000;
const MAX_EDITS = 300;
const MIN_EDITS = 8;

function tokenize(line) {
  return line.match(/[A-Za-z0-9_]+|[\s\S]/gu) ?? [];
}

function append(parts, text, changed) {
  if (text === '') return;
  const last = parts[parts.length - 1];
  if (last && last.changed === changed) last.text += text;
  else parts.push({ text, changed });
}

function middleParts(ta, tb, same) {
  const size = ta.length + tb.length;
  const edits = Math.min(MAX_EDITS, Math.floor(STEP_BUDGET / size));
  if (ta.length === 0 || tb.length === 0 || edits < MIN_EDITS) return null;
  return diffArrays(ta, tb, { maxEditLength: edits, comparator: same });
}

// { left, right }: each a list of { text, changed } that joins back into the line. options are
// the comparison's, so that what the comparison ignores is not marked either.
export function inlineDiff(a, b, options = {}) {
  const normalize = normalizer(options);
  const same = (x, y) => x === y || normalize(x) === normalize(y);
  const ta = tokenize(a ?? '');
  const tb = tokenize(b ?? '');
  let head = 0;
  while (head < ta.length && head < tb.length && same(ta[head], tb[head])) head++;
  let tail = 0;
  while (tail < ta.length - head && tail < tb.length - head && same(ta[ta.length - 1 - tail], tb[tb.length - 1 - tail])) tail++;
  const left = [];
  const right = [];
  append(left, ta.slice(0, head).join(''), false);
  append(right, tb.slice(0, head).join(''), false);
  const ma = ta.slice(head, ta.length - tail);
  const mb = tb.slice(head, tb.length - tail);
  const parts = middleParts(ma, mb, same);
  if (parts) {
    // Each side keeps its own text where the two count as equal.
    let i = 0;
    let j = 0;
    for (const part of parts) {
      if (!part.added) append(left, ma.slice(i, (i += part.count)).join(''), Boolean(part.removed));
      if (!part.removed) append(right, mb.slice(j, (j += part.count)).join(''), Boolean(part.added));
    }
  } else {
    append(left, ma.join(''), true);
    append(right, mb.join(''), true);
  }
  append(left, ta.slice(ta.length - tail).join(''), false);
  append(right, tb.slice(tb.length - tail).join(''), false);
  return { left, right };
}
