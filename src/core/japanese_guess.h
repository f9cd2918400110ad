#pragma once
// Telling two readings of the same bytes apart: the one that reads as Japanese text wins.
// Bytes written in EUC-JP are often valid Shift_JIS too, as runs of half-width katakana.
#include <string_view>

namespace kasanemi {

// Hiragana, katakana and kanji count for the text, half-width katakana against it.
long japanese_likeness(std::string_view utf8);

}  // namespace kasanemi
