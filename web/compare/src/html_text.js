// Text into HTML, for the screen and for the saved report alike.

const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => ENTITIES[c]);

// Parts of an inline difference, the changed ones marked.
export const partsHtml = (parts) =>
  parts.map((p) => (p.changed ? `<mark>${escapeHtml(p.text)}</mark>` : escapeHtml(p.text))).join('');
