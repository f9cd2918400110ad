// The strict decoders (UTF-8, code page 932, EUC-JP) and the lossy one: whatever they give
// is valid UTF-8, and a strict UTF-8 reading changes nothing.
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "core/codec.h"

namespace {
bool valid_utf8(const std::string& text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using kasanemi::Encoding;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const auto encoding : {Encoding::utf8_sig, Encoding::utf8, Encoding::cp932, Encoding::euc_jp}) {
    const auto text = kasanemi::decode(bytes, encoding);
    if (text && !valid_utf8(*text)) __builtin_trap();
    if (text && encoding == Encoding::utf8 && *text != bytes) __builtin_trap();
  }
  if (!valid_utf8(kasanemi::decode_utf8_lossy(bytes))) __builtin_trap();
  return 0;
}
