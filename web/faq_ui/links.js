// Every link in an answer leaves the window: following it here would replace the page. The
// host decides where it may lead; a file, folder or another computer's path is shown in full
// and followed only when the reader says yes.

// screen: { root, $, state, say, call }.
export function answerLinks(screen) {
  const { root, $, state, say, call } = screen;
  const askBox = $('.faq-ask');
  const showAsk = (href, r) => {
    state.asking = r ? href : null;
    askBox.hidden = !r;
    $('.faq-ask-text').textContent = r ? r.message : '';
    if (r) $('.faq-ask-no').focus();
  };
  const follow = async (href, confirmed) => {
    const r = await call('faq_open', href, confirmed);
    if (!r) return;
    if (r.ask && !confirmed) {
      showAsk(href, r);
      return;
    }
    showAsk(null);
    if (!r.ok) say(r.message, true);
  };
  $('.faq-ask-yes').addEventListener('click', () => { if (state.asking) follow(state.asking, true); });
  $('.faq-ask-no').addEventListener('click', () => showAsk(null));
  root.addEventListener('click', (e) => {
    const a = e.target.closest && e.target.closest('a[href]');
    if (!a || !root.contains(a) || !a.closest('.faq-answer')) return;
    e.preventDefault();
    const href = a.getAttribute('href');
    if (!href || href.startsWith('#')) return;
    follow(href, false);
  });
}
