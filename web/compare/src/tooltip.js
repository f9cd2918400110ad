// Tooltips drawn by the page inside its window. The engines' own tooltips for title attributes
// are windows of their own that may stand past the window's edge or off the screen; these stay
// within the page. Every element with a title gets one, those added later too.
const DELAY_MS = 500;
const GAP = 6;

// Where a tip of `size` goes for an element at `anchor` (both { left, top, width, height } in
// page pixels): below it, or above when there is no room below, moved sideways to stay inside.
export function tipPosition(anchor, size, viewport) {
  let top = anchor.top + anchor.height + GAP;
  if (top + size.height > viewport.height - GAP) top = anchor.top - size.height - GAP;
  top = Math.max(GAP, Math.min(top, viewport.height - size.height - GAP));
  let left = anchor.left + anchor.width / 2 - size.width / 2;
  left = Math.max(GAP, Math.min(left, viewport.width - size.width - GAP));
  return { left: Math.round(left), top: Math.round(top) };
}

export function pageTooltips(doc) {
  const tip = doc.createElement('div');
  tip.className = 'tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  doc.body.append(tip);
  let timer = 0;
  let anchor = null;

  const hide = () => {
    clearTimeout(timer);
    tip.hidden = true;
    anchor = null;
  };
  const show = () => {
    if (!anchor?.isConnected) return;
    tip.textContent = anchor.dataset.tip;
    tip.hidden = false;
    const view = doc.documentElement;
    const place = tipPosition(anchor.getBoundingClientRect(), tip.getBoundingClientRect(),
      { width: view.clientWidth, height: view.clientHeight });
    tip.style.left = `${place.left}px`;
    tip.style.top = `${place.top}px`;
  };
  doc.addEventListener('mouseover', (event) => {
    const target = event.target.closest?.('[title], [data-tip]');
    if (!target || target === anchor) return;
    // The title moves to data-tip, so that the engine shows no tooltip of its own.
    if (target.hasAttribute('title')) {
      if (target.title) target.dataset.tip = target.title;
      target.removeAttribute('title');
    }
    hide();
    if (!target.dataset.tip) return;
    anchor = target;
    timer = setTimeout(show, DELAY_MS);
  });
  doc.addEventListener('mouseout', (event) => {
    if (anchor && !anchor.contains(event.relatedTarget)) hide();
  });
  for (const type of ['mousedown', 'keydown', 'wheel']) doc.addEventListener(type, hide, true);
  doc.addEventListener('scroll', hide, true);
}
