#pragma once
// Unicode text helpers. All text is UTF-8 in std::string; ICU does the Unicode work.
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi {

// Leading and trailing Unicode White_Space removed (U+3000 included).
std::string trim(std::string_view text);

// Trailing Unicode White_Space removed.
std::string trim_end(std::string_view text);

// Columns on a fixed-width screen: East Asian Width W, F and A count two, all else one.
int display_width(std::string_view text);

// The text followed by blanks up to `width` columns; never cut when already wider.
std::string pad(std::string_view text, int width);

// Full Unicode lower-casing (not locale-dependent).
std::string to_lower(std::string_view text);

// Unicode case-folded form, for case-insensitive comparison.
std::string fold_case(std::string_view text);

// Only A-Z lowered: for schemes, extensions and other ASCII words, where Unicode rules must
// not change what matches.
std::string to_lower_ascii(std::string text);
// Whether the text starts with `lower_prefix` (given in lower case), ASCII letters of the
// text matched in either case.
bool starts_with_ascii_nocase(std::string_view text, std::string_view lower_prefix);

// Every occurrence of `from` replaced, left to right; text put in is never searched again.
std::string replace_all(std::string text, std::string_view from, std::string_view to);

// The parts with the separator between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// The text without any of these bytes at either end.
std::string strip_chars(std::string_view text, std::string_view chars);

// At most `max_bytes` bytes of the text, never ending inside a UTF-8 sequence.
std::string cut_utf8(std::string_view text, std::size_t max_bytes);

// The text with every control character (C0, DEL, NEL, the Unicode line and paragraph
// separators) written as an escape ("\n", "\x1b", "\u2028"), so that it stays on one line.
std::string on_one_line(std::string_view text);

std::u32string to_utf32(std::string_view text);
std::string to_utf8(std::u32string_view text);

}  // namespace kasanemi
