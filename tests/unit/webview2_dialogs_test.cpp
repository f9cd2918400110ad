// The WebView2 shell's file dialogs, answered from outside as a user would: the save dialog
// opens in its first folder with its name and title, adds the filter's extension to a typed
// name, and gives nothing when cancelled; the open dialog gives the file chosen.
#include <gtest/gtest.h>

#include <thread>

#include "test_desktop_driver.h"
#include "test_files.h"
#include "core/paths.h"
#include "platform/windows/com.h"
#include "webview/webview2/dialogs.h"

namespace kasanemi::webview::webview2 {
namespace {

// Waits for the dialog titled `title`, then sends the keys (xdotool key arguments; a
// "type:" entry types its text instead).
std::string answer(const std::string& title, const std::vector<std::string>& steps) {
  std::string script = "w=$(timeout 30 xdotool search --sync --onlyvisible --name '^" + title +
                       "$' | head -n 1)\n[ -n \"$w\" ] || exit 3\nxdotool windowfocus --sync \"$w\"\nsleep 0.5\n";
  for (const auto& step : steps) {
    if (step.starts_with("type:"))
      script += "xdotool type --delay 20 '" + step.substr(5) + "'\n";
    else
      script += "xdotool key --clearmodifiers " + step + "\n";
  }
  return script;
}

class Webview2Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::paths_have_drives()) GTEST_SKIP() << "Windows dialogs";
    auto found = testing::DesktopDriver::find();
    if (found) driver_.emplace(std::move(*found));
    if (!driver_) GTEST_SKIP() << "xdotool is not reachable from here to answer the dialog";
    ASSERT_TRUE(com_.usable());
  }

  // Runs the dialog on this thread while the driver answers it on another.
  template <class Show>
  auto answered(const std::string& script, Show show) {
    bool done = false;
    std::thread helper([&] { done = driver_->run(script); });
    auto chosen = show();
    helper.join();
    EXPECT_TRUE(done) << "the dialog was not answered";
    return chosen;
  }

  platform::ComApartment com_;
  std::optional<testing::DesktopDriver> driver_;
  testing::ScratchFolder folder_{"保存先"};
};

TEST_F(Webview2Dialogs, SaveDialogOpensInItsFolderWithItsNameAndExtension) {
  SaveDialogOptions options;
  options.title = "保存の試験";
  options.file_name = "結果.txt";
  options.filters = {{"txt ファイル (*.txt)", {"*.txt"}}, {"すべてのファイル (*.*)", {"*.*"}}};
  options.folder = folder_.str();
  const struct {
    const char* label;
    std::vector<std::string> steps;
    std::optional<std::string> expected;
  } cases[] = {
      {"as proposed", {"Return"}, folder_ / "結果.txt"},
      {"typed without extension", {"Home", "shift+End", "type:other", "Return"}, folder_ / "other.txt"},
      {"cancelled", {"Escape"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen = answered(answer(options.title, c.steps), [&] { return save_file(nullptr, options); });
    EXPECT_EQ(chosen, c.expected) << c.label;
  }
}

TEST_F(Webview2Dialogs, OpenDialogGivesTheChosenFileOrNothing) {
  // An ASCII path the driver can type, reached through Wine's drive for the Unix root.
  testing::write_file(path_from_utf8("Z:" + driver_->unix_path("pick.txt")), "x");
  std::string typed = "Z:" + driver_->unix_path("pick.txt");
  for (char& ch : typed)
    if (ch == '/') ch = '\\';
  const std::vector<FileFilter> filters = {{"txt ファイル (*.txt)", {"*.txt"}}};
  const auto chosen = answered(answer("開く試験", {"type:" + typed, "Return"}),
                               [&] { return open_files(nullptr, "開く試験", filters, true); });
  ASSERT_TRUE(chosen);
  ASSERT_EQ(chosen->size(), 1u);
  EXPECT_EQ(testing::read_file(path_from_utf8(chosen->front())), "x") << chosen->front();
  EXPECT_EQ(answered(answer("開く試験", {"Escape"}), [&] { return open_files(nullptr, "開く試験", filters, false); }),
            std::nullopt);
}

}  // namespace
}  // namespace kasanemi::webview::webview2
