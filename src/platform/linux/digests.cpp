/*
 * Computes SHA-256 and HMAC-MD5 digests through GLib and returns the raw bytes in a std::string,
 * not hex text.
 */
#include <glib.h>

#include "platform/digests.h"

namespace kasanemi::platform {

std::string sha256(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  std::string digest(32, '\0');
  // GLib reads this as the buffer's capacity, which must cover the whole digest, and writes back
  // the number of bytes stored.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, reinterpret_cast<guint8*>(digest.data()), &length);
  g_checksum_free(checksum);
  return digest;
}

std::string hmac_md5(std::string_view key, std::string_view message) {
  GHmac* hmac = g_hmac_new(G_CHECKSUM_MD5, reinterpret_cast<const guchar*>(key.data()), key.size());
  // An empty string instead of 16 bytes tells the caller that no HMAC was made.
  if (!hmac) return {};
  g_hmac_update(hmac, reinterpret_cast<const guchar*>(message.data()), static_cast<gssize>(message.size()));
  std::string digest(16, '\0');
  gsize length = digest.size();
  g_hmac_get_digest(hmac, reinterpret_cast<guint8*>(digest.data()), &length);
  g_hmac_unref(hmac);
  return digest;
}

}  // namespace kasanemi::platform
