// Which side each dropped file goes to: two or more files fill both sides in order, a single
// file goes to the half of the window it was dropped on.
export function sidesForDrop(files, side) {
  if (files.length >= 2) return [['left', files[0]], ['right', files[1]]];
  if (files.length === 1) return [[side, files[0]]];
  return [];
}

export const sideAt = (x, width) => (x < width / 2 ? 'left' : 'right');

export function acceptDrops(target, onDrop) {
  const carriesFiles = (event) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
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
    const files = Array.from(event.dataTransfer.files);
    for (const [side, file] of sidesForDrop(files, sideAt(event.clientX, target.clientWidth))) onDrop(side, file);
  });
}
