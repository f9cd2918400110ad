// WebKitGTK: the message handler lives in the bridge's private script world (bridge_world.js),
// which this world reaches only by posting to its own window; the reply comes back the same way.
(() => ({
  listen: (settle) => window.addEventListener('message', (event) => {
    if (event.source === window) settle(event.data);
  }),
  prepare: (method, args) => (id) => window.postMessage({ kasanemi: 'call', id, method, args }, '*'),
}))()
