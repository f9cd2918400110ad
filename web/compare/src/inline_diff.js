// Differences inside one changed line, by words: Intl.Segmenter splits Japanese into words
// where spaces cannot; without it, characters are the units.
import { diffArrays } from 'diff';

const segmenter = typeof Intl !== 'undefined' && Intl.Segmenter ? new Intl.Segmenter('ja', { granularity: 'word' }) : null;

export function tokenize(line) {
  return segmenter ? Array.from(segmenter.segment(line), (part) => part.segment) : Array.from(line);
}

// Very long or very different lines are marked whole: a word-level result would cost much
// and show little.
const MAX_TOKENS = 3000;
const MAX_EDITS = 300;

function append(parts, text, changed) {
  if (text === '') return;
  const last = parts[parts.length - 1];
  if (last && last.changed === changed) last.text += text;
  else parts.push({ text, changed });
}

// { left, right }: each a list of { text, changed } that joins back into the line.
export function inlineDiff(a, b) {
  const whole = { left: a ? [{ text: a, changed: true }] : [], right: b ? [{ text: b, changed: true }] : [] };
  const ta = tokenize(a);
  const tb = tokenize(b);
  if (ta.length + tb.length > MAX_TOKENS) return whole;
  const parts = diffArrays(ta, tb, { maxEditLength: MAX_EDITS });
  if (!parts) return whole;
  const left = [];
  const right = [];
  for (const part of parts) {
    const text = part.value.join('');
    if (!part.added) append(left, text, part.removed);
    if (!part.removed) append(right, text, part.added);
  }
  return { left, right };
}
