// The copyable text window driven from outside, as a person would: keyboard focus starts on
// "閉じる", Shift+Tab and Space press "コピー", Escape closes.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "test_desktop_driver.h"
#include "test_paths.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "platform/text_window.h"

namespace kasanemi {
namespace {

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
  const auto driver = testing::DesktopDriver::find();
  if (!driver) GTEST_SKIP() << "xdotool and xclip are not reachable from here";
  const std::string title = "kasanemi-text-window-" + std::to_string(platform::process_id());

  // Japanese, blank and tab characters, and a line wider than the window's 88 columns.
  const std::string text = "カサネミ v1.21\n\n実行体（exe／フォルダ）:\n  C:\\重ね見\\カサネミ.exe\n\tタブ\n" +
                           std::string(120, '=') + "\n最後の行";
  bool driven = false;
  std::thread helper([&] { driven = driver->run(driver_script(title, driver->unix_path("clipboard.txt"))); });
  const bool shown = platform::show_text_window(title, text, 88, 10);
  helper.join();
  // Windows always has a window to show; elsewhere a missing display is no fault.
  if (!shown && !testing::paths_have_drives()) GTEST_SKIP() << "no window can be shown here (no display)";
  ASSERT_TRUE(shown);
  EXPECT_TRUE(driven) << "the window never appeared, or Escape did not close it";
  EXPECT_EQ(driver->read("clipboard.txt"), text);
}

}  // namespace
}  // namespace kasanemi
