// Showing a file in the file manager, as the page's "reveal" asks: on Windows, Explorer on the
// file's folder (with the file selected where the shell can do it).
#include <gtest/gtest.h>

#include <string>

#include "test_desktop_driver.h"
#include "test_files.h"
#include "test_paths.h"
#include "core/paths.h"
#include "platform/desktop.h"

namespace kasanemi {
namespace {

using testing::ScratchFolder;

TEST(LauncherReveal, ExplorerOpensOnTheFilesFolder) {
  if (!testing::paths_have_drives()) GTEST_SKIP() << "Explorer is the file manager of Windows";
  const auto driver = testing::DesktopDriver::find();
  if (!driver) GTEST_SKIP() << "xdotool is not reachable from here to close the window again";
  ScratchFolder folder("reveal");
  const std::string file = folder.sub("比較結果 1.csv");
  testing::write_file(path_from_utf8(file), "a,b\n");

  std::string error;
  ASSERT_TRUE(platform::show_in_file_manager(file, error)) << error;
  // A window on the folder appears; it is closed again so that nothing stays open, and when
  // it does not appear, the windows there are listed and closed all the same.
  const std::string name = file_name(folder.str());
  const std::string names = driver->unix_path("names.txt");
  EXPECT_TRUE(driver->run("w=$(timeout 30 xdotool search --sync --onlyvisible --name '" + name +
                          "' | head -n 1)\n"
                          "if [ -z \"$w\" ]; then\n"
                          "  for v in $(xdotool search --onlyvisible --name '.'); do\n"
                          "    xdotool getwindowname \"$v\" >> '" + names + "'\n"
                          "    xdotool key --window \"$v\" alt+F4\n"
                          "  done\n"
                          "  exit 3\n"
                          "fi\n"
                          "xdotool key --window \"$w\" alt+F4\n"))
      << "no window named after " << name << "; windows: " << driver->read("names.txt");
}

}  // namespace
}  // namespace kasanemi
