// Saves text as a browser download; カサネミ decides where it goes (its settings or a dialog).
export function downloadText(win, name, text, type) {
  const url = win.URL.createObjectURL(new Blob([text], { type: `${type};charset=utf-8` }));
  const link = win.document.createElement('a');
  link.href = url;
  link.download = name;
  win.document.body.append(link);
  link.click();
  link.remove();
  // The download reads the blob after this returns.
  win.setTimeout(() => win.URL.revokeObjectURL(url), 60_000);
}

// Sent by カサネミ once it has decided where a download goes: { name, path }.
export const DOWNLOAD_PLACED_EVENT = 'kasanemi:download-placed';

export function savedText(detail) {
  const path = typeof detail?.path === 'string' ? detail.path : '';
  return path ? `保存しました: ${path}` : '';
}

const two = (n) => String(n).padStart(2, '0');

export function stamp(date) {
  return `${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}_` +
    `${two(date.getHours())}${two(date.getMinutes())}${two(date.getSeconds())}`;
}

// suffix marks results that hold OCR-derived text.
export const resultName = (date, suffix, extension) => `比較結果_${stamp(date)}${suffix}.${extension}`;
