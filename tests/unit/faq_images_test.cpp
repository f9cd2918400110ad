#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base64.h"
#include "core/paths.h"
#include "faq/images.h"
#include "faq/local_paths.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi::faq {
namespace {

// Marks every reference it is shown, so that the test sees which ones were rewritten.
std::string mark(std::string_view text) {
  // The brackets touch the reference on both sides, so the output also shows where it was taken to
  // begin and end, with blanks and a size such as "=300x200" left outside.
  return map_images(text, [](const std::string& ref) { return "<" + ref + ">"; });
}

// A fence line ends a code block whichever character opened it: after "```" the line "~~~" closes
// the block and the picture below it is rewritten. A code span ends only at a run of as many
// backticks, so the single one inside a double-backtick span does not close it. In tags, quoted
// values are skipped whole, so neither "src=" nor ">" inside an alt text counts. Line endings come
// back unchanged.
TEST(FaqImages, RewritesReferencesOutsideCodeOnly) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"![図](img/a.png)", "![図](<img/a.png>)"},
      {"![図](img/a.png =300x200)", "![図](<img/a.png> =300x200)"},
      {"![図](  a.png  )", "![図](  <a.png>  )"},
      {"![図](a.png \"説明\")", "![図](a.png \"説明\")"},  // a title: left alone
      {"<img src='a.png' width=10>", "<img src='<a.png>' width=10>"},
      {"<IMG SRC=a.png>", "<IMG SRC=<a.png>>"},
      // The picture a tag shows is its src, whatever comes before it.
      {"<img alt=\"x\" data-src=\"d.png\" src=\"s.png\">", "<img alt=\"x\" data-src=\"d.png\" src=\"<s.png>\">"},
      {"<img data-src=\"b.png\" src=\"a.png\">", "<img data-src=\"b.png\" src=\"<a.png>\">"},
      {"<img alt=\"see src=x.png\" src=a.png>", "<img alt=\"see src=x.png\" src=<a.png>>"},
      {"<img alt='a > b' src=a.png>", "<img alt='a > b' src=<a.png>>"},
      {"<img data-src=only.png>", "<img data-src=only.png>"},
      {"<img\n  width=10\n  SRC = \"a.png\">", "<img\n  width=10\n  SRC = \"<a.png>\">"},
      {"<imgx src=a.png>", "<imgx src=a.png>"},
      {"`![図](a.png)` and ![図](b.png)", "`![図](a.png)` and ![図](<b.png>)"},
      {"``code ` ![x](a.png)`` ![y](b.png)", "``code ` ![x](a.png)`` ![y](<b.png>)"},
      {"before\n```\n![x](a.png)\n~~~\n![y](b.png)", "before\n```\n![x](a.png)\n~~~\n![y](<b.png>)"},
      {"  ~~~ indented fence\n<img src=a.png>\n  ```\n\n", "  ~~~ indented fence\n<img src=a.png>\n  ```\n\n"},
      {"line1\r\n![a](x.png)\n\nend\n", "line1\r\n![a](<x.png>)\n\nend\n"},
      {"![a](one.png)![b](two.png) <img src=\"three.gif\">",
       "![a](<one.png>)![b](<two.png>) <img src=\"<three.gif>\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(mark(c.text), c.expected) << c.text;

  // An empty or unchanged answer keeps the match as written.
  EXPECT_EQ(map_images("![a](x.png) <img src=y.png>", [](const std::string&) { return std::string(); }),
            "![a](x.png) <img src=y.png>");
  EXPECT_EQ(map_images("![a](x.png)", [](const std::string& ref) { return ref; }), "![a](x.png)");
}

// Schemes and drive letters match in either case. A reference may be neither: "C:a.png" depends on
// the drive's current folder, and "ftp:" is not among the remote schemes.
TEST(FaqImages, TellsRemoteAbsoluteAndRelativeReferencesApart) {
  const struct {
    const char* ref;
    bool remote, absolute;
  } cases[] = {
      {"data:image/png;base64,AA", true, false}, {"HTTP://x/a.png", true, false},
      {"https://x/a.png", true, false},         {"mailto:a@b", true, false},
      {"file:///tmp/a.png", false, true},        {"FILE:///tmp/a.png", false, true},
      {"C:/pics/a.png", false, true},            {"c:\\pics\\a.png", false, true},
      {"\\\\server\\share\\a.png", false, true}, {"/tmp/a.png", false, true},
      {"img/a.png", false, false},               {"./a.png", false, false},
      {"C:a.png", false, false},                 {"ftp://x/a.png", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_remote_ref(c.ref), c.remote) << c.ref;
    EXPECT_EQ(is_absolute_ref(c.ref), c.absolute) << c.ref;
  }
}

