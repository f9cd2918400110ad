/*
 * Adds or subtracts one per code point and leaves others at zero, so 漢字ｱ scores 2 - 1 = 1.
 */
#include "core/japanese_guess.h"

#include "core/text.h"

namespace kasanemi {

long japanese_likeness(std::string_view utf8) {
  long score = 0;
  for (const char32_t c : to_utf32(utf8)) {
    if ((c >= 0x3041 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) {
      ++score;
    } else if (c >= 0xFF61 && c <= 0xFF9F) {
      --score;
    }
  }
  return score;
}

}  // namespace kasanemi
