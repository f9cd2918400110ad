// Text in the page cannot be selected: a style sheet of the user's level, added before the
// page's own content is shown.
(() => {
  const add = () => {
    const style = document.createElement('style');
    style.textContent = '* { -webkit-user-select: none; user-select: none; }';
    (document.head || document.documentElement).appendChild(style);
  };
  if (document.documentElement) add();
  else document.addEventListener('DOMContentLoaded', add, { once: true });
})();
