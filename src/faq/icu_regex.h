#pragma once
// ICU regular expressions over UTF-8 text, compiled once and shared (a pattern is safe to
// use from several threads; each search makes its own matcher).
#include <unicode/regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kasanemi::faq {

class Regex {
 public:
  Regex(std::string_view pattern, uint32_t flags);
  // Groups of a match of the whole line, or false. Group 0 is the whole match.
  bool match(std::string_view text, std::vector<std::string>* groups = nullptr) const;
  bool find(std::string_view text) const;

  // Every non-overlapping match, left to right; `replace` gets the groups and returns the
  // text that stands for the match.
  template <typename Replace>
  std::string replace_each(std::string_view text, Replace replace) const;

  // The text split around the matches: even items lie between matches, odd items are matches.
  std::vector<std::string> split_around(std::string_view text) const;

 private:
  struct Found {
    size_t begin, end;  // UTF-16 offsets
    std::vector<std::string> groups;
  };
  std::vector<Found> all(const icu::UnicodeString& text) const;
  std::unique_ptr<icu::RegexPattern> _pattern;
};

icu::UnicodeString wide_of(std::string_view text);
std::string utf8_of(const icu::UnicodeString& text, int32_t begin, int32_t end);

template <typename Replace>
std::string Regex::replace_each(std::string_view text, Replace replace) const {
  const icu::UnicodeString wide = wide_of(text);
  std::string out;
  size_t at = 0;
  for (const auto& found : all(wide)) {
    out += utf8_of(wide, static_cast<int32_t>(at), static_cast<int32_t>(found.begin));
    out += replace(found.groups);
    at = found.end;
  }
  out += utf8_of(wide, static_cast<int32_t>(at), wide.length());
  return out;
}

}  // namespace kasanemi::faq
