// Text in the page cannot be selected: the shells' style sheet (no_select.css, put in by the
// shell), added before the page's own content is shown.
(() => {
  const add = () => {
    const style = document.createElement('style');
    style.textContent = __KASANEMI_STYLE__;
    (document.head || document.documentElement).appendChild(style);
  };
  if (document.documentElement) add();
  else document.addEventListener('DOMContentLoaded', add, { once: true });
})();
