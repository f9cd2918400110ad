// Files dropped on the page. Engines that hand the page File objects (WebView2, browsers) give
// them in the drop event. WebKitGTK gives only their addresses (text/uri-list); there the
// launcher reads the files and hands them over in DROPPED_FILES_EVENT. The page takes both the
// same way, and a drop that came both ways is taken once.
import { base64ToBytes } from './base64.js';

export const DROPPED_FILES_EVENT = 'kasanemi:files-dropped';
// A drop reaching the page both ways arrives well within this time; two drops by hand never do.
const SAME_DROP_MS = 1000;

// Which side each dropped file goes to: two or more files fill both sides in order, a single
// file goes to the half of the window it was dropped on.
export function sidesForDrop(files, side) {
  if (files.length >= 2) return [['left', files[0]], ['right', files[1]]];
  if (files.length === 1) return [[side, files[0]]];
  return [];
}

export const sideAt = (x, width) => (x < width / 2 ? 'left' : 'right');

// The launcher's detail as Files, and what it could not read as messages for the user.
export function launcherDrop(detail) {
  const entries = Array.isArray(detail?.files) ? detail.files : [];
  const files = entries.filter((f) => typeof f?.data === 'string').map((f) => new File([base64ToBytes(f.data)], String(f.name)));
  const refusals = entries.filter((f) => typeof f?.message === 'string').map((f) => `「${f.name}」を開けませんでした。${f.message}`);
  if (detail?.more > 0) refusals.push(`ドロップされたファイルのうち、比べるのは初めの 2 つです（ほか ${detail.more} 個は開いていません）。`);
  return { files, refusals };
}

// onDrop(side, file) for each file taken; onRefused(text) for what could not be opened.
export function acceptDrops(target, onDrop, { events = null, onRefused = () => {}, now = () => performance.now() } = {}) {
  const types = (event) => Array.from(event.dataTransfer?.types ?? []);
  // Addresses count too: the launcher may bring their files, and the engine must not open them.
  const carriesFiles = (event) => types(event).some((type) => type === 'Files' || type === 'text/uri-list');
  let lastTaken = -Infinity;
  const take = (files, side) => {
    if (files.length === 0) return;
    if (now() - lastTaken < SAME_DROP_MS) return;
    lastTaken = now();
    for (const [s, file] of sidesForDrop(files, side)) onDrop(s, file);
  };
  target.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    target.dataset.dropSide = sideAt(event.clientX, target.clientWidth);
  });
  target.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) delete target.dataset.dropSide;
  });
  target.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    delete target.dataset.dropSide;
    take(Array.from(event.dataTransfer.files ?? []), sideAt(event.clientX, target.clientWidth));
  });
  events?.addEventListener(DROPPED_FILES_EVENT, (event) => {
    const { files, refusals } = launcherDrop(event.detail);
    take(files, sideAt(Number(event.detail?.x) || 0, Number(event.detail?.width) || 1));
    // After the files: opening one clears the message line.
    if (refusals.length) onRefused(refusals.join('\n'));
  });
}
