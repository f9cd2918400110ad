// Bare Base64 of bytes (no data-URL prefix), in slices so large PDFs do not overflow the stack.
export function bytesToBase64(bytes) {
  const SLICE = 0x8000;
  let binary = '';
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

// Bytes of bare Base64 text (a dropped file from the launcher, a packed part of the page).
export function base64ToBytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
