// Runs in the top document before its own scripts: defines window.Bridge, one async function
// per published method, over WebView2's web messages. Each call goes out as "<number> <JSON>"
// and its reply comes back with that number. The shell answers only the page file's document.
// Trailing undefined arguments are dropped so that the method's own defaults apply.
((methods) => {
  if (window.top !== window) return;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  // Read before the page's scripts run: the page's ms in each call count from it.
  const origin = performance.timeOrigin;
  const pending = new Map();
  let next = 1;
  webview.addEventListener('message', (event) => {
    const m = event.data;
    if (!m || typeof m !== 'object' || m.kasanemi !== 'reply') return;
    const waiting = pending.get(m.id);
    if (!waiting) return;
    pending.delete(m.id);
    if (!m.ok) {
      waiting.reject(new Error(m.error));
      return;
    }
    try {
      waiting.resolve(JSON.parse(m.result));
    } catch (e) {
      waiting.reject(e);
    }
  });
  const call = (method, args) => new Promise((resolve, reject) => {
    while (args.length && args[args.length - 1] === undefined) args.pop();
    let request;
    try {
      request = JSON.stringify({ method, args, href: location.href, origin });
    } catch (e) {
      // Arguments that cannot be written as JSON still get a record, not a rejection.
      resolve({ ok: false, message: `引数を送れませんでした: ${String((e && e.message) || e)}` });
      return;
    }
    const id = next;
    next = next >= 0xffffffff ? 1 : next + 1;
    pending.set(id, { resolve, reject });
    webview.postMessage(`${id} ${request}`);
  });
  const bridge = {};
  for (const name of methods) bridge[name] = (...args) => call(name, args);
  Object.defineProperty(window, 'Bridge', { value: Object.freeze(bridge), enumerable: true });
})(__KASANEMI_METHODS__);