// The FAQ writes local paths with forward slashes on every system.
std::string forward_slashes(std::string path) {
  // Needed for expected values built from the home folder or from fs::path, which hold backslashes
  // on Windows.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A file URL is decoded, loses its query and fragment, and is then normalised:
// "/tmp//a/./b/../c.png" ends as "/tmp/a/c.png". The slash before a drive letter goes, "localhost"
// is dropped, and another host becomes a "//server" path. Plain paths are not decoded, so "%20"
// survives in the last row.
TEST(FaqImages, TurnsUrlsAndPathsIntoLocalPaths) {
  platform::set_env("FAQ_TEST_PICS", "/srv/pics");
  // Removed explicitly, so that a value from the surrounding environment cannot change the result.
  platform::set_env("FAQ_TEST_UNSET", std::nullopt);
  const std::string home = platform::home_dir();
  const struct {
    const char* given;
    std::string path;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"file:///C:/Users/a%20b/x.png", "C:/Users/a b/x.png"},
      {"file://server/share/x.png", "//server/share/x.png"},
      {"file:///tmp/%E7%94%BB%E5%83%8F.png?x=1#top", "/tmp/画像.png"},
      {"FILE:///tmp//a/./b/../c.png", "/tmp/a/c.png"},
      {"file://localhost/tmp/a.png", "/tmp/a.png"},
      {"/tmp/a b/../x.png", "/tmp/x.png"},
      {"~/pics/a.png", forward_slashes(home + "/pics/a.png")},
      {"%FAQ_TEST_PICS%\\a.png", "/srv/pics/a.png"},
      {"${FAQ_TEST_PICS}/a.png", "/srv/pics/a.png"},
      {"$FAQ_TEST_PICS/a.png", "/srv/pics/a.png"},
      {"%FAQ_TEST_UNSET%/a%20b.png", "%FAQ_TEST_UNSET%/a%20b.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_from_url(c.given), c.path) << c.given;
}

// Variables and "~" are expanded before the base is applied, since the result may be absolute and
// then stands alone. A name that is not set stays as written and so counts as relative:
// "$NO_SUCH_FAQ_VAR/a.png" lands under /base. A remote reference has no local file and gives an
// empty text.
TEST(FaqImages, ResolvesReferencesAgainstTheBaseFolder) {
  platform::set_env("FAQ_TEST_PICS", "/srv/pics");
  const struct {
    const char* ref;
    std::string path;
  } cases[] = {
      {"./img\\a.png", "/base/img/a.png"},
      {"img/../b.png", "/base/b.png"},
      {"%FAQ_TEST_PICS%\\a.png", "/srv/pics/a.png"},  // an absolute expansion replaces the base
      {"$FAQ_TEST_PICS/a.png", "/srv/pics/a.png"},
      {"${FAQ_TEST_PICS}/a.png", "/srv/pics/a.png"},
      {"~/pics/a.png", forward_slashes(platform::home_dir() + "/pics/a.png")},
      {"~\\pics\\a.png", forward_slashes(platform::home_dir() + "/pics/a.png")},
      {"%NO_SUCH_FAQ_VAR%/a.png", "/base/%NO_SUCH_FAQ_VAR%/a.png"},
      {"$NO_SUCH_FAQ_VAR/a.png", "/base/$NO_SUCH_FAQ_VAR/a.png"},
      {"50%.png", "/base/50%.png"},
      {"file:///tmp/a.png", "/tmp/a.png"},
      {"https://example.invalid/a.png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(local_file(c.ref, "/base"), c.path) << c.ref;
}

class FaqImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kasanemi_faq_img_" + std::to_string(kasanemi::platform::process_id()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A file of that size that begins like a picture of its kind (a PNG when the name says none).
  std::string file(const std::string& name, size_t size, std::string head = kPngHead) {
    const fs::path p = dir / name;
    head.resize(std::max(size, head.size()), 'x');
    head.resize(size);
    std::ofstream(p, std::ios::binary) << head;
    return p.string();
  }
  static inline const std::string kPngHead = "\x89PNG\r\n\x1a\n";
  fs::path dir;
};

TEST_F(FaqImageFiles, ReadsAcceptedImagesAndRefusesTheRest) {
  const std::string png = file("A.PNG", 10);
  const std::string exact = file("exact.jpg", IMAGE_MAX, "\xFF\xD8\xFF");
  const std::string over = file("over.gif", IMAGE_MAX + 1);
  const std::string tiff = file("a.tiff", 3);
  const std::string missing = (dir / "none.png").string();

  Json got = image_data(png);
  EXPECT_EQ(got["ok"], true);
  // Reported with forward slashes, as the page writes paths.
  EXPECT_EQ(got["path"], forward_slashes(png));
  EXPECT_EQ(got["data"], "data:image/png;base64," + base64_encode(kPngHead + "xx"));
  const std::string exact_slashes = forward_slashes(exact);
  const std::string exact_url = "file://" + std::string(exact_slashes.starts_with('/') ? "" : "/") + exact_slashes;
  EXPECT_TRUE(image_data(exact_url)["data"].get<std::string>().starts_with("data:image/jpeg;base64,"));

  const struct {
    std::string given;
    std::string message;
  } refusals[] = {
      {over, "画像が大きすぎます（12.0MB）: " + forward_slashes(over)},
      {tiff, "画像として扱えない拡張子です: .tiff"},
      {missing, "画像が見つかりません: " + forward_slashes(missing)},
      {"", "画像が見つかりません: "},
      {dir.string(), "画像が見つかりません: " + forward_slashes(dir.string())},
  };
  for (const auto& r : refusals) {
    got = image_data(r.given);
    EXPECT_EQ(got, (Json{{"ok", false}, {"message", r.message}})) << r.given;
  }
  EXPECT_EQ(data_of(tiff, dir.string()), "");
  EXPECT_EQ(data_of(over, dir.string()), "");
  EXPECT_EQ(data_of("", dir.string()), "");
  EXPECT_EQ(data_of(png, dir.string()), "data:image/png;base64," + base64_encode(kPngHead + "xx"));
  EXPECT_EQ(data_of(png, (dir / "elsewhere").string()), "");
}

// Braces mark where a name ends, so "${FAQ_TEST_DIR}x" gives "/datax". An unset %name% is passed
// over together with its closing sign. If that sign could open the next name, the last row would
// turn into "%FAQ_TEST_UNSET/data".
TEST(FaqLocalPaths, ExpandsAndNormalisesAsWritten) {
  platform::set_env("FAQ_TEST_DIR", "/data");
  platform::set_env("FAQ_TEST_UNSET", std::nullopt);
  const struct {
    const char* given;
    const char* expanded;
  } vars[] = {
      {"%FAQ_TEST_DIR%/x", "/data/x"},   {"$FAQ_TEST_DIR/x", "/data/x"},
      {"${FAQ_TEST_DIR}x", "/datax"},    {"$FAQ_TEST_UNSET/x", "$FAQ_TEST_UNSET/x"},
      {"%FAQ_TEST_UNSET%", "%FAQ_TEST_UNSET%"}, {"50%", "50%"},
      {"${unclosed", "${unclosed"},      {"a$", "a$"},
      {"%FAQ_TEST_UNSET%FAQ_TEST_DIR%", "%FAQ_TEST_UNSET%FAQ_TEST_DIR%"},
  };
  for (const auto& v : vars) EXPECT_EQ(expand_vars(v.given), v.expanded) << v.given;

  // Only a leading "~" that stands alone or is followed by a slash of either kind is replaced. The
  // separator is kept as written, and "~other" is left alone.
  EXPECT_EQ(expand_home("~", "/h"), "/h");
  EXPECT_EQ(expand_home("~/a", "/h"), "/h/a");
  EXPECT_EQ(expand_home("~\\a", "/h"), "/h\\a");
  EXPECT_EQ(expand_home("~other/a", "/h"), "~other/a");
  EXPECT_EQ(expand_home("a/~", "/h"), "a/~");

  // ".." removes the folder before it, stays when a relative path has none left, and disappears at
  // the root: "../a/../../b" gives "../../b". Exactly two leading slashes are kept for a share,
  // three shrink to one. A path that cancels out becomes ".", but an empty one stays empty.
  const struct {
    const char* given;
    const char* normal;
  } paths[] = {
      {"a\\b\\..\\c", "a/c"}, {"/a//b/./c/", "/a/b/c"}, {"//server//share", "//server/share"},
      {"///x", "/x"},         {"../a/../../b", "../../b"}, {"/../a", "/a"},
      {"a/..", "."},          {"", ""},
  };
  for (const auto& p : paths) EXPECT_EQ(normalise_path(p.given), p.normal) << p.given;
}

}  // namespace
}  // namespace kasanemi::faq
