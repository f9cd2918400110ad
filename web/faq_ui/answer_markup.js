// What an answer's Markdown may become: the renderer's link rules, the sanitizer's lists, the
// style and class attributes an author may keep, and the "=WxH" size of a picture.

export function answerMarkdown(markdownit) {
  const md = markdownit({ html: true, linkify: true, breaks: true });
  // References are kept as written: images are resolved by the host, and the sanitizer
  // decides which links may stay.
  md.normalizeLink = (url) => url;
  md.validateLink = (url) => {
    const u = url.trim().toLowerCase();
    if (/^(javascript|vbscript):/.test(u)) return false;
    return !u.startsWith('data:') || u.startsWith('data:image/');
  };
  return md;
}

// An answer is written by one person and shown to everyone who shares the database, so it
// may shape its own text but never draw over the screen, load from the network or run.
export const PURIFY = {
  FORBID_TAGS: ['style', 'form', 'input', 'button', 'textarea', 'select', 'option', 'iframe', 'frame',
    'object', 'embed', 'link', 'meta', 'base', 'svg', 'math', 'audio', 'video', 'source', 'track',
    'picture', 'dialog', 'portal'],
  FORBID_ATTR: ['srcset', 'formaction', 'action', 'ping', 'background', 'poster', 'dynsrc', 'lowsrc',
    'popover', 'popovertarget', 'popovertargetaction', 'anchor', 'autofocus', 'id', 'name', 'tabindex'],
  ALLOW_DATA_ATTR: false,
  ALLOWED_URI_REGEXP: /^(?:(?:https?|file|mailto|tel):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
};

// What an author may set in a style attribute: colours and the look of text. Position,
// size, margins, transforms and anything that takes a URL are dropped. probe: an element
// whose style parses the text as the engine does.
const STYLE_KEPT = new Set(['color', 'background-color', 'font-weight', 'font-style', 'font-size',
  'text-decoration-line', 'text-decoration-color', 'text-decoration-style', 'text-align', 'vertical-align']);
export function keptStyle(probe, text) {
  probe.removeAttribute('style');
  probe.style.cssText = text;
  const kept = [];
  for (const name of Array.from(probe.style)) {
    const value = probe.style.getPropertyValue(name);
    if (STYLE_KEPT.has(name) && !/url\(|image\(|var\(|expression/i.test(value)) kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

// Classes would borrow the host page's rules (an overlay, a hidden state); code blocks keep
// their language class only.
export function keptClass(text) {
  return text.split(/\s+/).filter((c) => /^language-[\w-]+$/.test(c)).join(' ');
}

// "![alt](ref =300x200)" is no Markdown image to markdown-it: carry the size in the title.
const SIZED = /(!\[[^\]]*\]\(\s*)([^)\s]+)\s+=(\d*)x?(\d*)\s*\)/g;
const CODE_SPAN = /(`+)[^`\n]*?\1/g;
export function withSizes(text) {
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

// The size withSizes carried in a picture's title: [width, height] ('' for one not given),
// or null for a title of the author's own.
export function sizeOfTitle(title) {
  const size = /^=(\d*)x(\d*)$/.exec(title || '');
  return size ? [size[1], size[2]] : null;
}

// Pictures on another computer count as remote too: a share would learn who read the answer
// and when, and on Windows be handed the reader's sign-in. file:///… and file://localhost/…
// are this computer's.
export const isRemote = (ref) => /^(data:|https?:|[\/\\]{2}|file:[\/\\]{2}(?![\/\\]|localhost[\/\\]))/i.test(ref);
