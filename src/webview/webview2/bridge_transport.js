// WebView2's web messages: each call goes out as "<number> <JSON>" with the document's
// address and time origin, and its reply comes back as a message with that number. Frames
// get no transport: the shell answers only the page file's top document.
(() => {
  if (window.top !== window) return null;
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return null;
  // Read before the page's scripts run: the page's ms in each call count from it.
  const origin = performance.timeOrigin;
  return {
    listen: (settle) => webview.addEventListener('message', (event) => settle(event.data)),
    prepare: (method, args) => {
      const request = JSON.stringify({ method, args, href: location.href, origin });
      return (id) => webview.postMessage(`${id} ${request}`);
    },
  };
})()
