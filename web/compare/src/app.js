// The comparison screen: puts the view, the session, the find bar, printing, the help screen
// and the commands together on the window it is handed.
import { aboutTab } from './about_tab.js';
import { bridgeOf } from './bridge.js';
import { DiffView } from './diff_view.js';
import { DOWNLOAD_PLACED_EVENT, savedText } from './download.js';
import { faqTab } from './faq_tab.js';
import { feedbackTab } from './feedback_tab.js';
import { openFiles } from './file_opening.js';
import { findBar } from './find_bar.js';
import { helpScreen } from './help_screen.js';
import { escapeHtml } from './html_text.js';
import { nextBlock, previousBlock } from './navigation.js';
import { canCancelOcr } from './ocr.js';
import { officeEngine } from './office_engine.js';
import { bindActions } from './page_actions.js';
import { pageStatus } from './page_status.js';
import { pdfEngine } from './pdf_engine.js';
import { printView } from './print_view.js';
import { saveReport } from './save_report.js';
import { Session } from './session.js';
import { pageTooltips } from './tooltip.js';

const nextFrame = (win) => new Promise((resolve) => win.requestAnimationFrame(() => win.setTimeout(resolve, 0)));

// The view's checkboxes: two change how rows are shown, the rest what counts as the same.
const OPTION_BOXES = [
  ['ignore-space', 'ignoreSpace'],
  ['ignore-case', 'ignoreCase'],
  ['ignore-width', 'ignoreWidth'],
  ['ignore-kana', 'ignoreKana'],
  ['ignore-blank-lines', 'ignoreBlankLines'],
];

function bindOptions(doc, view, session, afterCompare) {
  const $ = (id) => doc.getElementById(id);
  $('only-differences').addEventListener('change', (event) => view.setOnlyDifferences(event.target.checked));
  $('wrap-lines').addEventListener('change', (event) => view.setWrap(event.target.checked));
  for (const [id, key] of OPTION_BOXES) {
    $(id).addEventListener('change', async (event) => afterCompare(await session.setOptions({ [key]: event.target.checked })));
  }
}

function comparisonSession(win, bridge, status, view) {
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  return new Session({
    bridge,
    events: win,
    pdf: () => pdfEngine(doc),
    office: () => officeEngine(doc),
    onStatus: (side, text, extra) => {
      const cancel = extra?.ocrId && canCancelOcr(bridge)
        ? ` <button type="button" class="ocr-cancel" data-ocr-cancel="${escapeHtml(extra.ocrId)}">取り消す</button>` : '';
      status.fileInfo(side, `<span class="busy">${escapeHtml(text)}</span>${cancel}`);
    },
    onLoaded: (side, d) => status.showDoc(side, d),
    beforeCompare: () => {
      status.showComparing();
      return nextFrame(win);
    },
    draw: (result) => {
      $('empty').hidden = true;
      $('scroller').hidden = false;
      $('detail').hidden = false;
      status.showSummary(result);
      status.showPosition(result, -1);
      return view.show(result);
    },
  });
}

function helpFor(win, bridge) {
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  return helpScreen({
    overlay: $('help-screen'),
    closeButton: $('help-close'),
    tabs: {
      guide: { available: true, activate() {} },
      about: aboutTab(win, {
        text: $('about-text'),
        copy: $('about-copy'),
        note: $('about-note'),
        revealLog: $('reveal-log'),
        revealDownloads: $('reveal-downloads'),
        revealReports: $('reveal-reports'),
        shortcuts: $('shortcut-table'),
      }, bridge),
      faq: faqTab(win, $('faq-body'), bridge),
      feedback: feedbackTab(win, bridge),
    },
  });
}

export function startApp(win = window) {
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  const bridge = bridgeOf(win);
  const status = pageStatus(doc);
  // The launcher tells where a saved report goes.
  win.addEventListener(DOWNLOAD_PLACED_EVENT, (event) => status.say(savedText(event.detail), 'info'));

  const view = new DiffView({
    win,
    scroller: $('scroller'),
    spacer: $('spacer'),
    rows: $('rows'),
    overview: $('overview'),
    detail: $('detail'),
    onSelect: (row) => status.showPosition(session.result, row),
  });
  const session = comparisonSession(win, bridge, status, view);

  const find = findBar({
    bar: $('find-bar'),
    input: $('find-text'),
    count: $('find-count'),
    previous: $('find-previous'),
    next: $('find-next'),
    close: $('find-close'),
  }, view, () => session.result);
  const print = printView(win, $('print-area'), () => session.result);
  pageTooltips(doc);

  // The buttons that need a result, a difference or a file follow what the session holds.
  const enable = () => {
    const result = session.result;
    const hasDiffs = Boolean(result && result.rows.blocks.length);
    for (const id of ['previous', 'next']) $(id).disabled = !hasDiffs;
    for (const id of ['save-html', 'save-tsv']) $(id).disabled = !result;
    $('swap').disabled = !(session.docs.left || session.docs.right);
  };
  const afterCompare = (result) => {
    if (result) {
      status.showSummary(result);
      find.refresh();
    }
    enable();
  };
  openFiles(win, { bridge, session, status, afterCompare, afterLoad: enable });

  const jump = (step) => {
    const result = session.result;
    if (!result) return;
    const block = step(result.rows.blocks, view.selected);
    if (block >= 0) view.select(result.rows.blocks[block], true);
  };
  const help = helpFor(win, bridge);
  bindActions(doc, {
    'open-left': () => $('file-left').click(),
    'open-right': () => $('file-right').click(),
    swap: async () => {
      const result = await session.swap();
      for (const side of ['left', 'right']) status.showDoc(side, session.docs[side]);
      afterCompare(result);
    },
    next: () => jump(nextBlock),
    previous: () => jump(previousBlock),
    'save-html': () => saveReport(win, session.result, 'html'),
    'save-tsv': () => saveReport(win, session.result, 'tsv'),
    help: () => help.open(),
    find: () => find.open(),
    'find-next': () => find.step(true),
    'find-previous': () => find.step(false),
    print: () => print(),
  }, () => help.isOpen);
  bindOptions(doc, view, session, afterCompare);

  return { session, timings: session.timings };
}
