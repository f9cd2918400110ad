// Base64 in both readings; whatever decodes must encode back to the same bytes.
#include <cstdint>
#include <string>

#include "core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& decoded : {kasanemi::base64_decode(text), kasanemi::base64_decode_whole_groups(text)}) {
    if (!decoded) continue;
    if (kasanemi::base64_decode(kasanemi::base64_encode(*decoded)) != decoded) __builtin_trap();
  }
  if (kasanemi::base64_decode(kasanemi::base64_encode(text)) != text) __builtin_trap();
  return 0;
}
