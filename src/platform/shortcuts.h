#pragma once
// Shortcuts to a program in the user's own folders: the desktop and the applications menu.
// None of these throws; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi::platform {

enum class ShortcutPlace { desktop, menu };

// The folder the user's session registers for the place, whether or not it exists, or no
// value when none is registered. Callers check existence and pick their own fallback.
std::optional<std::string> registered_folder(ShortcutPlace place);

// Makes the menu folder where the system defines it but a new account does not have it yet,
// parents included and private to the user. True when the folder exists afterwards. The
// desktop folder is the user's own and is never made: false for it.
bool make_standard_folder(ShortcutPlace place);

// How a shortcut file's name ends, dot included.
std::string shortcut_suffix();

struct Shortcut {
  std::string link_path;  // the shortcut file to create or replace
  std::string target;     // absolute path of the program it starts
  std::string working_folder;
  std::string name;
  std::string description;
  std::string arguments{};  // command-line text after the target, already quoted; usually none
};

// Writes the file directly, then through the desktop's own installer tool when that did not
// leave a file. True when a file exists at link_path afterwards. Blocks while a tool runs.
bool create_shortcut(ShortcutPlace place, const Shortcut& shortcut);

// The shortcut file as the desktop reads it back (link_path, target, working folder, name,
// description, arguments), or no value when it cannot be read as a shortcut.
std::optional<Shortcut> read_shortcut(const std::string& link_path);

// The freedesktop formats behind the Linux shortcuts: plain text in and out.
namespace xdg {

// One argument of an Exec value: quoted when it holds a reserved character, '%' doubled.
// Not yet escaped as a string value.
std::string exec_argument(std::string_view argument);

// Text escaped as a Desktop Entry string value (backslash, line breaks, edge blanks).
std::string string_value(std::string_view text);

// The whole Desktop Entry file of an application shortcut.
std::string desktop_entry(const Shortcut& shortcut);

// The user folder `name` ("DESKTOP") from the text of a user-dirs.dirs file, with "$HOME"
// replaced by `home`; no value when the text names none or only a relative one.
std::optional<std::string> user_dir_from_text(std::string_view text, std::string_view name, std::string_view home);

// The same, read from the file; no value when the file cannot be read.
std::optional<std::string> user_dir(const std::string& dirs_file, std::string_view name, std::string_view home);

// The second route alone: hands the entry to xdg-desktop-icon or xdg-desktop-menu and waits.
// True when a file exists at link_path afterwards.
bool install_with_tool(ShortcutPlace place, const Shortcut& shortcut);

}  // namespace xdg

// The text behind the Windows shortcuts' second route, a PowerShell command: plain text out.
namespace powershell {

// Text as a PowerShell single-quoted string: in apostrophes, every character PowerShell takes
// for a single quote (the apostrophe and U+2018 to U+201B) doubled.
std::string single_quoted(std::string_view text);

// The command that writes the shortcut through the WScript.Shell object.
std::string shortcut_command(const Shortcut& shortcut);

}  // namespace powershell
}  // namespace kasanemi::platform
