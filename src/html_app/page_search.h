#pragma once
// Finds the newest version of the page among the exe folder and the bundle folder, so that
// a new page can be dropped beside the executable without editing any setting.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html_app/launcher_values.h"

namespace kasanemi {

// The runs of decimal digits (any script's digits) in a file stem, read as numbers.
// A stem without digits has the key (-1), below every other key.
class VersionKey {
 public:
  static VersionKey of_stem(std::u32string_view stem);
  std::strong_ordering operator<=>(const VersionKey& other) const;
  bool operator==(const VersionKey& other) const { return (*this <=> other) == 0; }
  // Numbers as decimal text without leading zeros; empty for the no-digit key.
  const std::vector<std::string>& parts() const { return _parts; }

 private:
  std::vector<std::string> _parts;
};

VersionKey version_key(std::string_view path);
// "kasa_nemi_v22.html" -> "kasa_nemi_v*.html"; no value for a stem without digits.
std::optional<std::string> name_pattern(std::string_view name);
// Windows wildcard ("*", "?") without regard to letter case.
bool wildcard_match(std::string_view pattern, std::string_view name);
std::optional<std::string> newest_html(const std::string& folder, const std::string& pattern);

// The page path; may replace HTML_NAME with the name actually found.
std::string find_html(LauncherValues& values);
std::string screen_label(const LauncherValues& values);
std::vector<std::string> unused_html(const LauncherValues& values);

}  // namespace kasanemi
