#pragma once
// The INI dialect of hand-written settings files: sections, "key = value" or "key: value",
// full-line comments, indented continuation lines, a DEFAULT section seen by every section,
// and strict errors for duplicates and stray lines. Names compare exactly, with case.
// Values are raw: no substitution of any kind happens here.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kasanemi {

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // in file order
};

class IniDocument {
 public:
  // Sections in file order, DEFAULT excluded.
  const std::vector<IniSection>& sections() const { return _sections; }
  bool has_section(std::string_view name) const;
  // The key's value in that section, or the DEFAULT section's value, or no value.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  // Own keys of the section followed by DEFAULT keys it does not override.
  std::vector<std::pair<std::string, std::string>> items(std::string_view section) const;
  const IniSection& defaults() const { return _defaults; }

 private:
  friend struct IniParser;
  std::vector<IniSection> _sections;
  IniSection _defaults{"DEFAULT", {}};
};

struct IniError {
  std::string kind;         // short and stable, e.g. "DuplicateOptionError"
  std::string description;  // one line that names the offending line number
};

struct IniParseResult {
  bool ok = false;
  IniDocument document;
  IniError error;
};

IniParseResult parse_ini(std::string_view text);

}  // namespace kasanemi
