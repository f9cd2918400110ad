/*
 * Runs compiled ICU patterns over UTF-8 text by converting it to UTF-16, searching there and
 * converting the pieces back. The offsets found count UTF-16 units and fit only the converted
 * string, never the UTF-8 input. A single collector gathers all matches with their groups, and
 * both splitting and replacing walk its result from left to right.
 */
#include "faq/icu_regex.h"

#include "core/failure.h"

namespace kasanemi::faq {

icu::UnicodeString wide_of(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8_of(const icu::UnicodeString& text, int32_t begin, int32_t end) {
  std::string out;
  text.tempSubStringBetween(begin, end).toUTF8String(out);
  return out;
}

Regex::Regex(std::string_view pattern, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse{};
  _pattern.reset(icu::RegexPattern::compile(wide_of(pattern), flags, parse, status));
  if (U_FAILURE(status)) throw Failure("RegexError", std::string(u_errorName(status)) + ": " + std::string(pattern));
}

bool Regex::match(std::string_view text, std::vector<std::string>* groups) const {
  // The matcher refers to this string without copying it, so the string has to outlive the
  // matcher.
  const icu::UnicodeString wide = wide_of(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(_pattern->matcher(wide, status));
  // The status is tested first because a failed creation leaves no matcher to call. An error
  // during matching also reads as no match.
  if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return false;
  if (groups) {
    groups->clear();
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
      const int32_t b = m->start(g, status), e = m->end(g, status);
      // ICU gives -1 as the start of a group that took no part; it becomes empty text, so group
      // numbers keep their places.
      groups->push_back(b < 0 ? std::string() : utf8_of(wide, b, e));
    }
  }
  return true;
}

bool Regex::find(std::string_view text) const {
  const icu::UnicodeString wide = wide_of(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(_pattern->matcher(wide, status));
  return U_SUCCESS(status) && m->find(status) && U_SUCCESS(status);
}

std::vector<Regex::Found> Regex::all(const icu::UnicodeString& text) const {
  std::vector<Found> found;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(_pattern->matcher(text, status));
  if (U_FAILURE(status)) return found;
  while (m->find(status) && U_SUCCESS(status)) {
    Found f{static_cast<size_t>(m->start(status)), static_cast<size_t>(m->end(status)), {}};
    for (int32_t g = 0; g <= m->groupCount(); ++g) {
      const int32_t b = m->start(g, status), e = m->end(g, status);
      f.groups.push_back(b < 0 ? std::string() : utf8_of(text, b, e));
    }
    found.push_back(std::move(f));
  }
  return found;
}

// "a `x` b" split on code spans gives "a ", "`x`", " b". Text between matches is added even when
// empty, so "`x`" alone gives "", "`x`", "" and matches stay at odd indexes.
std::vector<std::string> Regex::split_around(std::string_view text) const {
  const icu::UnicodeString wide = wide_of(text);
  std::vector<std::string> parts;
  int32_t at = 0;
  for (const auto& f : all(wide)) {
    parts.push_back(utf8_of(wide, at, static_cast<int32_t>(f.begin)));
    parts.push_back(f.groups[0]);
    at = static_cast<int32_t>(f.end);
  }
  parts.push_back(utf8_of(wide, at, wide.length()));
  return parts;
}

}  // namespace kasanemi::faq
