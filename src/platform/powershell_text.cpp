// PowerShell command text for the Windows shortcuts' second route: portable, so every build
// can write and check it.
#include <array>

#include "platform/shortcuts.h"

namespace kasanemi::platform::powershell {
namespace {

// The apostrophe and the typographic single quotes U+2018 to U+201B, as UTF-8.
constexpr std::array<std::string_view, 5> kSingleQuotes = {"'", "\u2018", "\u2019", "\u201A", "\u201B"};

}  // namespace

std::string single_quoted(std::string_view text) {
  std::string out = "'";
  std::size_t i = 0;
  while (i < text.size()) {
    bool quote = false;
    for (const std::string_view q : kSingleQuotes) {
      if (text.substr(i, q.size()) == q) {
        out.append(q).append(q);
        i += q.size();
        quote = true;
        break;
      }
    }
    if (!quote) out += text[i++];
  }
  return out + "'";
}

std::string shortcut_command(const Shortcut& shortcut) {
  std::string command = "$s=(New-Object -ComObject WScript.Shell).CreateShortcut(" +
                        single_quoted(shortcut.link_path) + ");";
  command += "$s.TargetPath=" + single_quoted(shortcut.target) + ";";
  if (!shortcut.arguments.empty()) command += "$s.Arguments=" + single_quoted(shortcut.arguments) + ";";
  command += "$s.WorkingDirectory=" + single_quoted(shortcut.working_folder) + ";";
  command += "$s.Description=" + single_quoted(shortcut.description) + ";";
  command += "$s.IconLocation=" + single_quoted(shortcut.target + ",0") + ";";
  command += "$s.Save()";
  return command;
}

}  // namespace kasanemi::platform::powershell
