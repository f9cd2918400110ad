// The editor of one entry, with a preview of its answer. A refused save keeps the user's text
// in the editor; someone else's newer text is shown beside it, and either can be moved into the
// editor, so nothing is thrown away.

const PREVIEW_PAUSE_MS = 150;

// screen: { $, state, say, call, render, list }.
export function entryEditor(screen) {
  const { $, state, say } = screen;
  const editor = $('.faq-editor');
  const editQ = $('.faq-edit-q');
  const editCat = $('.faq-edit-cat');
  const editA = $('.faq-edit-a');
  const preview = $('.faq-preview');
  const conflict = $('.faq-conflict');

  const showOther = () => {
    const other = state.other;
    $('.faq-other').hidden = !other;
    if (!other) return;
    $('.faq-other-label').textContent = other.mine ? 'あなたが書いた内容' : 'ほかの人が保存した内容';
    $('.faq-other-q').value = other.question || '';
    $('.faq-other-cat').value = other.category || '';
    $('.faq-other-a').value = other.answer || '';
  };
  const showConflict = (r) => {
    conflict.hidden = !r;
    $('.faq-save-new').hidden = !(r && r.deleted);
    state.other = r && r.conflict ? { ...r.theirs, mine: false } : null;
    $('.faq-conflict-message').textContent = r ? r.message : '';
    showOther();
  };

  const open = (item) => {
    state.editing = item ? item.id : 0;
    state.editingRev = item ? item.rev : null;
    $('.faq-editor-title').textContent = item ? '質問を編集' : '質問を追加';
    editQ.value = item ? item.question : '';
    editCat.value = item ? item.category : (screen.list.category() || '');
    editA.value = item ? item.answer : '';
    showConflict(null);
    editor.hidden = false;
    screen.render(preview, editA.value);
    editQ.focus();
    editor.scrollIntoView({ block: 'nearest' });
  };
  const close = () => {
    state.editing = null;
    state.editingRev = null;
    showConflict(null);
    editor.hidden = true;
  };

  $('.faq-other-swap').addEventListener('click', () => {
    const other = state.other;
    const mine = { question: editQ.value, category: editCat.value, answer: editA.value };
    editQ.value = other.question || '';
    editCat.value = other.category || '';
    editA.value = other.answer || '';
    state.other = { ...mine, mine: !other.mine };
    showOther();
    screen.render(preview, editA.value);
  });
  editA.addEventListener('input', () => {
    clearTimeout(state.previewTimer);
    state.previewTimer = setTimeout(() => screen.render(preview, editA.value), PREVIEW_PAUSE_MS);
  });

  const save = async () => {
    const item = { question: editQ.value, answer: editA.value, category: editCat.value };
    if (state.editing) {
      item.id = state.editing;
      if (state.editingRev !== null && state.editingRev !== undefined) item.rev = state.editingRev;
    }
    const r = await screen.call('faq_save', item);
    if (!r) return;
    say(r.message, !r.ok);
    if (!r.ok) {
      if (r.conflict) {
        // Saving again now means "over what I have just seen".
        state.editingRev = r.theirs.rev;
        showConflict(r);
        await screen.list.reload();
      } else if (r.deleted) {
        showConflict(r);
        await screen.list.reload();
      }
      return;
    }
    state.open.add(Number(r.id));
    close();
    await screen.list.reload();
  };
  $('.faq-cancel').addEventListener('click', close);
  $('.faq-save').addEventListener('click', save);
  $('.faq-save-new').addEventListener('click', () => {
    state.editing = 0;
    state.editingRev = null;
    $('.faq-editor-title').textContent = '質問を追加';
    save();
  });

  return { open };
}
