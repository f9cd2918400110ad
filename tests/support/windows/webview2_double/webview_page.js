// The double's window.chrome.webview, added to every document before its own scripts, the
// way the runtime provides it: postMessage(any JSON value) to the host, and 'message' events
// for what the host posts (PostWebMessageAsJson: data is the parsed JSON). window.close() in
// the top document asks the host (WindowCloseRequested) instead of closing anything.
(() => {
  const post = globalThis.__kasanemiWebviewPost;
  const askClose = globalThis.__kasanemiWebviewClose;
  if (typeof post !== 'function' || typeof askClose !== 'function') return;
  try {
    delete globalThis.__kasanemiWebviewPost;
    delete globalThis.__kasanemiWebviewClose;
  } catch (e) {
    // left in place: the host checks where each message comes from anyway
  }
  const events = new EventTarget();
  const webview = Object.freeze({
    postMessage(message) {
      // The runtime throws for what JSON cannot carry; so does JSON.stringify.
      const json = JSON.stringify(message);
      if (json === undefined) throw new TypeError('postMessage: the message cannot be sent as JSON');
      post(json);
    },
    addEventListener: (type, listener, options) => events.addEventListener(type, listener, options),
    removeEventListener: (type, listener, options) => events.removeEventListener(type, listener, options),
  });
  Object.defineProperty(globalThis, '__kasanemiWebviewDeliver', {
    value: (data) => { events.dispatchEvent(new MessageEvent('message', { data })); },
  });
  if (!window.chrome) Object.defineProperty(window, 'chrome', { value: {}, configurable: true, writable: true });
  Object.defineProperty(window.chrome, 'webview', { value: webview, enumerable: true });
  if (window.top === window) {
    window.close = function close() { askClose(''); };
  }
})();
