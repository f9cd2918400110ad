// The list of entries: each question opens to its answer and the tools to edit, move and
// delete it; the search and the category decide what is listed.

// screen: { win, doc, root, $, state, say, call, showDamage, render, editor }.
export function entryList(screen) {
  const { doc, root, $, state, say } = screen;
  const { Option } = screen.win;
  const list = $('.faq-list');
  const q = $('.faq-q');
  const cat = $('.faq-cat');

  const fillCategories = (categories) => {
    const keep = cat.value;
    cat.replaceChildren(new Option('すべての分類', ''));
    for (const c of categories) cat.appendChild(new Option(c, c));
    cat.value = categories.includes(keep) ? keep : '';
    const datalist = root.querySelector('#faq-cat-list');
    datalist.replaceChildren(...categories.map((c) => new Option(c, c)));
  };

  const button = (label, cls, handler, disabled = false) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.textContent = label;
    if (cls) b.className = cls;
    b.disabled = disabled;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      handler();
    });
    return b;
  };

  const itemElement = (item, index, count) => {
    const li = doc.createElement('li');
    li.className = 'faq-item';
    li.dataset.id = item.id;
    const head = doc.createElement('div');
    head.className = 'faq-head';
    const num = doc.createElement('span');
    num.className = 'faq-num';
    num.textContent = `${index + 1}.`;
    const question = doc.createElement('span');
    question.className = 'faq-question';
    question.textContent = item.question;
    head.append(num, question);
    if (item.category) {
      const tag = doc.createElement('span');
      tag.className = 'faq-tag';
      tag.textContent = item.category;
      head.append(tag);
    }
    const body = doc.createElement('div');
    body.className = 'faq-body';
    const answer = doc.createElement('div');
    answer.className = 'faq-answer';
    const tools = doc.createElement('div');
    tools.className = 'faq-tools';
    body.append(answer, tools);
    li.append(head, body);

    const fill = () => {
      if (item.answer) screen.render(answer, item.answer);
      else {
        answer.innerHTML = '<p class="faq-unanswered">（回答はまだありません）</p>';
      }
      tools.replaceChildren(
        button('編集', 'faq-edit', () => screen.editor.open(item)),
        button('↑ 上へ', 'faq-up', () => move(item.id, -1, index), index === 0),
        button('↓ 下へ', 'faq-down', () => move(item.id, 1, index), index === count - 1),
      );
      if (state.confirming === item.id) {
        const ask = doc.createElement('span');
        ask.className = 'faq-confirm';
        ask.textContent = 'この質問を削除しますか？';
        tools.append(ask, button('削除する', 'danger faq-delete-yes', () => remove(item.id)),
          button('やめる', 'faq-delete-no', () => { state.confirming = null; fill(); }));
      } else {
        tools.append(button('削除', 'faq-delete', () => { state.confirming = item.id; fill(); }));
      }
      const meta = doc.createElement('span');
      meta.className = 'faq-meta';
      meta.textContent = `更新 ${String(item.updated_at || '').replace('T', ' ')}`;
      tools.append(meta);
    };
    const setOpen = (open) => {
      li.classList.toggle('open', open);
      if (open) {
        state.open.add(item.id);
        if (!li.dataset.filled) {
          li.dataset.filled = '1';
          fill();
        }
      } else {
        state.open.delete(item.id);
      }
    };
    head.addEventListener('click', () => setOpen(!li.classList.contains('open')));
    if (state.open.has(item.id)) setOpen(true);
    return li;
  };

  const showList = () => {
    const fragment = doc.createDocumentFragment();
    state.items.forEach((item, i) => fragment.appendChild(itemElement(item, i, state.items.length)));
    list.replaceChildren(fragment);
    $('.faq-empty').hidden = state.items.length > 0;
  };

  const reload = async () => {
    const r = await screen.call('faq_list', q.value, cat.value);
    if (!r) return;
    if (r.ok === false) {
      say(r.message, true);
      return;
    }
    screen.showDamage(null);
    const notice = $('.faq-notice');
    notice.hidden = !r.notice;
    notice.textContent = r.notice || '';
    state.items = r.items;
    fillCategories(r.categories || []);
    $('.faq-count').textContent = `${r.hit}件 / 全${r.total}件`;
    // A narrow search opens what it found.
    if (q.value.trim() && r.hit <= 10) for (const item of r.items) state.open.add(item.id);
    showList();
  };

  // The move says where the entry goes among those on the screen, so that a reorder made by
  // someone else meanwhile cannot send it elsewhere.
  const move = async (id, delta, index) => {
    const r = await screen.call('faq_move', id, delta, movePlace(state.items, delta, index));
    if (!r) return;
    if (!r.ok) say(r.message || 'この質問は移せませんでした。一覧を新しくしました', true);
    await reload();
  };

  const remove = async (id) => {
    state.confirming = null;
    const r = await screen.call('faq_delete', [id]);
    if (!r) return;
    say(r.message, !r.ok);
    state.open.delete(id);
    await reload();
  };

  return { reload, query: () => q.value, category: () => cat.value, search: q, categories: cat };
}

// Where the entry shown at index goes when moved up (delta < 0) or down: after the entry that
// will stand before it, or 'first'.
export function movePlace(shown, delta, index) {
  if (delta < 0) return index >= 2 ? { after: shown[index - 2].id } : 'first';
  return { after: shown[index + 1].id };
}
