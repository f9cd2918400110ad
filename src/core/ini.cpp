/*
 * Parses INI text into an IniDocument in one pass and answers lookups on the result. run() cuts
 * the text into lines and hands each to line(), which skips it, adds it to the current value, or
 * passes it to header() or setting(). Those two share the section pointer: header() aims it and
 * setting() appends there, so a setting before the first header is an error. The first error
 * empties the document and ends the parse. DEFAULT's keys are stored apart and combined with a
 * section's own only when get() or items() is called.
 */
#include "core/ini.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.h"

namespace kasanemi {

namespace {

constexpr std::string_view kDefaultSection = "DEFAULT";

const std::string* find_value(const IniSection& section, std::string_view key) {
  for (const auto& [name, value] : section.entries) {
    if (name == key) return &value;
  }
  return nullptr;
}

// Indentation is compared in characters, so a tab or U+3000 counts as one.
std::size_t indent_of(std::string_view line) {
  const std::u32string chars = to_utf32(line);
  std::size_t count = 0;
  while (count < chars.size() && u_isUWhiteSpace(static_cast<UChar32>(chars[count]))) ++count;
  return count;
}

}  // namespace

bool IniDocument::has_section(std::string_view name) const {
  return std::any_of(_sections.begin(), _sections.end(),
                     [&](const IniSection& section) { return section.name == name; });
}

std::optional<std::string> IniDocument::get(std::string_view section, std::string_view key) const {
  if (section != kDefaultSection) {
    const auto it = std::find_if(_sections.begin(), _sections.end(),
                                 [&](const IniSection& s) { return s.name == section; });
    // A section that does not exist inherits nothing, even when DEFAULT holds the key.
    if (it == _sections.end()) return std::nullopt;
    if (const auto* own = find_value(*it, key)) return *own;
  }
  if (const auto* inherited = find_value(_defaults, key)) return *inherited;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> IniDocument::items(
    std::string_view section) const {
  if (section == kDefaultSection) return _defaults.entries;
  const auto it = std::find_if(_sections.begin(), _sections.end(),
                               [&](const IniSection& s) { return s.name == section; });
  if (it == _sections.end()) return {};
  auto merged = it->entries;
  for (const auto& entry : _defaults.entries) {
    // An own key hides the DEFAULT one, so a key is not listed twice.
    if (find_value(*it, entry.first) == nullptr) merged.push_back(entry);
  }
  return merged;
}

struct IniParser {
  IniParseResult result;
  IniSection* section = nullptr;   // the section that setting lines go to
  bool in_value = false;           // whether continuation lines extend the last entry
  std::size_t value_indent = 0;    // indentation of the line that started the value
  std::size_t pending_blanks = 0;  // blank lines kept only if more value follows

  bool fail(std::size_t line_number, std::string kind, const std::string& what) {
    result.ok = false;
    // This destroys the sections that `section` may point into, so parsing must stop here; the
    // false returned below travels up to run(), which ends its loop.
    result.document = IniDocument{};
    result.error = {std::move(kind), std::to_string(line_number) + " 行目: " + what};
    return false;
  }

  bool header(std::size_t line_number, const std::string& name) {
    in_value = false;
    if (name == kDefaultSection) {
      // As in Python's configparser, DEFAULT may be reopened; its keys stay unique.
      section = &result.document._defaults;
      return true;
    }
    auto& sections = result.document._sections;
    if (result.document.has_section(name)) {
      return fail(line_number, "DuplicateSectionError",
                  "セクション [" + name + "] が重複しています");
    }
    sections.push_back(IniSection{name, {}});
    // push_back may move the sections in memory, so the pointer is taken afresh after it.
    section = &sections.back();
    return true;
  }

  bool setting(std::size_t line_number, const std::string& content) {
    // The first of either sign splits the line: "a:b=c" gives key "a" and value "b=c".
    const auto delimiter = content.find_first_of("=:");
    if (delimiter == std::string::npos) {
      return fail(line_number, "ParsingError",
                  "セクション見出しでも設定でもない行です: '" + content + "'");
    }
    std::string key = trim(std::string_view(content).substr(0, delimiter));
    if (key.empty()) {
      return fail(line_number, "ParsingError", "キーが空です: '" + content + "'");
    }
    // Looks in this section only, so repeating a DEFAULT key elsewhere is an override, not an
    // error.
    if (find_value(*section, key) != nullptr) {
      return fail(line_number, "DuplicateOptionError",
                  "キー '" + key + "' がセクション [" + section->name + "] で重複しています");
    }
    section->entries.emplace_back(std::move(key),
                                  trim(std::string_view(content).substr(delimiter + 1)));
    in_value = true;
    pending_blanks = 0;
    return true;
  }

  bool line(std::size_t line_number, std::string_view raw) {
    const std::string content = trim(raw);
    // Comment lines return before any state changes, so one inside a multi-line value does not end
    // it.
    if (content.starts_with('#') || content.starts_with(';')) return true;
    if (content.empty()) {
      if (in_value) ++pending_blanks;
      return true;
    }
    const std::size_t indent = indent_of(raw);
    // Tested before headers and settings, so a "[x]" or "a = b" indented deeper than the setting
    // above it becomes part of that value.
    if (in_value && indent > value_indent) {
      auto& value = section->entries.back().second;
      // One newline plus one per blank line: "k = a", a blank line and "  b" give "a", two
      // newlines, "b".
      value.append(pending_blanks + 1, '\n');
      value += content;
      pending_blanks = 0;
      return true;
    }
    value_indent = indent;
    // Like configparser, the header ends at the last "]"; anything after it is ignored.
    const auto close = content.rfind(']');
    // "[a]" has its last bracket at index 2 and names "a"; "[]" has it at 1 and falls through to
    // the checks for a setting.
    if (content.front() == '[' && close != std::string::npos && close >= 2) {
      return header(line_number, content.substr(1, close - 1));
    }
    if (section == nullptr) {
      return fail(line_number, "MissingSectionHeaderError",
                  "最初のセクション見出しより前に行があります: '" + content + "'");
    }
    return setting(line_number, content);
  }

  void run(std::string_view text) {
    result.ok = true;
    std::size_t line_number = 0;
    while (!text.empty()) {
      ++line_number;
      const auto end = text.find('\n');
      std::string_view raw = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (raw.ends_with('\r')) raw.remove_suffix(1);
      if (!line(line_number, raw)) return;
    }
  }
};

IniParseResult parse_ini(std::string_view text) {
  IniParser parser;
  parser.run(text);
  return std::move(parser.result);
}

}  // namespace kasanemi
