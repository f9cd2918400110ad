// The FAQ screen: lists, searches, edits, reorders, copies, imports and exports the FAQ through
// the page bridge. Answers are Markdown rendered by markdown-it and cleaned by DOMPurify, so
// that no answer can run script; images come through faq_image, links leave through faq_open.
(() => {
  'use strict';
  const root = document.getElementById('faq-app');
  if (!root || root.dataset.faqReady) return;
  root.dataset.faqReady = '1';

  const $ = (selector) => root.querySelector(selector);
  const bridge = window.Bridge;
  const state = {
    items: [],
    open: new Set(),
    editing: null, // id of the entry in the editor, 0 for a new one, null when closed
    editingRev: null, // the revision the entry was read at; a save names it
    other: null, // the text the editor does not hold during a conflict: { mine, question, category, answer }
    confirming: null,
    backup: null, // the newest good backup while the database is damaged
    asking: null, // the link waiting for the reader's yes
    searchTimer: 0,
    previewTimer: 0,
  };

  // ---- Markdown rendering ----
  const md = window.markdownit({ html: true, linkify: true, breaks: true });
  // References are kept as written: images are resolved by the host below, and the sanitizer
  // decides which links may stay.
  md.normalizeLink = (url) => url;
  md.validateLink = (url) => {
    const u = url.trim().toLowerCase();
    if (/^(javascript|vbscript):/.test(u)) return false;
    return !u.startsWith('data:') || u.startsWith('data:image/');
  };
  // An answer is written by one person and shown to everyone who shares the database, so it
  // may shape its own text but never draw over the screen, load from the network or run.
  const PURIFY = {
    FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'frame',
      'object', 'embed', 'link', 'meta', 'base', 'svg', 'math', 'audio', 'video', 'source', 'track',
      'picture', 'dialog', 'portal'],
    FORBID_ATTR: ['srcset', 'formaction', 'action', 'ping', 'background', 'poster', 'dynsrc', 'lowsrc',
      'popover', 'popovertarget', 'popovertargetaction', 'anchor', 'autofocus', 'id', 'name', 'tabindex'],
    ALLOW_DATA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:(?:https?|file|mailto|tel):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
  };
  // What an author may set in a style attribute: colours and the look of text. Position,
  // size, margins, transforms and anything that takes a URL are dropped.
  const STYLE_KEPT = new Set(['color', 'background-color', 'font-weight', 'font-style', 'font-size',
    'text-decoration-line', 'text-decoration-color', 'text-decoration-style', 'text-align', 'vertical-align']);
  const styleProbe = document.createElement('span');
  function keptStyle(text) {
    styleProbe.removeAttribute('style');
    styleProbe.style.cssText = text;
    const kept = [];
    for (const name of Array.from(styleProbe.style)) {
      const value = styleProbe.style.getPropertyValue(name);
      if (STYLE_KEPT.has(name) && !/url\(|image\(|var\(|expression/i.test(value)) kept.push(`${name}: ${value}`);
    }
    return kept.join('; ');
  }
  // Classes would borrow the host page's rules (an overlay, a hidden state); code blocks keep
  // their language class only.
  function keptClass(text) {
    return text.split(/\s+/).filter((c) => /^language-[\w-]+$/.test(c)).join(' ');
  }
  DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    if (data.attrName === 'style') data.attrValue = keptStyle(data.attrValue);
    else if (data.attrName === 'class') data.attrValue = keptClass(data.attrValue);
    else return;
    if (!data.attrValue) data.keepAttr = false;
  });

  // "![alt](ref =300x200)" is no Markdown image to markdown-it: carry the size in the title.
  const SIZED = /(!\[[^\]]*\]\(\s*)([^)\s]+)\s+=(\d*)x?(\d*)\s*\)/g;
  const CODE_SPAN = /(`+)[^`\n]*?\1/g;
  function withSizes(text) {
    const out = [];
    let fenced = false;
    for (const line of text.split('\n')) {
      const fence = /^\s*(```|~~~)/.test(line);
      if (fenced || fence) {
        out.push(line);
        if (fence) fenced = !fenced;
        continue;
      }
      let result = '';
      let at = 0;
      for (const m of line.matchAll(CODE_SPAN)) {
        result += line.slice(at, m.index).replace(SIZED, '$1$2 "=$3x$4")') + m[0];
        at = m.index + m[0].length;
      }
      out.push(result + line.slice(at).replace(SIZED, '$1$2 "=$3x$4")'));
    }
    return out.join('\n');
  }

  // Pictures on another computer count as remote too: a share would learn who read the answer
  // and when, and on Windows be handed the reader's sign-in. file:///… and file://localhost/…
  // are this computer's.
  const isRemote = (ref) => /^(data:|https?:|[\/\\]{2}|file:[\/\\]{2}(?![\/\\]|localhost[\/\\]))/i.test(ref);

  // The host resolves a reference as the answer writes it, by the same rule as export and import.
  const imageCache = new Map();
  function imageData(ref) {
    if (!imageCache.has(ref)) {
      imageCache.set(ref, bridge.faq_image(ref).then((r) => (r && r.ok ? r.data : Promise.reject(r && r.message))));
    }
    return imageCache.get(ref);
  }

  function render(target, text) {
    const html = DOMPurify.sanitize(md.render(withSizes(text || '')), PURIFY);
    // Parsed in an inert document, so that nothing loads before the references are resolved.
    const inert = new DOMParser().parseFromString(`<!doctype html><body>${html}</body>`, 'text/html');
    for (const img of inert.querySelectorAll('img')) {
      const size = /^=(\d*)x(\d*)$/.exec(img.getAttribute('title') || '');
      if (size) {
        img.removeAttribute('title');
        if (size[1]) img.setAttribute('width', size[1]);
        if (size[2]) img.setAttribute('height', size[2]);
      }
      const ref = (img.getAttribute('src') || '').trim();
      img.removeAttribute('src');
      img.setAttribute('data-faq-src', ref);
    }
    const fragment = document.createDocumentFragment();
    for (const node of Array.from(inert.body.childNodes)) fragment.appendChild(document.importNode(node, true));
    target.replaceChildren(fragment);
    for (const img of target.querySelectorAll('img[data-faq-src]')) {
      const ref = img.getAttribute('data-faq-src');
      if (!ref) continue;
      if (/^data:image\//i.test(ref)) {
        img.src = ref;
        continue;
      }
      if (isRemote(ref)) {
        // A picture from the network would tell its author who read the answer, and when.
        const alt = document.createElement('span');
        alt.className = 'faq-img-remote';
        alt.textContent = img.getAttribute('alt') || '';
        img.replaceWith(alt);
        continue;
      }
      imageData(ref).then(
        (data) => { img.src = data; },
        (message) => {
          img.classList.add('faq-img-missing');
          img.title = message || ref;
        });
    }
  }

  // ---- messages ----
  const status = $('.faq-status');
  function say(text, isError = false) {
    status.textContent = text || '';
    status.classList.toggle('error', !!isError);
  }
  // A damaged database names its newest good backup: the screen offers to put it back, or to
  // carry its entries away first.
  const damagedBox = $('.faq-damaged');
  function showDamage(r) {
    state.backup = r && r.damaged && r.backup ? r.backup : null;
    damagedBox.hidden = !state.backup;
    if (state.backup) $('.faq-restore').textContent = `${r.backup_time} のバックアップに戻す`;
  }
  async function call(name, ...args) {
    try {
      const r = await bridge[name](...args);
      if (r && r.damaged) showDamage(r);
      return r;
    } catch (e) {
      say(`FAQ の操作に失敗しました（${name}）: ${(e && e.message) || e}`, true);
      return null;
    }
  }

  // ---- list ----
  const list = $('.faq-list');
  const q = $('.faq-q');
  const cat = $('.faq-cat');

  function fillCategories(categories) {
    const keep = cat.value;
    cat.replaceChildren(new Option('すべての分類', ''));
    for (const c of categories) cat.appendChild(new Option(c, c));
    cat.value = categories.includes(keep) ? keep : '';
    const datalist = root.querySelector('#faq-cat-list');
    datalist.replaceChildren(...categories.map((c) => new Option(c, c)));
  }

  function button(label, cls, handler, disabled = false) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    if (cls) b.className = cls;
    b.disabled = disabled;
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      handler();
    });
    return b;
  }

  function itemElement(item, index, count) {
    const li = document.createElement('li');
    li.className = 'faq-item';
    li.dataset.id = item.id;
    const head = document.createElement('div');
    head.className = 'faq-head';
    const num = document.createElement('span');
    num.className = 'faq-num';
    num.textContent = `${index + 1}.`;
    const question = document.createElement('span');
    question.className = 'faq-question';
    question.textContent = item.question;
    head.append(num, question);
    if (item.category) {
      const tag = document.createElement('span');
      tag.className = 'faq-tag';
      tag.textContent = item.category;
      head.append(tag);
    }
    const body = document.createElement('div');
    body.className = 'faq-body';
    const answer = document.createElement('div');
    answer.className = 'faq-answer';
    const tools = document.createElement('div');
    tools.className = 'faq-tools';
    body.append(answer, tools);
    li.append(head, body);

    const fill = () => {
      if (item.answer) render(answer, item.answer);
      else {
        answer.innerHTML = '<p class="faq-unanswered">（回答はまだありません）</p>';
      }
      tools.replaceChildren(
        button('編集', 'faq-edit', () => openEditor(item)),
        button('↑ 上へ', 'faq-up', () => move(item.id, -1, index), index === 0),
        button('↓ 下へ', 'faq-down', () => move(item.id, 1, index), index === count - 1),
      );
      if (state.confirming === item.id) {
        const ask = document.createElement('span');
        ask.className = 'faq-confirm';
        ask.textContent = 'この質問を削除しますか？';
        tools.append(ask, button('削除する', 'danger faq-delete-yes', () => remove(item.id)),
          button('やめる', 'faq-delete-no', () => { state.confirming = null; fill(); }));
      } else {
        tools.append(button('削除', 'faq-delete', () => { state.confirming = item.id; fill(); }));
      }
      const meta = document.createElement('span');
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
  }

  function showList() {
    const fragment = document.createDocumentFragment();
    state.items.forEach((item, i) => fragment.appendChild(itemElement(item, i, state.items.length)));
    list.replaceChildren(fragment);
    $('.faq-empty').hidden = state.items.length > 0;
  }

  async function reload() {
    const r = await call('faq_list', q.value, cat.value);
    if (!r) return;
    if (r.ok === false) {
      say(r.message, true);
      return;
    }
    showDamage(null);
    const notice = $('.faq-notice');
    notice.hidden = !r.notice;
    notice.textContent = r.notice || '';
    state.items = r.items;
    fillCategories(r.categories || []);
    $('.faq-count').textContent = `${r.hit}件 / 全${r.total}件`;
    // A narrow search opens what it found.
    if (q.value.trim() && r.hit <= 10) for (const item of r.items) state.open.add(item.id);
    showList();
  }

  // The move says where the entry goes among those on the screen, so that a reorder made by
  // someone else meanwhile cannot send it elsewhere.
  async function move(id, delta, index) {
    const shown = state.items;
    let place;
    if (delta < 0) place = index >= 2 ? { after: shown[index - 2].id } : 'first';
    else place = { after: shown[index + 1].id };
    const r = await call('faq_move', id, delta, place);
    if (!r) return;
    if (!r.ok) say(r.message || 'この質問は移せませんでした。一覧を新しくしました', true);
    await reload();
  }

  async function remove(id) {
    state.confirming = null;
    const r = await call('faq_delete', [id]);
    if (!r) return;
    say(r.message, !r.ok);
    state.open.delete(id);
    await reload();
  }

  // ---- editor ----
  const editor = $('.faq-editor');
  const editQ = $('.faq-edit-q');
  const editCat = $('.faq-edit-cat');
  const editA = $('.faq-edit-a');
  const preview = $('.faq-preview');

  function openEditor(item) {
    state.editing = item ? item.id : 0;
    state.editingRev = item ? item.rev : null;
    $('.faq-editor-title').textContent = item ? '質問を編集' : '質問を追加';
    editQ.value = item ? item.question : '';
    editCat.value = item ? item.category : (cat.value || '');
    editA.value = item ? item.answer : '';
    showConflict(null);
    editor.hidden = false;
    render(preview, editA.value);
    editQ.focus();
    editor.scrollIntoView({ block: 'nearest' });
  }
  function closeEditor() {
    state.editing = null;
    state.editingRev = null;
    showConflict(null);
    editor.hidden = true;
  }
  const conflict = $('.faq-conflict');
  // A refused save keeps the user's text in the editor. Someone else's newer text is shown
  // beside it, and either can be moved into the editor; nothing is thrown away.
  function showConflict(r) {
    conflict.hidden = !r;
    $('.faq-save-new').hidden = !(r && r.deleted);
    state.other = r && r.conflict ? { ...r.theirs, mine: false } : null;
    $('.faq-conflict-message').textContent = r ? r.message : '';
    showOther();
  }
  function showOther() {
    const other = state.other;
    $('.faq-other').hidden = !other;
    if (!other) return;
    $('.faq-other-label').textContent = other.mine ? 'あなたが書いた内容' : 'ほかの人が保存した内容';
    $('.faq-other-q').value = other.question || '';
    $('.faq-other-cat').value = other.category || '';
    $('.faq-other-a').value = other.answer || '';
  }
  $('.faq-other-swap').addEventListener('click', () => {
    const other = state.other;
    const mine = { question: editQ.value, category: editCat.value, answer: editA.value };
    editQ.value = other.question || '';
    editCat.value = other.category || '';
    editA.value = other.answer || '';
    state.other = { ...mine, mine: !other.mine };
    showOther();
    render(preview, editA.value);
  });
  editA.addEventListener('input', () => {
    clearTimeout(state.previewTimer);
    state.previewTimer = setTimeout(() => render(preview, editA.value), 150);
  });
  async function save() {
    const item = { question: editQ.value, answer: editA.value, category: editCat.value };
    if (state.editing) {
      item.id = state.editing;
      if (state.editingRev !== null && state.editingRev !== undefined) item.rev = state.editingRev;
    }
    const r = await call('faq_save', item);
    if (!r) return;
    say(r.message, !r.ok);
    if (!r.ok) {
      if (r.conflict) {
        // Saving again now means "over what I have just seen".
        state.editingRev = r.theirs.rev;
        showConflict(r);
        await reload();
      } else if (r.deleted) {
        showConflict(r);
        await reload();
      }
      return;
    }
    state.open.add(Number(r.id));
    closeEditor();
    await reload();
  }
  $('.faq-cancel').addEventListener('click', closeEditor);
  $('.faq-save').addEventListener('click', save);
  $('.faq-save-new').addEventListener('click', () => {
    state.editing = 0;
    state.editingRev = null;
    $('.faq-editor-title').textContent = '質問を追加';
    save();
  });

  // ---- bar ----
  q.addEventListener('input', () => {
    clearTimeout(state.searchTimer);
    state.searchTimer = setTimeout(reload, 200);
  });
  cat.addEventListener('change', reload);
  $('.faq-new').addEventListener('click', () => openEditor(null));
  $('.faq-copy').addEventListener('click', async () => {
    const r = await call('faq_text', q.value, cat.value);
    if (!r) return;
    if (!r.ok) {
      say(r.message || 'コピーできませんでした', true);
      return;
    }
    let copied = false;
    try {
      await navigator.clipboard.writeText(r.text);
      copied = true;
    } catch (e) {
      if (typeof bridge.copy_text === 'function') {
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
    if (r.ok) await reload();
  });

  $('.faq-restore').addEventListener('click', async () => {
    if (!state.backup) return;
    const r = await call('faq_restore', state.backup);
    if (!r) return;
    say(r.message, !r.ok);
    if (r.ok) {
      showDamage(null);
      await reload();
    }
  });
  $('.faq-export-backup').addEventListener('click', async () => {
    if (!state.backup) return;
    const r = await call('faq_export', '', '', null, state.backup);
    if (r && !r.canceled) say(r.message, !r.ok);
  });

  // Every link in an answer leaves the window: following it here would replace the page. The
  // host decides where it may lead; a file, folder or another computer's path is shown in full
  // and followed only when the reader says yes.
  const askBox = $('.faq-ask');
  function showAsk(href, r) {
    state.asking = r ? href : null;
    askBox.hidden = !r;
    $('.faq-ask-text').textContent = r ? r.message : '';
    if (r) $('.faq-ask-no').focus();
  }
  async function follow(href, confirmed) {
    const r = await call('faq_open', href, confirmed);
    if (!r) return;
    if (r.ask && !confirmed) {
      showAsk(href, r);
      return;
    }
    showAsk(null);
    if (!r.ok) say(r.message, true);
  }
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

  if (!bridge || typeof bridge.faq_list !== 'function') {
    say('この画面はカサネミの中で開いてください（FAQ の機能が見つかりません）。', true);
    for (const b of root.querySelectorAll('button, input, select')) b.disabled = true;
    return;
  }
  reload();
})();
