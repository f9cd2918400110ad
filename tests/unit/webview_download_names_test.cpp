/*
 * Checks how a suggested download name becomes a path that can be written. A name is first cleaned
 * and shortened, then numbered until it is free in its folder. The shortening has to leave room
 * for the number, which ties the two steps together. Whether a name is taken is answered by a
 * function the test supplies, so no file is created.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "test_paths.h"
#include "core/text.h"
#include "webview/download_names.h"

namespace kasanemi::webview {
namespace {

TEST(WebviewDownloadNames, NamesAreCleaned) {
  const struct {
    const char* label;
    std::string suggested;
    // Replacing comes before trimming: "../../.bashrc" turns into ".._.._.bashrc" and then loses
    // its leading dots. The row with the nul gives its length of 9, since the text would otherwise
    // end at that byte.
    std::string expected;
  } cases[] = {
      {"plain", "結果.txt", "結果.txt"},
      {"line feed", "re\nsult.txt", "re_sult.txt"},
      {"tab and nul", std::string("a\tb\0c.txt", 9), "a_b_c.txt"},
      {"separators", "../../.bashrc", "_.._.bashrc"},
      {"backslash", "..\\win.ini", "_win.ini"},
      {"windows characters", "a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"direction override", "photo\u202Etxt.exe", "photo_txt.exe"},
      {"dots and blanks at the ends", " .hidden. ", "hidden"},
      {"ideographic space", "\u3000結果\u3000", "結果"},
      {"reserved name", "CON.txt", "_CON.txt"},
      {"reserved name any case", "lpt1", "_lpt1"},
      {"not reserved", "console.txt", "console.txt"},
      {"com10 is free", "COM10.txt", "COM10.txt"},
      {"empty", "", "download"},
      {"only dots", "...", "download"},
      {"broken utf-8", "a\xFF.txt", "a_.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_download_name(c.suggested), c.expected) << c.label;
}

TEST(WebviewDownloadNames, LongNamesKeepTheirExtensionAndFit) {
  const struct {
    const char* label;
    std::string suggested;
    // Where this is empty the ending check passes for any name, so only the length checks matter
    // in those rows.
    std::string extension;
  } cases[] = {
      {"300 ASCII", std::string(300, 'a') + ".txt", ".txt"},
      {"300 Japanese", [] { std::string s; for (int i = 0; i < 300; ++i) s += "比"; return s + ".csv"; }(), ".csv"},
      {"no extension", std::string(300, 'b'), ""},
      {"huge extension", "a." + std::string(300, 'x'), ""},
  };
  for (const auto& c : cases) {
    const std::string name = clean_download_name(c.suggested);
    EXPECT_LE(name.size(), kDownloadNameMaxBytes) << c.label;
    // A UTF-8 character has at most four bytes, so backing out of one that does not fit costs at
    // most three.
    EXPECT_GE(name.size(), kDownloadNameMaxBytes - 3) << c.label;
    EXPECT_TRUE(name.ends_with(c.extension)) << c.label << ": " << name;
    EXPECT_EQ(to_utf8(to_utf32(name)), name) << c.label << ": cut inside a character";
    // " (999)" adds six bytes, and the result must still fit the 255 that file systems commonly
    // allow for a name.
    EXPECT_LE(numbered_name(name, 999).size(), 255u) << c.label;
  }
}

TEST(WebviewDownloadNames, TakenNamesAreNumbered) {
  // The name goes into the folder with the system's own separator.
  const auto in_d = [](const std::string& name) { return "/d" + testing::native_path("/" + name); };
  std::set<std::string> taken = {in_d("result.txt"), in_d("result (1).txt"), in_d("README"), in_d(".profile")};
  auto is_taken = [&](const std::string& p) { return taken.count(p) > 0; };
  EXPECT_EQ(free_download_path("/d", "new.txt", is_taken), in_d("new.txt"));
  // Both "result.txt" and "result (1).txt" are taken, so the count goes on to 2.
  EXPECT_EQ(free_download_path("/d", "result.txt", is_taken), in_d("result (2).txt"));
  EXPECT_EQ(free_download_path("/d", "README", is_taken), in_d("README (1)"));
  EXPECT_EQ(free_download_path("/d", "archive.tar.gz", is_taken), in_d("archive.tar.gz"));
  // Japanese folder and file names come back as the same UTF-8 text.
  EXPECT_EQ(free_download_path("/d/保存先", "結果.txt", is_taken), "/d/保存先" + testing::native_path("/結果.txt"));
  EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
  // A leading dot does not begin an extension, so the number goes at the end.
  EXPECT_EQ(numbered_name(".profile", 3), ".profile (3)");
}

}  // namespace
}  // namespace kasanemi::webview
