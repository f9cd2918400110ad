// The comparison screen: wires the buttons, drops, keys and the help screen to a Session.
import { aboutTab } from './about_tab.js';
import { bridgeOf } from './bridge.js';
import { DiffView } from './diff_view.js';
import { acceptDrops } from './drop.js';
import { DOWNLOAD_PLACED_EVENT, downloadText, resultName, savedText } from './download.js';
import { faqTab } from './faq_tab.js';
import { feedbackTab } from './feedback_tab.js';
import { findBar } from './find_bar.js';
import { helpScreen } from './help_screen.js';
import { escapeHtml } from './html_text.js';
import { kilobytes, round1, SIDE_LABEL } from './measure.js';
import { blockOfRow, nextBlock, previousBlock } from './navigation.js';
import { cancelOcr, canCancelOcr, ocrLabel } from './ocr.js';
import { officeEngine } from './office_engine.js';
import { pdfEngine } from './pdf_engine.js';
import { printView } from './print_view.js';
import { buildReportHtml } from './report_html.js';
import { buildTsv } from './report_tsv.js';
import { Session } from './session.js';
import { pageTooltips } from './tooltip.js';
import { actionFor, SHORTCUTS } from './shortcuts.js';
import { docText, limitedText, lineEndText, optionsText, scannedText, summaryText } from './summary.js';

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export function startApp(win = window) {
  const doc = win.document;
  const $ = (id) => doc.getElementById(id);
  const bridge = bridgeOf(win);
  const message = $('message');
  const summary = $('summary');

  // kind: 'error' (the default) or 'info' for news that is not a problem.
  const say = (text, kind = 'error') => {
    message.hidden = !text;
    message.textContent = text;
    message.classList.toggle('info', kind === 'info');
  };
  // The launcher tells where a saved report goes.
  win.addEventListener(DOWNLOAD_PLACED_EVENT, (event) => say(savedText(event.detail), 'info'));

  const fileInfo = (side, html) => {
    $(`file-info-${side}`).querySelector('.file-body').innerHTML = html;
  };
  const showDoc = (side, d) => {
    if (!d) {
      fileInfo(side, 'まだ開いていません');
      return;
    }
    const ocr = d.ocr ? `<span class="badge ocr" title="${escapeHtml(ocrLabel(d.ocr))}">文字認識</span>` : '';
    const lossy = d.lossy ? '<span class="badge warn">読めない文字あり</span>' : '';
    const scanned = d.scanned ? `<span class="badge warn" title="${escapeHtml(scannedText(d))}">画像だけのページあり</span>` : '';
    fileInfo(side, `<strong>${escapeHtml(d.name)}</strong> ${ocr}${scanned}${lossy}` +
      `<span class="meta">${escapeHtml(docText(d))}・${kilobytes(d.size)} KB・読込 ${round1(d.ms)} ms</span>`);
  };

  const view = new DiffView({
    scroller: $('scroller'),
    spacer: $('spacer'),
    rows: $('rows'),
    overview: $('overview'),
    detail: $('detail'),
    onSelect: (row) => showPosition(row),
  });

  const showPosition = (row) => {
    const result = session.result;
    if (!result) return;
    const total = result.rows.blocks.length;
    const block = row >= 0 ? blockOfRow(result.rows.blocks, row) : -1;
    $('position').textContent = total === 0 ? '' : `${block >= 0 ? block + 1 : '-'} / ${total}`;
  };

  const showSummary = (result) => {
    const sides = [['左', result.left], ['右', result.right]];
    const limited = limitedText(result.rows);
    const lineEnds = lineEndText(result);
    const notes = [
      ...(lineEnds ? [`<div class="meta-note">${escapeHtml(lineEnds)}</div>`] : []),
      ...(limited ? [`<div class="limit-note">${escapeHtml(limited)}</div>`] : []),
      ...sides.filter(([, d]) => d.scanned).map(([label, d]) => `<div class="scan-note">${label}: ${escapeHtml(scannedText(d))}</div>`),
      ...sides.filter(([, d]) => d.ocr).map(([label, d]) => `<div class="ocr-note">${label}は${escapeHtml(ocrLabel(d.ocr))}。</div>`),
    ];
    const conditions = optionsText(result.options);
    const timing = result.drawMs ? `差分計算 ${round1(result.diffMs)} ms・描画 ${round1(result.drawMs)} ms` : '';
    summary.hidden = false;
    summary.innerHTML = `<strong>${escapeHtml(summaryText(result.rows.counts, result))}</strong>` +
      `${conditions ? `<span class="meta">（${escapeHtml(conditions)}）</span>` : ''}` +
      `<span class="meta">${timing}</span>${notes.join('')}`;
  };

  const enable = () => {
    const result = session.result;
    const hasDiffs = Boolean(result && result.rows.blocks.length);
    for (const id of ['previous', 'next']) $(id).disabled = !hasDiffs;
    for (const id of ['save-html', 'save-tsv']) $(id).disabled = !result;
    $('swap').disabled = !(session.docs.left || session.docs.right);
  };

  const session = new Session({
    bridge,
    events: win,
    pdf: () => pdfEngine(doc),
    office: () => officeEngine(doc),
    onStatus: (side, text, extra) => {
      const cancel = extra?.ocrId && canCancelOcr(bridge)
        ? ` <button type="button" class="ocr-cancel" data-ocr-cancel="${escapeHtml(extra.ocrId)}">取り消す</button>` : '';
      fileInfo(side, `<span class="busy">${escapeHtml(text)}</span>${cancel}`);
    },
    onLoaded: (side, d) => showDoc(side, d),
    beforeCompare: () => {
      summary.hidden = false;
      summary.textContent = '比較しています…';
      return nextFrame();
    },
    draw: (result) => {
      $('empty').hidden = true;
      $('scroller').hidden = false;
      $('detail').hidden = false;
      showSummary(result);
      showPosition(-1);
      return view.show(result);
    },
  });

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

  const afterCompare = (result) => {
    if (result) {
      showSummary(result);
      find.refresh();
    }
    enable();
  };

  const load = async (side, file) => {
    say('');
    fileInfo(side, `<span class="busy">${escapeHtml(file.name)} を読んでいます…</span>`);
    try {
      afterCompare(await session.load(side, file));
    } catch (error) {
      showDoc(side, session.docs[side]);
      say(`${SIDE_LABEL[side]}のファイル「${file.name}」を読めませんでした。\n${error.message}`);
    }
    enable();
  };

  // The cancel button stands in the side's status while its PDF is read by OCR.
  doc.addEventListener('click', (event) => {
    const button = event.target.closest?.('[data-ocr-cancel]');
    if (!button) return;
    button.disabled = true;
    cancelOcr(bridge, button.dataset.ocrCancel).catch(() => {});
  });

  for (const side of ['left', 'right']) {
    const input = $(`file-${side}`);
    input.addEventListener('change', () => {
      const [file] = input.files;
      input.value = '';
      if (file) load(side, file);
    });
  }
  acceptDrops(doc.body, (side, file) => load(side, file), { events: win, onRefused: (text) => say(text) });

  const jump = (find) => {
    const result = session.result;
    if (!result) return;
    const block = find(result.rows.blocks, view.selected);
    if (block >= 0) view.select(result.rows.blocks[block], true);
  };

  const save = (kind) => {
    const result = session.result;
    if (!result) return;
    const now = new Date();
    const ocr = result.left.ocr || result.right.ocr ? '_文字認識' : '';
    if (kind === 'html') {
      downloadText(resultName(now, ocr, 'html'), buildReportHtml(result, { createdAt: now }), 'text/html');
    } else {
      downloadText(resultName(now, ocr, 'tsv'), buildTsv(result), 'text/tab-separated-values');
    }
  };

  const help = helpScreen({
    overlay: $('help-screen'),
    closeButton: $('help-close'),
    tabs: {
      guide: { available: true, activate() {} },
      about: aboutTab({
        text: $('about-text'),
        copy: $('about-copy'),
        note: $('about-note'),
        revealLog: $('reveal-log'),
        revealDownloads: $('reveal-downloads'),
        revealReports: $('reveal-reports'),
        shortcuts: $('shortcut-table'),
      }, bridge),
      faq: faqTab($('faq-body'), bridge),
      feedback: feedbackTab(bridge),
    },
  });

  const actions = {
    'open-left': () => $('file-left').click(),
    'open-right': () => $('file-right').click(),
    swap: async () => {
      const result = await session.swap();
      for (const side of ['left', 'right']) showDoc(side, session.docs[side]);
      afterCompare(result);
    },
    next: () => jump(nextBlock),
    previous: () => jump(previousBlock),
    'save-html': () => save('html'),
    'save-tsv': () => save('tsv'),
    help: () => help.open(),
    find: () => find.open(),
    'find-next': () => find.step(true),
    'find-previous': () => find.step(false),
    print: () => print(),
  };
  for (const [action, run] of Object.entries(actions)) {
    const button = $(action);
    if (!button) continue;
    const shortcut = SHORTCUTS.find((s) => s.action === action && s.text);
    if (shortcut) button.title = `${shortcut.label}（${shortcut.text}）`;
    button.addEventListener('click', run);
  }
  doc.addEventListener('keydown', (event) => {
    if (help.isOpen) return;
    const action = actionFor(event);
    if (!action) return;
    event.preventDefault();
    actions[action]();
  });

  const OPTION_BOXES = [
    ['ignore-space', 'ignoreSpace'],
    ['ignore-case', 'ignoreCase'],
    ['ignore-width', 'ignoreWidth'],
    ['ignore-kana', 'ignoreKana'],
    ['ignore-blank-lines', 'ignoreBlankLines'],
  ];
  $('only-differences').addEventListener('change', (event) => view.setOnlyDifferences(event.target.checked));
  $('wrap-lines').addEventListener('change', (event) => view.setWrap(event.target.checked));

  for (const [id, key] of OPTION_BOXES) {
    $(id).addEventListener('change', async (event) => afterCompare(await session.setOptions({ [key]: event.target.checked })));
  }

  return { session, timings: session.timings };
}
