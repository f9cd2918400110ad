// The built launcher on a Windows without the WebView2 runtime (Wine has none): it loads the
// real WebView2Loader.dll from its folder, shows the shell-failure message in an error box,
// ends with status 1 once the box is answered, and the launch still gets its log block and
// its row in the launch CSV (written by the exit hook).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <windows.h>

#include "test_files.h"
#include "core/paths.h"
#include "platform/windows/wide.h"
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
  if (webview::load_shell(KASANEMI_BINARY_DIR).shell) GTEST_SKIP() << "a WebView2 runtime is installed here";
  testing::ScratchFolder folder("ランタイムなし");
  fs::copy_file(built, folder.path() / path_from_utf8("カサネミ.exe"));
  fs::copy_file(loader, folder.path() / "WebView2Loader.dll");

  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  int status = -1;
  std::thread launch([&status] { status = std::system("カサネミ.exe"); });
  // The error box, found and read from here as any program may read another's box.
  HWND box = nullptr;
  for (int i = 0; i < 600 && !box; ++i) {
    box = FindWindowW(L"#32770", L"カサネミ");
    if (!box) Sleep(100);
  }
  fs::current_path(previous);
  if (!box) {
    launch.detach();
    FAIL() << "no box titled カサネミ appeared";
  }
  wchar_t text[4096] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 4096);  // the box's message
  // The launcher is still running while its box waits: nothing is written yet.
  EXPECT_FALSE(fs::exists(folder.path() / path_from_utf8("カサネミ_計測.csv")));
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  launch.join();
  EXPECT_EQ(status, 1);

  const std::string box_text = platform::utf8_from_wide(text);
  EXPECT_TRUE(box_text.starts_with("表示部品（WebView2）の読み込みに失敗しました。")) << box_text;
  EXPECT_NE(box_text.find("エラー内容:\nRuntimeError: WebView2 ランタイムが見つかりません"), std::string::npos)
      << box_text;
  EXPECT_NE(box_text.find(utf8_from_path(folder.path() / path_from_utf8("カサネミ.exe"))), std::string::npos)
      << box_text;
  EXPECT_TRUE(box_text.ends_with("\n    https://go.microsoft.com/fwlink/p/?LinkId=2124703")) << box_text;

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
