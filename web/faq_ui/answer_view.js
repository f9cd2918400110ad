// Draws an answer into the screen: Markdown rendered by markdown-it and cleaned by DOMPurify,
// so that no answer can run script; pictures come through faq_image, or stay out when remote.
import { answerMarkdown, isRemote, keptClass, keptStyle, PURIFY, sizeOfTitle, withSizes } from './answer_markup.js';

export function answerRenderer(win, bridge) {
  const doc = win.document;
  const md = answerMarkdown(win.markdownit);
  const styleProbe = doc.createElement('span');
  win.DOMPurify.addHook('uponSanitizeAttribute', (node, data) => {
    if (data.attrName === 'style') data.attrValue = keptStyle(styleProbe, data.attrValue);
    else if (data.attrName === 'class') data.attrValue = keptClass(data.attrValue);
    else return;
    if (!data.attrValue) data.keepAttr = false;
  });

  // The host resolves a reference as the answer writes it, by the same rule as export and import.
  const imageCache = new Map();
  const imageData = (ref) => {
    if (!imageCache.has(ref)) {
      imageCache.set(ref, bridge.call('faq_image', ref).then((r) => (r && r.ok ? r.data : Promise.reject(r && r.message))));
    }
    return imageCache.get(ref);
  };

  return function render(target, text) {
    const html = win.DOMPurify.sanitize(md.render(withSizes(text || '')), PURIFY);
    // Parsed in an inert document, so that nothing loads before the references are resolved.
    const inert = new win.DOMParser().parseFromString(`<!doctype html><body>${html}</body>`, 'text/html');
    for (const img of inert.querySelectorAll('img')) {
      const size = sizeOfTitle(img.getAttribute('title'));
      if (size) {
        img.removeAttribute('title');
        if (size[0]) img.setAttribute('width', size[0]);
        if (size[1]) img.setAttribute('height', size[1]);
      }
      const ref = (img.getAttribute('src') || '').trim();
      img.removeAttribute('src');
      img.setAttribute('data-faq-src', ref);
    }
    const fragment = doc.createDocumentFragment();
    for (const node of Array.from(inert.body.childNodes)) fragment.appendChild(doc.importNode(node, true));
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
        const alt = doc.createElement('span');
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
  };
}
