#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/digests.h"

namespace kasanemi::platform {

namespace {

// One digest of `bytes` with the named algorithm, keyed (HMAC) when `key` is not empty.
std::string digest_of(LPCWSTR algorithm_name, std::string_view key, std::string_view bytes, ULONG size) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  const ULONG flags = key.empty() ? 0 : BCRYPT_ALG_HANDLE_HMAC_FLAG;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, algorithm_name, nullptr, flags))) return {};
  std::string digest(size, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0,
                                              reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
                                              static_cast<ULONG>(key.size()), 0));
  // BCryptHashData takes at most 4 GiB at a time.
  for (std::size_t offset = 0; done && offset < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
    done = BCRYPT_SUCCESS(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)), chunk, 0));
    offset += chunk;
  }
  done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), size, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done ? digest : std::string();
}

}  // namespace

std::string sha256(std::string_view bytes) { return digest_of(BCRYPT_SHA256_ALGORITHM, {}, bytes, 32); }

std::string hmac_md5(std::string_view key, std::string_view message) {
  // An empty key would open the plain hash; HMAC pads a short key with zeros, so one zero byte
  // gives the same result.
  return digest_of(BCRYPT_MD5_ALGORITHM, key.empty() ? std::string_view("\0", 1) : key, message, 16);
}

}  // namespace kasanemi::platform
