// The .lnk that --install writes, read back byte by byte as a program in the system's code
// page reads it: the LinkInfo's ANSI path is the target in code page 932 (not UTF-8, the
// launcher's own code page), its UTF-16 path the target itself, and the shell's own reader
// still finds the target. A name the code page cannot hold keeps the link as the shell wrote it.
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

}  // namespace
}  // namespace kasanemi
