#pragma once
// Strict decoding of hand-written files: a wrong guess must fail, never produce mojibake.
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi {

enum class Encoding {
  utf8_sig,  // UTF-8, a leading byte-order mark dropped
  utf8,      // UTF-8, a byte-order mark kept as U+FEFF
  cp932,     // Windows code page 932 (Shift_JIS)
  euc_jp,
};

// The text as UTF-8, or no value when any byte sequence is invalid in that encoding.
std::optional<std::string> decode(std::string_view bytes, Encoding encoding);

// UTF-8 with every invalid sequence replaced by U+FFFD (a BOM dropped).
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace kasanemi
