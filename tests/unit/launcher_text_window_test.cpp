// The copyable text window driven from outside, as a person would: keyboard focus starts on
// "閉じる", Shift+Tab and Space press "コピー", Escape closes. Runs where the X tools of the
// test bed are reachable: on Linux itself, or from Wine through its Z: drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "test_files.h"
#include "test_paths.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "platform/text_window.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

struct UnixSide {
  std::string root;    // prefix that turns a Unix path into one this program can open
  std::string launch;  // how the command interpreter starts a Unix program and waits for it
};

std::optional<UnixSide> unix_side() {
  const UnixSide side = testing::paths_have_drives() ? UnixSide{"Z:", "start /wait /unix "} : UnixSide{"", ""};
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xclip", "/bin/sh"}) {
    if (!fs::exists(path_from_utf8(side.root + tool))) return std::nullopt;
  }
  return side;
}

// Waits for the window, presses "コピー" from the keyboard, saves what the clipboard then
// holds, and closes the window with Escape whatever happened before.
std::string driver_script(const std::string& title, const std::string& clip_file) {
  return "w=$(timeout 30 xdotool search --sync --onlyvisible --name '^" + title + "$' | head -n 1)\n"
         "[ -n \"$w\" ] || exit 3\n"
         "xdotool windowfocus --sync \"$w\"\n"
         "xdotool key --clearmodifiers shift+Tab space\n"
         "for i in $(seq 50); do\n"
         "  xclip -o -selection clipboard > '" + clip_file + "' 2>/dev/null && [ -s '" + clip_file + "' ] && break\n"
         "  sleep 0.2\n"
         "done\n"
         "xdotool key --window \"$w\" Escape || xdotool key Escape\n"
         // Still open: Escape failed. Alt+F4 ends the wait so that the test can report it.
         "for i in $(seq 25); do\n"
         "  xdotool search --onlyvisible --name '^" + title + "$' > /dev/null || exit 0\n"
         "  sleep 0.2\n"
         "done\n"
         "xdotool key --window \"$w\" alt+F4\n"
         "exit 4\n";
}

TEST(LauncherTextWindow, CopyPutsTheWholeTextOnTheClipboardAndEscapeCloses) {
  const auto side = unix_side();
  if (!side) GTEST_SKIP() << "xdotool and xclip are not reachable from here";
  const std::string stamp = std::to_string(platform::process_id());
  const std::string title = "kasanemi-text-window-" + stamp;
  const std::string unix_folder = "/tmp/kasanemi_text_window_" + stamp;
  fs::create_directories(path_from_utf8(side->root + unix_folder));
  const std::string script = unix_folder + "/drive.sh";
  const std::string clip_file = unix_folder + "/clipboard.txt";
  testing::write_file(path_from_utf8(side->root + script), driver_script(title, clip_file));

  // Japanese, blank and tab characters, and a line wider than the window's 88 columns.
  const std::string text = "カサネミ v1.21\n\n実行体（exe／フォルダ）:\n  C:\\重ね見\\カサネミ.exe\n\tタブ\n" +
                           std::string(120, '=') + "\n最後の行";
  int driver_status = -1;
  std::thread driver([&] { driver_status = std::system((side->launch + "/bin/sh " + script).c_str()); });
  const bool shown = platform::show_text_window(title, text, 88, 10);
  driver.join();
  const std::string clipboard = testing::read_file(path_from_utf8(side->root + clip_file));
  fs::remove_all(path_from_utf8(side->root + unix_folder));
  // Windows always has a window to show; elsewhere a missing display is no fault.
  if (!shown && !testing::paths_have_drives()) GTEST_SKIP() << "no window can be shown here (no display)";
  ASSERT_TRUE(shown);
  EXPECT_EQ(driver_status, 0) << "3: the window never appeared, 4: Escape did not close it";
  EXPECT_EQ(clipboard, text);
}

}  // namespace
}  // namespace kasanemi
