#pragma once
// What the command line asks the launcher to do.
#include <string>
#include <vector>

namespace kasanemi {

struct CommandLine {
  enum class Action { open_window, help, version, install, unknown_option };
  Action action = Action::open_window;
  std::string offending;  // with unknown_option: the first such argument
};

// Reads the arguments after the program name in stages (help, version, install, unknown
// option), each stage over all arguments. An argument that names an existing file or folder
// is a plain argument even when it begins with "/" or "-": on Linux every absolute path
// begins with "/". Plain arguments leave the window to open.
CommandLine read_command_line(const std::vector<std::string>& args);

}  // namespace kasanemi
