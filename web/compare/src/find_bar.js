// The find bar: a search over all rows of the comparison, the hits counted, the view taken from
// one hit to the next.
import { findHits, hitCountText, hitFrom, nextHit } from './find_text.js';

const TYPING_PAUSE_MS = 150;

export function findBar({ bar, input, count, previous, next, close }, view, currentResult) {
  let hits = findHits(null, '');
  let current = -1;
  let query = '';
  let timer = 0;

  const show = () => {
    count.textContent = hitCountText(hits, current, query);
  };
  const go = (k) => {
    current = k;
    if (k >= 0) view.select(hits.rows[k], true);
    show();
  };
  const search = () => {
    query = input.value;
    hits = findHits(currentResult(), query);
    view.setFind(query);
    const from = view.selected >= 0 ? view.selected : view.rowAtTop();
    go(query ? hitFrom(hits, from) : -1);
  };
  const step = (forward) => {
    if (bar.hidden) {
      open();
      return;
    }
    if (input.value !== query) search();
    else go(nextHit(hits, current, forward));
  };
  function open() {
    bar.hidden = false;
    input.focus();
    input.select();
  }
  const hide = () => {
    bar.hidden = true;
    clearTimeout(timer);
    query = '';
    hits = findHits(null, '');
    current = -1;
    view.setFind('');
    show();
  };

  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(search, TYPING_PAUSE_MS);
  });
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      clearTimeout(timer);
      step(!event.shiftKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      hide();
    }
  });
  previous.addEventListener('click', () => step(false));
  next.addEventListener('click', () => step(true));
  close.addEventListener('click', hide);

  return {
    open,
    step,
    // A new comparison: the same text is looked for in it.
    refresh() {
      if (!bar.hidden && query) search();
    },
  };
}
