// The freedesktop formats behind the Linux shortcuts, as plain text in and out: portable, so
// every build can read and write them.
#include <sstream>

#include "core/paths.h"
#include "platform/shortcuts.h"

namespace kasanemi::platform::xdg {
namespace {

// Characters that force an Exec argument into double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
// Characters that need a backslash inside the double quotes.
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

}  // namespace

std::string exec_argument(std::string_view argument) {
  const bool quoted = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  for (const char c : argument) {
    if (quoted && kEscapedInQuotes.find(c) != std::string_view::npos) out += '\\';
    out += c;
    // A lone '%' would start a field code.
    if (c == '%') out += '%';
  }
  if (quoted) out += '"';
  return out;
}

std::string string_value(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // Key-file readers drop blanks at either end of a value unless escaped.
      case ' ': out += (i == 0 || i + 1 == text.size()) ? "\\s" : " "; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktop_entry(const Shortcut& shortcut) {
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + string_value(shortcut.name) + "\n";
  text += "Comment=" + string_value(shortcut.description) + "\n";
  const std::string arguments = shortcut.arguments.empty() ? "" : " " + shortcut.arguments;
  text += "Exec=" + string_value(exec_argument(shortcut.target) + arguments) + "\n";
  text += "Path=" + string_value(shortcut.working_folder) + "\n";
  // An ELF file carries no icon; the theme's generic program icon stands in.
  text += "Icon=application-x-executable\n";
  text += "Terminal=false\n";
  return text;
}

std::optional<std::string> user_dir_from_text(std::string_view text, std::string_view name, std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view p = line;
    auto skip_blanks = [&p] {
      while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    };
    skip_blanks();
    if (!p.starts_with(key)) continue;
    p.remove_prefix(key.size());
    skip_blanks();
    if (!p.starts_with('=')) continue;
    p.remove_prefix(1);
    skip_blanks();
    if (!p.starts_with('"')) continue;
    p.remove_prefix(1);
    std::string value;
    if (p.starts_with("$HOME/") || p.starts_with("$HOME\"")) {
      value = home;
      p.remove_prefix(5);
    } else if (!p.starts_with('/')) {
      continue;  // only absolute paths and paths under $HOME are allowed
    }
    for (size_t i = 0; i < p.size() && p[i] != '"'; ++i) {
      if (p[i] == '\\' && i + 1 < p.size()) ++i;
      value += p[i];
    }
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    found = value;  // a later line wins, as in the desktop's own reader
  }
  return found;
}

std::optional<std::string> user_dir(const std::string& dirs_file, std::string_view name, std::string_view home) {
  const auto text = read_file(dirs_file);
  if (!text) return std::nullopt;
  return user_dir_from_text(*text, name, home);
}

}  // namespace kasanemi::platform::xdg
