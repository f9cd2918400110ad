#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

#include "platform/package.h"

namespace kasanemi::platform {

std::string sha256(std::string_view bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
  std::string digest(32, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool done = BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // BCryptHashData takes at most 4 GiB at a time.
  for (std::size_t offset = 0; done && offset < bytes.size();) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size() - offset, 1u << 30));
    done = BCRYPT_SUCCESS(BCryptHashData(
        hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + offset)), chunk, 0));
    offset += chunk;
  }
  done = done && BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), 32, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return done ? digest : std::string();
}

// The single-file package's unpacking parent comes with the Windows packages; until then an
// executable is run as it is, as if it carried no payload.
std::optional<PackageRun> run_single_file_package(char**, const char*) { return std::nullopt; }

}  // namespace kasanemi::platform
