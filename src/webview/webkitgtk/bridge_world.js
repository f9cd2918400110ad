// Runs in the bridge's private script world, top frame only. The page's script cannot see
// the message handler from here; it reaches it only by posting a call to its own window.
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kasanemi;
  if (!handler) return;
  // The page's ms count from its own time origin; each call carries it, so the launcher needs
  // no script evaluation of its own to place them.
  const origin = performance.timeOrigin;
  // A download name with a line break never reaches the shell: the engine drops the download
  // and stalls. Breaks and other control characters become "_" before the click goes on.
  window.addEventListener('click', (event) => {
    const link = event.target && event.target.closest ? event.target.closest('a[download]') : null;
    if (link && /[\x00-\x1f\x7f]/.test(link.download)) link.download = link.download.replace(/[\x00-\x1f\x7f]/g, '_');
  }, true);
  window.addEventListener('message', async (event) => {
    // Only the page's own window may call: not an iframe, not another document.
    if (event.source !== window) return;
    const m = event.data;
    if (!m || typeof m !== 'object' || m.kasanemi !== 'call' || typeof m.method !== 'string') return;
    let request;
    try {
      request = JSON.stringify({ method: m.method, args: Array.isArray(m.args) ? m.args : [], href: location.href, origin });
    } catch (e) {
      // Arguments that cannot be written as JSON still get a record, not a rejection.
      const result = JSON.stringify({ ok: false, message: `引数を送れませんでした: ${String((e && e.message) || e)}` });
      window.postMessage({ kasanemi: 'reply', id: m.id, ok: true, result }, '*');
      return;
    }
    let reply;
    try {
      const text = await handler.postMessage(request);
      reply = { kasanemi: 'reply', id: m.id, ok: true, result: text };
    } catch (e) {
      reply = { kasanemi: 'reply', id: m.id, ok: false, error: String((e && e.message) || e) };
    }
    window.postMessage(reply, '*');
  });
})();
