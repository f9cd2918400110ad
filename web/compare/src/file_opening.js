// How files reach the comparison: the two file buttons, drops on the window, and the cancel
// button that stands in a side's status while its PDF is read by OCR.
import { acceptDrops } from './drop.js';
import { escapeHtml } from './html_text.js';
import { SIDE_LABEL } from './measure.js';
import { cancelOcr } from './ocr.js';

// status: pageStatus(); afterCompare(result) takes what a read led to (null when no comparison
// ran); afterLoad() runs once a read has ended, well or not.
export function openFiles(win, { bridge, session, status, afterCompare, afterLoad }) {
  const doc = win.document;
  const load = async (side, file) => {
    status.say('');
    status.fileInfo(side, `<span class="busy">${escapeHtml(file.name)} を読んでいます…</span>`);
    try {
      afterCompare(await session.load(side, file));
    } catch (error) {
      status.showDoc(side, session.docs[side]);
      status.say(`${SIDE_LABEL[side]}のファイル「${file.name}」を読めませんでした。\n${error.message}`);
    }
    afterLoad();
  };

  doc.addEventListener('click', (event) => {
    const button = event.target.closest?.('[data-ocr-cancel]');
    if (!button) return;
    button.disabled = true;
    cancelOcr(bridge, button.dataset.ocrCancel).catch(() => {});
  });

  for (const side of ['left', 'right']) {
    const input = doc.getElementById(`file-${side}`);
    input.addEventListener('change', () => {
      const [file] = input.files;
      input.value = '';
      if (file) load(side, file);
    });
  }
  acceptDrops(doc.body, (side, file) => load(side, file), { events: win, onRefused: (text) => status.say(text) });
}
