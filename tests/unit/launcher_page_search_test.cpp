/*
 * Checks how the launcher picks the page it shows when several versions lie beside the executable
 * and in the bundle. Digits in a file name form a version key, and the same name with its last
 * number replaced by a wildcard finds its relatives in a folder. find_html joins these steps over
 * both folders and writes the name it chose back into the launcher values; the caller stores the
 * path it returns. unused_html and screen_label then work from those values, so the tests fill
 * them in first. Files are real ones in scratch folders, with modification times set by hand,
 * because time decides between equal versions.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <compare>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "test_files.h"
#include "core/paths.h"
#include "html_app/launcher_values.h"
#include "html_app/page_search.h"
#include "test_paths.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

// A page file whose modification time lies `age_s` seconds in the past.
void put_page(const std::string& folder, const std::string& name, int age_s = 100) {
  fs::create_directories(path_from_utf8(folder));
  const fs::path path = path_from_utf8(folder) / path_from_utf8(name);
  // The stream is closed by the end of this statement, before the time is set; a write flushed
  // later would put the current time back on the file.
  std::ofstream(path) << "<html></html>";
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
}

// Writes the parts as one text, such as "(22,2)" or "()", so a failed comparison shows the whole
// key. A length above 1 means that something already follows the bracket, so a comma is due.
std::string shown(const std::vector<std::string>& parts) {
  std::string out = "(";
  for (const auto& p : parts) out += (out.size() > 1 ? "," : "") + p;
  return out + ")";
}

// A key is the list of numbers in the file's stem, compared from the left by value: v9 is below
// v22, and 22 alone is below 22,2. Letters play no part, so page.html and other.html are equal, as
// both have no numbers. Folder names and the extension are left out as well.
TEST(LauncherPageSearch, VersionKeyOrder) {
  const struct {
    const char* a;
    const char* b;
    std::strong_ordering expected;
  } cases[] = {
      {"kasa_nemi_v9.html", "kasa_nemi_v22.html", std::strong_ordering::less},
      {"kasa_nemi_v22.html", "kasa_nemi_v22_fix2.html", std::strong_ordering::less},  // prefix is smaller
      {"kasa_nemi_v22_fix2.html", "kasa_nemi_v23.html", std::strong_ordering::less},
      {"kasa_nemi_v022.html", "kasa_nemi_v22.html", std::strong_ordering::equal},
      {"kasa_nemi_v99.html", "kasa_nemi_v100.html", std::strong_ordering::less},
      {"v1_9.html", "v1_10.html", std::strong_ordering::less},
      {"v2_1.html", "v1_10.html", std::strong_ordering::greater},
      // No digits sits below everything, even (0).
      {"page.html", "page0.html", std::strong_ordering::less},
      {"page.html", "other.html", std::strong_ordering::equal},
      // Digits of any script count; the extension does not.
      {"kasa_nemi_v２３.html", "kasa_nemi_v22.html", std::strong_ordering::greater},
      {"kasa_nemi_v٢٢.html", "kasa_nemi_v22.html", std::strong_ordering::equal},
      {"page.h5", "page.html", std::strong_ordering::equal},
      {"/dir9/kasa_nemi_v1.html", "kasa_nemi_v2.html", std::strong_ordering::less},
      // Beyond 64 bits the numbers still compare by value.
      {"v123456789012345678901234567890.html", "v99999999999999999999.html", std::strong_ordering::greater},
      {"v000000000000000000000000000007.html", "v6.html", std::strong_ordering::greater},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE((version_key(c.a) <=> version_key(c.b)) == c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must turn the result round. Comparing 0 with an ordering does just
    // that: less becomes greater and equal stays equal.
    EXPECT_TRUE((version_key(c.b) <=> version_key(c.a)) == (0 <=> (version_key(c.a) <=> version_key(c.b))))
        << c.b << " vs " << c.a << " is not the mirror";
  }

  // Parts are digit texts without leading zeros, in plain digits whatever script the name used, so
  // their size has no limit. Zeros alone shrink to a single "0", never to nothing, which keeps
  // v000.html apart from a name without digits.
  const struct {
    const char* path;
    std::vector<std::string> parts;
  } keys[] = {
      {"kasa_nemi_v022.html", {"22"}},
      {"kasa_nemi_v22_fix2.html", {"22", "2"}},
      {"ｖ２２版３.html", {"22", "3"}},
      {"v0.html", {"0"}},
      {"v000.html", {"0"}},
      {"page.html", {}},
  };
  for (const auto& k : keys) EXPECT_EQ(shown(version_key(k.path).parts()), shown(k.parts)) << k.path;
}

// Only the last run of digits in the stem becomes the star: kasa_nemi_v22_fix2.html keeps its 22
// and gives kasa_nemi_v22_fix*.html. A stem without digits has no pattern, and so no relatives to
// search for.
TEST(LauncherPageSearch, NamePattern) {
  const struct {
    const char* name;
    std::optional<std::string> pattern;
  } cases[] = {
      {"kasa_nemi_v22.html", "kasa_nemi_v*.html"},
      {"kasa_nemi_v22_fix2.html", "kasa_nemi_v22_fix*.html"},
      {"画面２２.html", "画面*.html"},
      {"7days.html", "*days.html"},
      {"kasa_nemi_v22", "kasa_nemi_v*"},
      {"a22.h5", "a*.h5"},  // digits of the extension are not the stem's
      {"page.h5", std::nullopt},
      {"page.html", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(name_pattern(c.name), c.pattern) << c.name;
}

// The pattern has to cover the whole name, without regard to letter case. A star may stand for
// nothing, while "?" needs exactly one character. "*a*b" matches xxaxxb because each star takes an
// xx; xxbxxa fails because nothing may follow the final b.
TEST(LauncherPageSearch, WindowsWildcard) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"kasa_nemi_v*.html", "kasa_nemi_v22.html", true},
      {"kasa_nemi_v*.html", "KASA_NEMI_V40.HTML", true},
      {"kasa_nemi_v*.html", "kasa_nemi_v.html", true},
      {"kasa_nemi_v*.html", "kasa_nemi_v22_fix2.html", true},
      {"kasa_nemi_v*.html", "kasa_nemi_v22.html.bak", false},
      {"kasa_nemi_v*.html", "old_kasa_nemi_v22.html", false},
      {"kasa_nemi_v*.html", "kasa_nemi_v22.htm", false},
      {"a?c", "abc", true},
      {"a?c", "ac", false},
      {"a?c", "a画c", true},  // "?" is one character, not one byte
      {"*a*b", "xxaxxb", true},
      {"*a*b", "xxbxxa", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"画面*.html", "画面２.HTML", true},
      {"Ä*.html", "ä1.html", true},
      // Brackets are plain characters in Windows wildcards.
      {"v[1].html", "v[1].html", true},
      {"v[1].html", "v1.html", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

TEST(LauncherPageSearch, NewestInOneFolderSkipsFoldersAndMissingPlaces) {
  ScratchFolder root;
  // Both decoys carry higher numbers than v22, so counting either the folder named like a page or
  // the file one level down would change the answer.
  const std::string here = root.sub("exe");
  put_page(here, "kasa_nemi_v22.html");
  fs::create_directories(path_from_utf8(here + "/kasa_nemi_v99.html"));  // a folder, not a page
  put_page(here + "/deeper", "kasa_nemi_v50.html");       // not directly in the folder

  EXPECT_EQ(newest_html(here, "kasa_nemi_v*.html"), path_join(here, "kasa_nemi_v22.html"));
  EXPECT_EQ(newest_html(root.sub("missing"), "kasa_nemi_v*.html"), std::nullopt);
  // An empty folder name is a search without a result, the same as a folder that does not exist;
  // neither is an error.
  EXPECT_EQ(newest_html("", "kasa_nemi_v*.html"), std::nullopt);
  EXPECT_EQ(newest_html(here, "other_v*.html"), std::nullopt);
}

struct Page {
  char where;  // 'h' exe folder, 'b' bundle, 'o' elsewhere
  std::string name;
  int age_s = 100;
};

// The highest version in the two folders wins. Between equal versions the exe folder comes before
// the bundle, and inside one folder the more recent file wins. A fixed name is used wherever it is
// found, the exe folder first, even when a newer page exists; if it is found nowhere, the search
// goes on as for a name that is not fixed. When the search gives nothing either, the answer is the
// asked name in the bundle, whether or not a file is there.
TEST(LauncherPageSearch, FindsNewestPage) {
  const struct {
    const char* label;
    std::vector<Page> pages;
    std::string html_name;
    bool fixed;
    std::string expected;  // "{here}/", "{bundle}/" or "{other}/" + name
    std::string expected_name;
    // Names expected from unused_html: pages in the exe folder that fit the pattern of the page in
    // use. Older pages in the bundle are not listed, as the case with the missing exe folder shows
    // with v21.
    std::vector<std::string> unused;
    // With one folder in both roles, its pages must still be listed only once.
    bool same_folders = false;
    bool here_missing = false;
  } cases[] = {
      {"bundle newer than exe folder", {{'b', "kasa_nemi_v36.html"}, {'h', "kasa_nemi_v32.html"}},
       "kasa_nemi_v22.html", false, "{bundle}/kasa_nemi_v36.html", "kasa_nemi_v36.html",
       {"kasa_nemi_v32.html"}},
      // Equal versions: the exe folder wins even when the bundle's file is more recent.
      {"same version in both", {{'b', "kasa_nemi_v36.html", 10}, {'h', "kasa_nemi_v36.html", 500}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v36.html", "kasa_nemi_v36.html", {}},
      {"equal keys across folders", {{'b', "kasa_nemi_v22.html", 10}, {'h', "kasa_nemi_v022.html", 500}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v022.html", "kasa_nemi_v022.html", {}},
      {"numbers not text", {{'h', "kasa_nemi_v9.html"}, {'h', "kasa_nemi_v22.html"}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v22.html", "kasa_nemi_v22.html", {"kasa_nemi_v9.html"}},
      // The leftovers are named after the page in use ("kasa_nemi_v22_fix*.html"), so v22 is not one.
      {"fix release", {{'h', "kasa_nemi_v22.html", 10}, {'h', "kasa_nemi_v22_fix2.html", 500}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v22_fix2.html", "kasa_nemi_v22_fix2.html", {}},
      {"equal keys, v022 more recent", {{'h', "kasa_nemi_v22.html", 500}, {'h', "kasa_nemi_v022.html", 10}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v022.html", "kasa_nemi_v022.html", {"kasa_nemi_v22.html"}},
      {"equal keys, v22 more recent", {{'h', "kasa_nemi_v22.html", 10}, {'h', "kasa_nemi_v022.html", 500}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v22.html", "kasa_nemi_v22.html", {"kasa_nemi_v022.html"}},
      {"letter case ignored", {{'h', "KASA_NEMI_V40.HTML"}, {'b', "kasa_nemi_v22.html"}},
       "kasa_nemi_v22.html", false, "{here}/KASA_NEMI_V40.HTML", "KASA_NEMI_V40.HTML", {}},
      {"nothing anywhere", {}, "kasa_nemi_v22.html", false, "{bundle}/kasa_nemi_v22.html",
       "kasa_nemi_v22.html", {}},
      {"pinned found in bundle beats newer beside exe", {{'b', "kasa_nemi_v30.html"}, {'h', "kasa_nemi_v31.html"}},
       "kasa_nemi_v30.html", true, "{bundle}/kasa_nemi_v30.html", "kasa_nemi_v30.html", {"kasa_nemi_v31.html"}},
      {"pinned in both folders", {{'b', "kasa_nemi_v30.html"}, {'h', "kasa_nemi_v30.html"}},
       "kasa_nemi_v30.html", true, "{here}/kasa_nemi_v30.html", "kasa_nemi_v30.html", {}},
      {"pinned missing falls back to search", {{'h', "kasa_nemi_v28.html"}},
       "kasa_nemi_v30.html", true, "{here}/kasa_nemi_v28.html", "kasa_nemi_v28.html", {}},
      {"pinned without digits, nowhere", {{'h', "page2.html"}, {'b', "page1.html"}},
       "page.html", true, "{bundle}/page.html", "page.html", {}},
      {"name without digits found in bundle", {{'b', "page.html"}, {'h', "page9.html"}},
       "page.html", false, "{bundle}/page.html", "page.html", {}},
      {"pinned absolute path", {{'o', "mine_v5.html"}, {'h', "mine_v9.html"}},
       "{other}/mine_v5.html", true, "{other}/mine_v5.html", "{other}/mine_v5.html", {"mine_v9.html"}},
      {"missing exe folder", {{'b', "kasa_nemi_v22.html"}, {'b', "kasa_nemi_v21.html"}},
       "kasa_nemi_v22.html", false, "{bundle}/kasa_nemi_v22.html", "kasa_nemi_v22.html", {}, false, true},
      {"one folder for both", {{'h', "kasa_nemi_v22.html"}, {'h', "kasa_nemi_v30.html"}},
       "kasa_nemi_v22.html", false, "{here}/kasa_nemi_v30.html", "kasa_nemi_v30.html",
       {"kasa_nemi_v22.html"}, true},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case has folders of its own, so the pages of one case cannot be found by the next.
    ScratchFolder root;
    const std::string here = root.sub("exe");
    const std::string bundle = c.same_folders ? here : root.sub("_internal");
    const std::string other = root.sub("elsewhere");
    if (!c.here_missing) fs::create_directories(path_from_utf8(here));
    fs::create_directories(path_from_utf8(bundle));
    for (const auto& p : c.pages) put_page(p.where == 'h' ? here : p.where == 'b' ? bundle : other, p.name, p.age_s);
    // Puts the real folder in place of a leading mark and gives the rest the system's separators.
    // Text without a mark comes back unchanged, so plain file names and full paths can share the
    // same columns.
    auto place = [&](std::string text) {
      const std::pair<std::string, std::string> marks[] = {{"{here}", here}, {"{bundle}", bundle}, {"{other}", other}};
      for (const auto& [mark, folder] : marks)
        if (text.starts_with(mark)) return folder + testing::native_path(text.substr(mark.size()));
      return text;
    };

    LauncherValues v;
    v.HERE = here;
    v.BUNDLE = bundle;
    v.HTML_NAME = place(c.html_name);
    v.HTML_NAME_FIXED = c.fixed;

    // find_html may change HTML_NAME, and unused_html is asked about the page chosen, so the path
    // is stored before that call. In the fix release case the name becomes
    // kasa_nemi_v22_fix2.html, which is why v22 no longer counts as a relative.
    v.HTML_PATH = find_html(v);
    EXPECT_EQ(v.HTML_PATH, place(c.expected));
    EXPECT_EQ(v.HTML_NAME, place(c.expected_name));
    EXPECT_EQ(unused_html(v), c.unused);
  }
}

// The label follows the file in HTML_PATH, not HTML_NAME: the name says v22 in each case, yet v022
// or an empty label comes back. Digits are shown as the file writes them, leading zero included,
// unlike in the version key.
TEST(LauncherPageSearch, ScreenLabel) {
  const struct {
    std::string html_path;
    std::string label;
  } cases[] = {
      {"/app/kasa_nemi_v22.html", "画面 v22"},
      {"/app/kasa_nemi_v022.html", "画面 v022"},
      {"/app/v9/page.html", ""},  // digits of the folder do not count
      {"/app/page.html", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    v.HTML_NAME = "kasa_nemi_v22.html";
    v.HTML_PATH = c.html_path;
    EXPECT_EQ(screen_label(v), c.label) << "'" << c.html_path << "'";
  }
}

// Leftovers come highest version first, by number, so v100 stands before v30 and v9 is last. Newer
// pages are listed too when an older one is in use. other_v50.html and page1.html do not fit the
// pattern, and page.html has no pattern at all, so its list is empty even with page1.html beside
// it.
TEST(LauncherPageSearch, UnusedPagesBesideExe) {
  ScratchFolder root;
  const std::string here = root.str();
  for (const char* name : {"kasa_nemi_v9.html", "kasa_nemi_v30.html", "kasa_nemi_v22.html", "kasa_nemi_v100.html",
                           "kasa_nemi_v22_fix2.html", "other_v50.html", "page1.html", "page.html"})
    put_page(here, name);
  // A folder with a fitting name, which must not turn up among the leftovers.
  fs::create_directories(path_from_utf8(here + "/kasa_nemi_v50.html"));

  const struct {
    std::string in_use;
    std::vector<std::string> unused;
  } cases[] = {
      {"kasa_nemi_v100.html",
       {"kasa_nemi_v30.html", "kasa_nemi_v22_fix2.html", "kasa_nemi_v22.html", "kasa_nemi_v9.html"}},
      {"kasa_nemi_v9.html",
       {"kasa_nemi_v100.html", "kasa_nemi_v30.html", "kasa_nemi_v22_fix2.html", "kasa_nemi_v22.html"}},
      {"page.html", {}},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    v.HERE = here;
    v.BUNDLE = here;
    v.HTML_NAME = c.in_use;
    v.HTML_PATH = path_join(here, c.in_use);
    EXPECT_EQ(unused_html(v), c.unused) << c.in_use;
  }
}

}  // namespace
}  // namespace kasanemi
