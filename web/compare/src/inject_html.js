// Puts another page's HTML (the FAQ screen) into a part of this page so that its script runs
// here, next to window.Bridge; an iframe would not see the bridge.
export function injectHtml(win, container, html) {
  const doc = win.document;
  const source = new win.DOMParser().parseFromString(html, 'text/html');
  const nodes = [
    ...source.head.querySelectorAll('style, link[rel="stylesheet"], script'),
    ...source.body.childNodes,
  ];
  container.replaceChildren(...nodes.map((node) => doc.importNode(node, true)));
  // Parsed scripts never run; fresh copies run, in document order, once everything is in place.
  for (const old of container.querySelectorAll('script')) {
    const fresh = doc.createElement('script');
    for (const attribute of old.attributes) fresh.setAttribute(attribute.name, attribute.value);
    fresh.textContent = old.textContent;
    old.replaceWith(fresh);
  }
}
