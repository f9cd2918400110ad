/*
 * Checks how the launcher turns its arguments into one action, plus the offending argument when an
 * option is unknown. The table fixes two rules: help, version and install are recognised ahead of
 * complaints about unknown options, and a path that exists is not mistaken for an option. Real
 * files in a scratch folder are needed because the second rule depends on what is on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_app/command_line.h"
#include "test_files.h"

namespace kasanemi {
namespace {

using testing::ScratchFolder;
using Action = CommandLine::Action;

TEST(LauncherCommandLine, StagesOptionsAndPathsThatLookLikeOptions) {
  ScratchFolder scratch("引数");
  const std::string file = scratch / "a.txt";
  testing::write_file(scratch.path() / "a.txt", "x");
  const std::string folder = scratch.str();
  const std::string dash_file = scratch / "-x";  // an absolute path: found as it is
  testing::write_file(scratch.path() / "-x", "x");
  // It begins with a slash and does not exist, so it must be reported as an unknown option, with
  // the whole text as the offending word.
  const std::string missing = "/kasanemi_no_such_folder/なし.txt";

  // offending stays empty for every action but unknown_option. When several arguments are wrong,
  // the first in order is named: "/nope" comes before "-y".
  const struct {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string offending;
  } cases[] = {
      {"no argument", {}, Action::open_window, ""},
      {"plain word", {"a.txt"}, Action::open_window, ""},
      {"existing file by absolute path", {file}, Action::open_window, ""},
      {"existing folder", {folder}, Action::open_window, ""},
      {"existing file whose name begins with a dash", {dash_file}, Action::open_window, ""},
      {"missing absolute path is still an option", {missing}, Action::unknown_option, missing},
      {"slash word", {"/x"}, Action::unknown_option, "/x"},
      {"lone dash", {"-"}, Action::unknown_option, "-"},
      {"lone slash, though it is the root folder", {"/"}, Action::unknown_option, "/"},
      {"first offending option in order", {file, "/nope", "-y"}, Action::unknown_option, "/nope"},
      {"case matters", {"-V"}, Action::unknown_option, "-V"},
      {"help beside a path", {file, "/?"}, Action::help, ""},
      {"help before version", {"--version", "--help"}, Action::help, ""},
      {"help hides an unknown option", {"--bogus", "-h"}, Action::help, ""},
      {"version", {"-v"}, Action::version, ""},
      {"install beats an unknown option", {"-x", "--install"}, Action::install, ""},
  };
  for (const auto& c : cases) {
    const CommandLine got = read_command_line(c.args);
    EXPECT_EQ(got.action, c.action) << c.name;
    EXPECT_EQ(got.offending, c.offending) << c.name;
  }
}

}  // namespace
}  // namespace kasanemi
