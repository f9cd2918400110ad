// The bar above the list: the search and the category, a new entry, copying, export and import;
// and the damaged box's two buttons, which put the backup back or export it.

const TYPING_PAUSE_MS = 200;

// screen: { win, $, state, say, call, bridge, list, editor, showDamage }.
export function toolbar(screen) {
  const { $, state, say, call, bridge, list } = screen;
  const q = list.search;
  const cat = list.categories;

  q.addEventListener('input', () => {
    clearTimeout(state.searchTimer);
    state.searchTimer = setTimeout(list.reload, TYPING_PAUSE_MS);
  });
  cat.addEventListener('change', list.reload);
  $('.faq-new').addEventListener('click', () => screen.editor.open(null));
  $('.faq-copy').addEventListener('click', async () => {
    const r = await call('faq_text', q.value, cat.value);
    if (!r) return;
    if (!r.ok) {
      say(r.message || 'コピーできませんでした', true);
      return;
    }
    let copied = false;
    try {
      await screen.win.navigator.clipboard.writeText(r.text);
      copied = true;
    } catch (e) {
      if (bridge.has('copy_text')) {
        const c = await call('copy_text', r.text);
        copied = !!(c && c.ok);
      }
    }
    say(copied ? 'コピーしました' : 'コピーできませんでした', !copied);
  });
  $('.faq-export').addEventListener('click', async () => {
    const r = await call('faq_export', q.value, cat.value);
    if (r && !r.canceled) say(r.message, !r.ok);
  });
  $('.faq-import').addEventListener('click', async () => {
    const r = await call('faq_import', null, $('.faq-overwrite-box').checked);
    if (!r || r.canceled) return;
    say(r.message, !r.ok);
    if (r.ok) await list.reload();
  });

  $('.faq-restore').addEventListener('click', async () => {
    if (!state.backup) return;
    const r = await call('faq_restore', state.backup);
    if (!r) return;
    say(r.message, !r.ok);
    if (r.ok) {
      screen.showDamage(null);
      await list.reload();
    }
  });
  $('.faq-export-backup').addEventListener('click', async () => {
    if (!state.backup) return;
    const r = await call('faq_export', '', '', null, state.backup);
    if (r && !r.canceled) say(r.message, !r.ok);
  });
}
