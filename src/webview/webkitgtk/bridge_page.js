// Runs in the page's world: defines window.Bridge, one async function per published method.
// Trailing undefined arguments are dropped so that the method's own defaults apply.
((methods) => {
  const pending = new Map();
  let next = 1;
  window.addEventListener('message', (event) => {
    if (event.source !== window) return;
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
    const id = next++;
    pending.set(id, { resolve, reject });
    try {
      window.postMessage({ kasanemi: 'call', id, method, args }, '*');
    } catch (e) {
      // Arguments the browser cannot pass on (functions, too deep) answer like any failure.
      pending.delete(id);
      resolve({ ok: false, message: `引数を送れませんでした: ${String((e && e.message) || e)}` });
    }
  });
  const bridge = {};
  for (const name of methods) bridge[name] = (...args) => call(name, args);
  Object.defineProperty(window, 'Bridge', { value: Object.freeze(bridge), enumerable: true });
})(__KASANEMI_METHODS__);
