/*
 * Checks the path helpers, which take and return UTF-8 text, first on plain strings and then on
 * real files. Tests that touch the disk create a folder under the temporary directory with the
 * process id in its name, so that concurrent runs do not share it, and remove it as their last
 * step. The URL tests cover encoding to file URLs and the decoder that turns them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "platform/platform.h"
#include "test_paths.h"

namespace kasanemi {
namespace {

// Expected paths are written with forward slashes and passed through the helpers, so one table
// serves systems with different separators. Joining adds no second separator, and an absolute
// second part replaces the first. A stem loses only its last extension, and a leading dot does not
// start one: "archive.tar.gz" gives "archive.tar", ".hidden" stays whole.
TEST(CorePaths, JoinAndSplit) {
  using testing::absolute_path;
  using testing::native_path;
  const std::string tmp_a = absolute_path("/tmp/a");
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {path_join(tmp_a, "b.txt"), absolute_path("/tmp/a/b.txt")},
      {path_join(tmp_a + native_path("/"), "b.txt"), absolute_path("/tmp/a/b.txt")},
      {path_join("設定", "カサネミ.ini"), native_path("設定/カサネミ.ini")},
      {path_join(tmp_a, absolute_path("/etc/hosts")), absolute_path("/etc/hosts")},
      {path_join("", "b"), "b"},
      {file_name("/tmp/カサネミ a.html"), "カサネミ a.html"},
      {file_name("/tmp/dir/"), ""},
      {parent_folder(absolute_path("/tmp/dir/file.txt")), absolute_path("/tmp/dir")},
      {parent_folder("file.txt"), ""},
      {file_stem("/x/archive.tar.gz"), "archive.tar"},
      {file_stem("/x/報告.html"), "報告"},
      {file_stem("/x/.hidden"), ".hidden"},
      {file_stem("/x/noext"), "noext"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The helpers must answer false where the file system reports an error. The throwing overloads in
// std::filesystem would raise an exception for cases such as a name that is too long.
TEST(CorePaths, FileKindChecksNeverThrow) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() /
      path_from_utf8("kasanemi_paths_" + std::to_string(kasanemi::platform::process_id()) + "_ファイル");
  fs::create_directories(folder);
  const std::string file = utf8_from_path(folder / path_from_utf8("中身.txt"));
  // The unnamed stream is destroyed at the end of the statement, which closes the file before it
  // is examined.
  std::ofstream(path_from_utf8(file)) << "x";
  const std::string too_long = "/" + std::string(5000, 'a');

  const struct {
    std::string path;
    bool regular;
    bool directory;
  } cases[] = {
      {file, true, false},
      {utf8_from_path(folder), false, true},
      {utf8_from_path(folder / "missing"), false, false},
      {file + "/below_a_file", false, false},  // ENOTDIR
      {too_long, false, false},                // ENAMETOOLONG
      {"", false, false},
  };
  for (const auto& c : cases) {
    // Cuts the label so that the path of 5001 characters does not flood a failure report.
    EXPECT_EQ(is_regular_file(c.path), c.regular) << c.path.substr(0, 80);
    EXPECT_EQ(is_directory(c.path), c.directory) << c.path.substr(0, 80);
  }
  fs::remove_all(folder);
}

// UTF-8 text in, UTF-8 text out, whatever the system's narrow code page: names with kana,
// kanji, NEC specials and a character beyond the BMP (a surrogate pair in UTF-16).
TEST(CorePaths, Utf8PathSeamKeepsJapaneseNames) {
  namespace fs = std::filesystem;
  const std::string names[] = {"カサネミ.ini", "報告①㈱.txt", "𠮷野家 メモ.md", "ﾊﾝｶｸ.csv"};
  const fs::path folder = fs::temp_directory_path() /
                          path_from_utf8("kasanemi_u8_" + std::to_string(kasanemi::platform::process_id()) + "_設定");
  fs::create_directories(folder);
  for (const std::string& name : names) {
    const fs::path path = folder / path_from_utf8(name);
    EXPECT_EQ(utf8_from_path(path.filename()), name);
    EXPECT_EQ(utf8_from_path(path_from_utf8("設定/" + name).filename()), name);
    EXPECT_EQ(utf8_from_path(path_from_utf8(name)), name);
    {
      // The inner block closes the stream, so read_file further down sees the whole content.
      std::ofstream out(path, std::ios::binary);
      out << name;
    }
    const std::string text_path = utf8_from_path(path);
    EXPECT_TRUE(is_regular_file(text_path)) << name;
    EXPECT_EQ(file_name(text_path), name);
    // A failed read becomes an empty text, which differs from the name and is reported as a plain
    // mismatch.
    EXPECT_EQ(read_file(text_path).value_or(""), name);
  }
  // The names the system lists are the ones written.
  std::vector<std::string> listed;
  for (const auto& entry : fs::directory_iterator(folder)) listed.push_back(utf8_from_path(entry.path().filename()));
  // Directory iteration has no fixed order, so both lists are sorted before they are compared.
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  fs::remove_all(folder);
}

// Encoding works on UTF-8 bytes: カ is three bytes and becomes %E3%82%AB. Letters, digits, the
// slash and "-_.~" stay as they are.
TEST(CorePaths, FileUrlEncodesBytesAndDecodesBack) {
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {"/tmp/カサネミ a.html", "file:///tmp/%E3%82%AB%E3%82%B5%E3%83%8D%E3%83%9F%20a.html"},
      {"/a-b_c.d~e/F9", "file:///a-b_c.d~e/F9"},
      {"/x/100%#?&+=;,'", "file:///x/100%25%23%3F%26%2B%3D%3B%2C%27"},
      {"/tab\there", "file:///tab%09here"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_url(c.path), c.url);
    // The prefix holds no percent sign, so decoding the whole URL gives back the prefix and the
    // original path.
    EXPECT_EQ(percent_decode(c.url), "file://" + c.path);
  }
}

// A drive path gets a third slash before its letter and keeps its colon. In a share path the
// server takes the host's place, so two slashes remain.
TEST(CorePaths, FileUrlWritesWindowsPathsTheWayBrowsersDo) {
  const struct {
    std::string path;
    std::string url;
  } cases[] = {
      {"C:\\Users\\田中\\a b.html", "file:///C:/Users/%E7%94%B0%E4%B8%AD/a%20b.html"},
      {"d:/x/y.html", "file:///d:/x/y.html"},
      {"\\\\server\\共有\\p.html", "file://server/%E5%85%B1%E6%9C%89/p.html"},
      {"C:x.html", "file://C%3Ax.html"},  // relative to a drive's folder: not a Windows absolute path
  };
  for (const auto& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

// A percent sign without two hex digits after it is copied, and reading goes on at the next
// character: in "%%41" the first sign stays and "%41" becomes A. A plus sign is not turned into a
// space. The expected text with a zero byte needs its length given, as a C string would end there.
TEST(CorePaths, PercentDecodeKeepsMalformedEscapes) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"%e3%82%ab", "カ"},
      {"a+b", "a+b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"%00x", std::string("\0x", 2)},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.input), c.expected) << c.input;
}

TEST(CorePaths, ReadFileIsWholeOrNothing) {
  const auto folder = std::filesystem::temp_directory_path() / ("kasanemi_read_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The tail differs from the filler, so a read that stops early or loses its last block is
  // noticed.
  const std::string big = std::string(200000, 'x') + "end";
  std::ofstream((folder / "big").string(), std::ios::binary) << big;
  EXPECT_EQ(read_file((folder / "big").string()), big);
  // An absent file gives nullopt, which keeps it distinct from an empty one.
  EXPECT_EQ(read_file((folder / "absent").string()), std::nullopt);
  // Opened, then every read fails: a folder (EISDIR), and memory that is not mapped (EIO).
  EXPECT_EQ(read_file(folder.string()), std::nullopt);
  EXPECT_EQ(read_file("/proc/self/mem"), std::nullopt);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kasanemi
