// The FAQ screen: lists, searches, edits, reorders, copies, imports and exports the FAQ through
// the page bridge. It runs on the page it is put into (the comparison page's help tab) or on
// its own, once per screen.
import { bridgeOf } from '../compare/src/bridge.js';
import { answerRenderer } from './answer_view.js';
import { entryEditor } from './editor.js';
import { entryList } from './entry_list.js';
import { faqCalls, statusLine } from './faq_calls.js';
import { answerLinks } from './links.js';
import { toolbar } from './toolbar.js';

function startScreen(win) {
  const doc = win.document;
  const root = doc.getElementById('faq-app');
  if (!root || root.dataset.faqReady) return;
  root.dataset.faqReady = '1';

  const bridge = bridgeOf(win);
  const screen = {
    win,
    doc,
    root,
    bridge,
    $: (selector) => root.querySelector(selector),
    state: {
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
    },
  };
  screen.render = answerRenderer(win, bridge);
  screen.say = statusLine(screen.$('.faq-status'));
  Object.assign(screen, faqCalls(screen));
  screen.list = entryList(screen);
  screen.editor = entryEditor(screen);
  toolbar(screen);
  answerLinks(screen);

  if (!bridge.has('faq_list')) {
    screen.say('この画面はカサネミの中で開いてください（FAQ の機能が見つかりません）。', true);
    for (const b of root.querySelectorAll('button, input, select')) b.disabled = true;
    return;
  }
  screen.list.reload();
}

startScreen(window);
