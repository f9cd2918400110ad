// The built launcher on a Windows without the WebView2 runtime (Wine has none): it loads the
// real WebView2Loader.dll from its folder, shows the shell-failure message in an error box,
// ends with status 1 once the box is answered, and the launch still gets its log block and
// its row in the launch CSV.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "test_desktop_driver.h"
#include "test_files.h"
#include "test_paths.h"
#include "core/paths.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

TEST(Webview2Launcher, WithoutTheRuntimeTheFailureIsShownAndTheLaunchStillMeasured) {
  const fs::path built = path_from_utf8(KASANEMI_BINARY_DIR) / "kasanemi.exe";
  const fs::path loader = path_from_utf8(KASANEMI_BINARY_DIR) / "WebView2Loader.dll";
  ASSERT_TRUE(fs::is_regular_file(built)) << "build the kasanemi target first";
  ASSERT_TRUE(fs::is_regular_file(loader)) << "the WebView2 SDK's loader is not in the build folder";
  // With a runtime the launcher would open its window instead.
  if (!webview::runtime_version().empty()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  const auto driver = testing::DesktopDriver::find();
  if (!driver) GTEST_SKIP() << "xdotool is not reachable from here to answer the box";

  testing::ScratchFolder folder("ランタイムなし");
  fs::copy_file(built, folder.path() / path_from_utf8("カサネミ.exe"));
  fs::copy_file(loader, folder.path() / "WebView2Loader.dll");

  // The box's text, copied by the driver through the clipboard (Wine's boxes copy with Ctrl+C).
  const std::string copied = driver->unix_path("box.txt");
  bool answered = false;
  std::thread helper([&] {
    answered = driver->run(
        "w=$(timeout 60 xdotool search --sync --onlyvisible --name '^カサネミ$' | head -n 1)\n"
        "[ -n \"$w\" ] || exit 3\n"
        "xdotool windowfocus --sync \"$w\"\n"
        "sleep 0.5\n"
        "xdotool key --clearmodifiers ctrl+c\n"
        "sleep 0.5\n"
        "timeout 5 xclip -selection clipboard -o > '" + copied + "' || true\n"
        "xdotool key --clearmodifiers Return\n");
  });
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const int status = std::system("カサネミ.exe");
  fs::current_path(previous);
  helper.join();
  EXPECT_TRUE(answered) << "no box titled カサネミ appeared";
  EXPECT_NE(status, 0);

  const std::string box = driver->read("box.txt");
  EXPECT_NE(box.find("表示部品（WebView2）の読み込みに失敗しました。"), std::string::npos) << box;
  EXPECT_NE(box.find("RuntimeError: WebView2 ランタイムが見つかりません"), std::string::npos) << box;
  EXPECT_NE(box.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::string::npos) << box;

  const std::string log = testing::read_file(folder.path() / path_from_utf8("カサネミ.log"));
  EXPECT_NE(log.find("起動要求（ここを0とする）"), std::string::npos) << log;
  EXPECT_NE(log.find("設定読込完了"), std::string::npos) << log;
  const std::string csv = testing::read_file(folder.path() / path_from_utf8("カサネミ_計測.csv"));
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF")) << "no launch CSV";
  size_t rows = 0;
  for (size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2)) ++rows;
  EXPECT_EQ(rows, 2u) << "a header and one launch row:\n" << csv;
}

}  // namespace
}  // namespace kasanemi
