// The .lnk that --install writes, read back byte by byte as a program in the system's code
// page reads it: the LinkInfo's ANSI path is the target in code page 932 (not UTF-8, the
// launcher's own code page), its UTF-16 path the target itself, and the shell's own reader
// still finds the target. A name the code page cannot hold keeps the link as the shell wrote it.
// Started by the command interpreter (a program in the system's code page), the link starts
// the launcher in its Japanese folder; with the ANSI path in UTF-8 the shell said "file not found".
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "test_files.h"
#include "test_paths.h"
#include "core/codec.h"
#include "core/paths.h"
#include "platform/console_output.h"
#include "platform/shortcuts.h"
#include "platform/windows/link_info.h"
#include "platform/windows/wide.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

TEST(WindowsShortcut, TheLinksAnsiPathIsInTheSystemsCodePageAndItsUnicodePathBesideIt) {
  if (platform::redirect_code_page() != 932) GTEST_SKIP() << "the test prefix is not a Japanese system";
  testing::ScratchFolder root("リンク");
  const struct {
    std::string folder;
    bool ansi_fits;
  } cases[] = {
      {"山田 太郎/デスクトップ/新しいフォルダー (2)", true},
      {"①番 #1 100%/Bob's", true},
      {"한글 폴더", false},  // no Hangul in code page 932
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = root.sub(testing::native_path(c.folder));
    fs::create_directories(path_from_utf8(folder));
    const std::string target = path_join(folder, "カサネミ.exe");
    testing::write_file(path_from_utf8(target), "MZ");
    const platform::Shortcut wanted{path_join(folder, "カサネミ.lnk"), target, folder, "カサネミ", "カサネミ", ""};
    ASSERT_TRUE(platform::create_shortcut(platform::ShortcutPlace::desktop, wanted));

    const std::string bytes = testing::read_file(path_from_utf8(wanted.link_path));
    const auto info = platform::read_link_info(bytes);
    ASSERT_TRUE(info) << "no LinkInfo in the link";
    if (c.ansi_fits) {
      EXPECT_EQ(decode(info->local_base_path_ansi + info->common_path_suffix_ansi, Encoding::cp932).value_or("(not CP932)"),
                target);
      EXPECT_EQ(platform::utf8_from_wide(info->local_base_path_unicode + info->common_path_suffix_unicode), target);
    }
    const auto read = platform::read_shortcut(wanted.link_path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->target, target);
    EXPECT_EQ(read->working_folder, folder);
    EXPECT_FALSE(fs::exists(path_from_utf8(wanted.link_path + ".ansi")));
  }
}

TEST(WindowsShortcut, ALinkStartedFromTheCommandInterpreterStartsTheLauncher) {
  if (platform::redirect_code_page() != 932) GTEST_SKIP() << "the test prefix is not a Japanese system";
  const fs::path launcher = path_from_utf8(KASANEMI_BINARY_DIR) / "kasanemi.exe";
  ASSERT_TRUE(fs::is_regular_file(launcher)) << "build the kasanemi target first";
  testing::ScratchFolder root("起動");
  const fs::path folder = root.path() / path_from_utf8("山田 太郎") / path_from_utf8("新しいフォルダー (2)");
  fs::create_directories(folder);
  const fs::path target = folder / path_from_utf8("カサネミ.exe");
  fs::copy_file(launcher, target);
  const platform::Shortcut link{utf8_from_path(folder / path_from_utf8("カサネミ.lnk")), utf8_from_path(target),
                                utf8_from_path(folder), "カサネミ", "カサネミ", "--version"};
  ASSERT_TRUE(platform::create_shortcut(platform::ShortcutPlace::desktop, link));

  // Started as from a double click: no console, so the version text comes in its window.
  const std::wstring command = L"start \"\" \"" + platform::wide_from_utf8(link.link_path) + L"\"";
  EXPECT_EQ(_wsystem(command.c_str()), 0);
  HWND window = nullptr;
  for (int i = 0; i < 300 && !window; ++i) {
    window = FindWindowW(L"KasanemiTextWindow", L"カサネミ");
    if (!window) Sleep(100);
  }
  ASSERT_NE(window, nullptr) << "the link did not start the launcher";
  wchar_t text[4096] = {};
  for (int i = 0; i < 100 && !text[0]; ++i) {  // the window comes a moment before its text
    Sleep(50);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(GetDlgItem(window, 100), WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, &ignored);
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  const std::string shown = platform::utf8_from_wide(text);
  EXPECT_TRUE(shown.starts_with("カサネミ v1.21")) << shown;
  EXPECT_NE(shown.find(utf8_from_path(target)), std::string::npos) << shown;
  // The launcher has ended before its folder goes.
  for (int i = 0; i < 100 && FindWindowW(L"KasanemiTextWindow", L"カサネミ"); ++i) Sleep(100);
  Sleep(500);
}

}  // namespace
}  // namespace kasanemi
