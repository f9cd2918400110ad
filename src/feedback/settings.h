#pragma once
// feedback.ini: where it lies, how it is read (the INI dialect with "%" expansion), and the
// settings record the rest of the desk works from. Reading never fails towards the caller;
// the outcome is described in the record's "_state".
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ini.h"

namespace kasanemi::feedback {

inline constexpr const char* CONFIG_NAME = "feedback.ini";
inline constexpr const char* MODULE_VERSION = "1.2";

// Every key of DEFAULTS, plus "_path" and "_state".
using Config = std::map<std::string, std::string, std::less<>>;

struct SettingKey {
  std::string key;
  std::string fallback;
  std::vector<std::string> aliases;  // tried after the key itself, in this order
};
const std::vector<SettingKey>& DEFAULTS();

// Sections searched, in order; DEFAULT is never searched itself.
const std::vector<std::string>& SECTIONS();

// The file beside the executable, else the bundle's copy, else where it belongs.
std::string config_path(const std::string& here, const std::string& bundle);

// UTF-8 (a BOM skipped), else code page 932; no value when unreadable or undecodable.
std::optional<std::string> read_text(const std::string& path);

// A setting failed to expand: the kind and description the state line shows.
struct ExpandError {
  std::string kind;
  std::string description;
};

// The value of `key` in `section` (or DEFAULT) with "%%" and "%(name)s" expanded, ten
// levels at most. Throws ExpandError.
std::string expanded_value(const IniDocument& doc, std::string_view section, std::string_view key);

// The record made from a file's text (defaults when a lookup or the parse fails).
Config config_from_text(std::string_view text, const std::string& path);

// The record for a path as `current_config` reads it.
Config read_config(const std::string& path);

Config default_config(const std::string& path);

// Trimmed, double then single quotes dropped from both ends.
std::string clean_value(std::string_view raw);
// As clean_value, except that an address setting that reads as an address list keeps its
// quotes.
std::string clean_value_of(std::string_view key, std::string_view raw);

bool as_bool(std::string_view text, bool fallback);

// The ca_file setting as a path (relative to feedback.ini's folder), or "" when not set.
std::string extra_authority_file(const Config& cfg);

// The setting's text ("" for an unknown key).
const std::string& setting(const Config& cfg, std::string_view key);

}  // namespace kasanemi::feedback
