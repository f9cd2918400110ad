// Runs in the top document before its own scripts: defines window.Bridge, one async function
// per published method. The engine's transport, put in at build time, carries each call under
// a number and hands back each reply {kasanemi: 'reply', id, ok, result | error}; without one
// (a frame, no engine to talk to) the document gets no Bridge.
// Trailing undefined arguments are dropped so that the method's own defaults apply.
((methods, transport) => {
  if (!transport) return;
  const pending = new Map();
  let next = 1;
  const refusal = (e) => ({ ok: false, message: `引数を送れませんでした: ${String((e && e.message) || e)}` });
  transport.listen((m) => {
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
    // Arguments the transport cannot carry (a cycle, a function, too deep) answer like any
    // failure, with a record rather than a rejection.
    let send;
    try {
      send = transport.prepare(method, args);
    } catch (e) {
      resolve(refusal(e));
      return;
    }
    // Numbers stay within what the shell reads (1 to 2^32 - 1); a long session starts over.
    const id = next;
    next = next >= 0xffffffff ? 1 : next + 1;
    pending.set(id, { resolve, reject });
    try {
      send(id);
    } catch (e) {
      pending.delete(id);
      resolve(refusal(e));
    }
  });
  const bridge = {};
  for (const name of methods) bridge[name] = (...args) => call(name, args);
  Object.defineProperty(window, 'Bridge', { value: Object.freeze(bridge), enumerable: true });
})(__KASANEMI_METHODS__,
__KASANEMI_TRANSPORT__);
