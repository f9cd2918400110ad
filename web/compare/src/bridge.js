// window.Bridge exists only when カサネミ hosts the page; opened in a browser the page still
// compares files and hides what needs the bridge.
export function bridgeOf(win = globalThis) {
  const raw = win.Bridge;
  const has = (name) => Boolean(raw) && typeof raw[name] === 'function';
  return {
    present: Boolean(raw),
    has,
    async call(name, ...args) {
      if (!has(name)) throw new Error(`${name} は使えません`);
      return raw[name](...args);
    },
  };
}
