// The "?" screen: tabs for the user's guide (first), the about text, the FAQ and the feedback form. Tabs whose bridge
// methods are missing stay hidden.
export function helpScreen({ overlay, closeButton, tabs }) {
  const buttons = Array.from(overlay.querySelectorAll('[data-tab]'));
  const panels = Array.from(overlay.querySelectorAll('[data-panel]'));
  for (const button of buttons) button.hidden = !tabs[button.dataset.tab]?.available;

  const select = (name) => {
    for (const button of buttons) button.classList.toggle('active', button.dataset.tab === name);
    for (const panel of panels) panel.hidden = panel.dataset.panel !== name;
    tabs[name]?.activate();
  };
  for (const button of buttons) button.addEventListener('click', () => select(button.dataset.tab));

  const close = () => {
    overlay.hidden = true;
  };
  closeButton.addEventListener('click', close);
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  overlay.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') close();
  });

  return {
    open(name = 'guide') {
      overlay.hidden = false;
      select(name);
      closeButton.focus();
    },
    close,
    get isOpen() {
      return !overlay.hidden;
    },
  };
}
