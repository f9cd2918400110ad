// Copies text: the page's own clipboard first, the launcher's copy_text when that is refused.
export async function copyText(text, bridge, clipboard = globalThis.navigator?.clipboard) {
  try {
    if (clipboard?.writeText) {
      await clipboard.writeText(text);
      return true;
    }
  } catch {
    // fall through to the bridge
  }
  if (!bridge.has('copy_text')) return false;
  try {
    return (await bridge.call('copy_text', text))?.ok === true;
  } catch {
    return false;
  }
}
