/*
 * Decodes, measures, trims, escapes and re-encodes UTF-8 text. Code that needs whole characters
 * steps through the bytes with next_code_point, which moves a shared offset forward; case mapping
 * goes through an ICU string and back; the rest works on plain bytes, where ASCII rules or exact
 * matches are enough. The functions keep no state between calls and return new values, and
 * ill-formed bytes are carried along or replaced instead of stopping the work.
 */
#include "core/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kasanemi {

namespace {

// Invalid UTF-8 comes back as a negative code point; callers treat it as an ordinary
// one-column, non-blank character rather than failing.
UChar32 next_code_point(std::string_view text, std::size_t& offset) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto i = static_cast<std::int32_t>(offset);
  UChar32 c = 0;
  // U8_NEXT moves past at least one byte even when the sequence is ill-formed, so a loop that runs
  // until the offset reaches the size always ends. The offset must be below the size on entry.
  U8_NEXT(bytes, i, length, c);
  offset = static_cast<std::size_t>(i);
  return c;
}

// The sign test keeps the negative mark of an ill-formed sequence away from the ICU property
// lookup.
bool is_blank(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// ICU puts U+FFFD in place of ill-formed sequences here, so the case functions do not hand such
// bytes back unchanged.
icu::UnicodeString to_unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string to_std(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

// One forward pass: begin is fixed at the first non-blank character, while end moves past every
// non-blank one, so blanks inside survive. For " a b " begin is 1 and end is 4, which gives "a b".
std::string trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool seen = false;
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    if (!is_blank(next_code_point(text, offset))) {
      if (!seen) begin = start;
      seen = true;
      end = offset;
    }
  }
  return seen ? std::string(text.substr(begin, end - begin)) : std::string();
}

int display_width(std::string_view text) {
  int width = 0;
  for (std::size_t offset = 0; offset < text.size();) {
    const UChar32 c = next_code_point(text, offset);
    int columns = 1;
    if (c >= 0) {
      switch (u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH)) {
        case U_EA_WIDE:
        case U_EA_FULLWIDTH:
        case U_EA_AMBIGUOUS:
          columns = 2;
          break;
        default:
          break;
      }
    }
    width += columns;
  }
  return width;
}

std::string pad(std::string_view text, int width) {
  std::string out(text);
  const int missing = width - display_width(text);
  // The shortfall is counted in columns, not bytes: "あA" is three columns wide, so a width of 5
  // adds two blanks.
  if (missing > 0) out.append(static_cast<std::size_t>(missing), ' ');
  return out;
}

std::string trim_end(std::string_view text) {
  std::u32string chars = to_utf32(text);
  size_t end = chars.size();
  while (end > 0 && u_isUWhiteSpace(static_cast<UChar32>(chars[end - 1]))) --end;
  // With nothing to trim the bytes come back exactly as given. Otherwise the text is rebuilt from
  // code points, and ill-formed sequences become U+FFFD.
  if (end == chars.size()) return std::string(text);
  chars.resize(end);
  return to_utf8(chars);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` is found at every position, so the loop below would never end.
  if (from.empty()) return text;
  // The search resumes behind the inserted text. Replacing "a" by "aa" in "aa" therefore stops at
  // "aaaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// `chars` is a set of single bytes; a multi-byte character in it would be matched byte by byte.
std::string strip_chars(std::string_view text, std::string_view chars) {
  const auto begin = text.find_first_not_of(chars);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(chars);
  return std::string(text.substr(begin, end - begin + 1));
}

std::string to_lower(std::string_view text) {
  auto unicode = to_unicode(text);
  // The root locale keeps language rules out, such as the Turkish one that lowers "I" to a dotless
  // i.
  return to_std(unicode.toLower(icu::Locale::getRoot()));
}

std::string to_lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view lower_prefix) {
  return text.size() >= lower_prefix.size() && to_lower_ascii(std::string(text.substr(0, lower_prefix.size()))) == lower_prefix;
}

std::string fold_case(std::string_view text) {
  // Folding can change the length ("ß" becomes "ss"), so offsets into the result do not fit the
  // original text.
  auto unicode = to_unicode(text);
  return to_std(unicode.foldCase(U_FOLD_CASE_DEFAULT));
}

std::string cut_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // text[end] is the first byte left out. For "aあ" (1 + 3 bytes) and a limit of 3, end backs from
  // 3 to 1, and only "a" is kept.
  std::size_t end = max_bytes;
  // Back over continuation bytes to the start of the sequence that does not fit.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

std::string on_one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  static const char* const hex = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        // The high half of the byte comes first: 0x1B gives hex[1] and hex[11], written "\x1b".
        default: out += std::string("\\x") + hex[c >> 4] + hex[c & 15];
      }
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      out += "\\u0085";
      // NEL takes two bytes in UTF-8 (C2 85); the second is skipped here, since the escape already
      // stands for both.
      ++i;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  // The byte count is an upper bound, because each code point takes at least one byte.
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const UChar32 c = next_code_point(text, offset);
    out.push_back(c >= 0 ? static_cast<char32_t>(c) : U'\uFFFD');
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char32_t raw : text) {
    auto c = static_cast<UChar32>(raw);
    // Surrogates and values past U+10FFFF have no UTF-8 form.
    if (raw > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
    std::uint8_t buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    bool failed = false;
    U8_APPEND(buffer, length, U8_MAX_LENGTH, c, failed);
    (void)failed;  // cannot happen: the buffer fits any code point
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
  }
  return out;
}

}  // namespace kasanemi
