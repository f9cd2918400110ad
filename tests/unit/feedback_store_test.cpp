/*
 * Pins how a feedback report becomes a folder on disk: image records are decoded, names cleaned,
 * the save folder worked out, body and pictures written, and old reports removed. The storing
 * tests work below a TempFolder of their own and compare the returned Stored with what is really
 * in the folder. Storing and pruning are separate calls: store_report comes first, and the folder
 * it returns is handed to prune, which spares it. Environment changes go through ScopedEnv, which
 * puts the old value back when the scope ends.
 */
#include <gtest/gtest.h>


#include "core/base64.h"
#include "core/dates.h"
#include "feedback/store.h"
#include "feedback_support.h"
#include "platform/local_dates.h"
#include "test_paths.h"

namespace kasanemi::feedback {
namespace {

using testing::read_file;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;
using kasanemi::testing::native_path;

namespace fs = std::filesystem;

// Takes plain bytes and encodes them here, so a test can state sizes and contents directly. The
// URL says image/png whatever the name is.
Json image(const std::string& name, const std::string& bytes) {
  return {{"name", name}, {"data", "data:image/png;base64," + base64_encode(bytes)}};
}

// Sorted because directory_iterator promises no order, which lets a caller compare with a literal
// list. Only direct children are listed; a subfolder counts as one name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8_from_path(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// An explicit mime wins over the one in the data URL; bare Base64 takes its type from the
// extension in either letter case, with image/png for "tiff" or none. Blanks and line ends inside
// the data are skipped, and decoding stops at the first padding, so "QQ==QQ==" is just "A". Empty
// data is a valid picture of zero bytes, while "QUJ", which lacks its padding, is refused.
TEST(FeedbackStore, DecodesImageRecords) {
  const struct {
    Json record;
    std::optional<std::string> bytes;  // none: undecodable
    std::string name;
    std::string mime;
  } cases[] = {
      {{{"name", "a.png"}, {"data", "data:image/png;base64,QUJD"}}, "ABC", "a.png", "image/png"},
      {{{"name", "a.png"}, {"data", "data:image/gif;base64,QU\r\nJD"}, {"mime", "image/x-own"}}, "ABC", "a.png",
       "image/x-own"},
      {{{"name", "X.JPG"}, {"data", "QUJD"}}, "ABC", "X.JPG", "image/jpeg"},
      {{{"name", "p.jpeg"}, {"data", " Q U J D "}}, "ABC", "p.jpeg", "image/jpeg"},
      {{{"name", "shot.tiff"}, {"data", "QUI="}}, "AB", "shot.tiff", "image/png"},
      {{{"name", "w.WebP"}, {"data", "QQ=="}}, "A", "w.WebP", "image/webp"},
      {{{"name", "noext"}, {"data", "QQ==QQ=="}}, "A", "noext", "image/png"},
      {{{"data", ""}}, "", "image.png", "image/png"},
      {{{"name", "a.png"}, {"data", "QUJ"}}, std::nullopt, "", ""},
      {{{"name", "a.png"}, {"data", "Q==="}}, std::nullopt, "", ""},
      {{{"name", "a.png"}, {"data", "data:image/png;charset=x;base64,QUJD"}}, std::nullopt, "", ""},
      {Json("not a record"), std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_image(c.record);
    // Has to be an ASSERT: if only the decoder had a value, *c.bytes below would read an empty
    // optional.
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.record.dump();
    if (!decoded) continue;
    EXPECT_EQ(decoded->bytes, *c.bytes) << c.record.dump();
    EXPECT_EQ(decoded->name, c.name) << c.record.dump();
    EXPECT_EQ(decoded->mime, c.mime) << c.record.dump();
  }
}

// A run of forbidden characters becomes a single underscore, so both "<>|?*\"" and a CR LF pair
// shrink to "_". Blanks at the ends go first, which is why a lone tab leaves nothing and falls
// back to image.png while "/" gives "_". Dots are kept; a stored file has its position in front of
// the name, as in 01_a_b_c.png.
TEST(FeedbackStore, CleansNamesSoThatNoPathLeavesTheFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"a/b:c.png", "a_b_c.png"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"..\\..\\x.png", ".._.._x.png"},
      {"a<>|?*\"b", "a_b"},
      {"a\r\nb\tc", "a_b_c"},
      {std::string("a\0/b", 4), "a_b"},
      {"  spaced.png  ", "spaced.png"},
      {"\t", "image.png"},
      {"/", "_"},
      {"..", ".."},
  };
  for (const auto& [given, cleaned] : cases) EXPECT_EQ(image_name({{"name", given}}), cleaned) << given;
  // For the folder's kind, unwanted characters are dropped instead of replaced, the ideographic
  // space U+3000 included. When nothing is left, 報告 stands in.
  EXPECT_EQ(folder_kind("不具合"), "不具合");
  EXPECT_EQ(folder_kind(" 要 望\u3000/x:"), "要望x");
  EXPECT_EQ(folder_kind("/ :*"), "報告");
}

// Three spellings are understood: ${NAME}, $NAME and %NAME%. An unset variable or an unclosed "${"
// or "%" stays as written, doubled signs give one sign, and single quotes keep their content
// unexpanded. A bare name ends at the first character that cannot belong to it, so
// "$FB_TEST_BASE.d" is "/base" followed by ".d".
TEST(FeedbackStore, ExpandsEnvironmentVariablesInTheSaveFolder) {
  ScopedEnv set("FB_TEST_BASE", std::string("/base"));
  // Unset on purpose, so that a variable of this name in the surrounding environment cannot change
  // the result.
  ScopedEnv unset("FB_TEST_NONE", std::nullopt);
  const std::pair<std::string, std::string> cases[] = {
      {"${FB_TEST_BASE}/fb", "/base/fb"},
      {"$FB_TEST_BASE/fb", "/base/fb"},
      {"%FB_TEST_BASE%/fb", "/base/fb"},
      {"${FB_TEST_NONE}/a $FB_TEST_NONE %FB_TEST_NONE%", "${FB_TEST_NONE}/a $FB_TEST_NONE %FB_TEST_NONE%"},
      {"100%% $$HOME", "100% $HOME"},
      {"'$FB_TEST_BASE'/x", "'$FB_TEST_BASE'/x"},
      {"a%b", "a%b"},
      {"${FB_TEST_BASE", "${FB_TEST_BASE"},
      {"$FB_TEST_BASE.d", "/base.d"},
      {"$", "$"},
  };
  for (const auto& [given, expanded] : cases) EXPECT_EQ(expand_env_vars(given), expanded) << given;
}

// Without a save_dir setting the folder is LOCALAPPDATA, then the cleaned application name, then
// feedback. Underscores and dots at the ends of the name are trimmed: "__x__" gives "x", and ".."
// leaves nothing, so it becomes "app" just as an empty name does.
TEST(FeedbackStore, SaveFolderFromTheSettingOrFromTheApplicationName) {
  TempFolder dir;
  ScopedEnv local("LOCALAPPDATA", dir / "local");
  ScopedEnv base("FB_TEST_BASE", dir / "base");
  Config cfg = default_config("/x");
  const std::pair<std::string, std::string> names[] = {
      {"カサネミ", "カサネミ"}, {"My App 2.0", "My_App_2.0"}, {"a/b", "a_b"}, {"__x__", "x"},
      {"..", "app"}, {"日本 語/版.", "日本 語_版"}, {"", "app"}};
  for (const auto& [app, folder] : names) EXPECT_EQ(report_save_dir(cfg, app), dir / native_path("local/" + folder + "/feedback")) << app;
  // Blanks around the setting are dropped. The expected value is joined with + and not with the
  // path operator, so the slash typed in the setting has to survive even where the platform's
  // separator is another.
  cfg["save_dir"] = " ${FB_TEST_BASE}/fb ";
  EXPECT_EQ(report_save_dir(cfg, "カサネミ"), dir / "base" + "/fb");  // the setting as written
  // The settings file writes %NAME% as %%NAME%%, since the INI reader expands % first.
  const Config from_file = config_from_text("[settings]\nsave_dir = %%FB_TEST_BASE%%/fb2\n", "/x");
  EXPECT_EQ(report_save_dir(from_file, "カサネミ"), dir / "base" + "/fb2");
  // A relative setting is taken from the current folder and comes back absolute, with the
  // platform's separators.
  cfg["save_dir"] = "relative/fb";
  EXPECT_EQ(report_save_dir(cfg, "a"), utf8_from_path(fs::current_path() / native_path("relative/fb")));
}

TEST(FeedbackStore, StoresBodyWithCrLfAndImagesUnderTheirPositions) {
  TempFolder dir;
  Json images = Json::array();
  for (int i = 1; i <= 100; ++i) images.push_back(image("p" + std::to_string(i) + ".png", "x"));
  // The first three positions are the special ones: a name that needs cleaning, data that cannot
  // be decoded, and data that decodes to zero bytes.
  images[0] = image("a/b:c.png", "PNG1");
  images[1] = {{"name", "bad.png"}, {"data", "QUJ"}};
  images[2] = {{"name", "empty.png"}, {"data", ""}};
  const Stored stored = store_report(dir / "save", "不具合", {{"images", images}}, "件名", "一行目\n二行目\n");
  ASSERT_FALSE(stored.folder.empty());
  EXPECT_EQ(path_from_utf8(stored.folder).parent_path(), dir.path() / "save");
  // The name is eight digits of date, six of time and the kind, so sorting by name sorts by age.
  EXPECT_TRUE(testing::like(utf8_from_path(path_from_utf8(stored.folder).filename()), "########_######_不具合"));
  // The subject, an empty line and the body, with each line feed written as CR LF.
  EXPECT_EQ(read_file(path_from_utf8(stored.folder) / path_from_utf8("本文.txt")), "件名\r\n\r\n一行目\r\n二行目\r\n");
  // The undecodable picture is named by its position, not its file name. The empty one at position
  // 3 is left out without a note.
  EXPECT_EQ(stored.notes, (std::vector<std::string>{"画像 2 を読み取れませんでした"}));
  // 100 records less the undecodable and the empty one.
  ASSERT_EQ(stored.files.size(), 98u);
  EXPECT_EQ(stored.files[0].path, stored.folder + native_path("/01_a_b_c.png"));
  EXPECT_EQ(stored.files[0].name, "a_b_c.png");
  EXPECT_EQ(stored.files[0].mime, "image/png");
  EXPECT_EQ(read_file(path_from_utf8(stored.files[0].path)), "PNG1");
  // A skipped picture leaves a gap in the numbers. Positions 2 and 3 are missing, so index 9 holds
  // position 12. Numbers have at least two digits: 01, 12, 100.
  EXPECT_EQ(path_from_utf8(stored.files[9].path).filename(), "12_p12.png");
  EXPECT_EQ(path_from_utf8(stored.files.back().path).filename(), "100_p100.png");
  EXPECT_EQ(names_in(path_from_utf8(stored.folder)).size(), 99u);  // the body and 98 images, nothing else
  // Only the user reads a report: the folder and every copy in it are private (Windows keeps
  // them private through the per-user folder's rights instead).
  if (!kasanemi::testing::paths_have_drives()) {
    EXPECT_EQ(fs::status(path_from_utf8(stored.folder)).permissions(), fs::perms::owner_all);
    for (const auto& entry : fs::directory_iterator(path_from_utf8(stored.folder)))
      EXPECT_EQ(entry.status().permissions(), fs::perms::owner_read | fs::perms::owner_write) << entry.path();
  }
}

// Both limits are inclusive: a picture of exactly MAX_ONE is kept, and so is one that brings the
// sum to exactly MAX_TOTAL. A picture too large by itself does not count towards the sum, as the
// fourth case shows. Once the sum is passed, everything after is left out for that reason: two of
// 8 MiB make 16, a third would make 24 against 20, and the undecodable fourth record gets no note
// of its own.
TEST(FeedbackStore, EnforcesTheSizeLimitsAtTheirEdges) {
  const struct {
    std::vector<std::size_t> sizes;  // 0 stands for an undecodable record
    std::vector<std::string> kept;
    std::vector<std::string> notes;
    std::vector<std::string> left_out;  // as the body lists them: name（why）
  } cases[] = {
      {{MAX_ONE, MAX_ONE + 1}, {"i1.png"}, {"i2.png は大きすぎるので外しました"}, {"i2.png（1 枚 8 MiB を超えるため外しました）"}},
      {{MAX_ONE, MAX_ONE, MAX_ONE, 0}, {"i1.png", "i2.png"}, {"i3.png 以降は合計が大きすぎるので外しました"},
       {"i3.png（合計 20 MiB を超えるため外しました）", "i4.png（合計 20 MiB を超えるため外しました）"}},
      {{MAX_ONE, MAX_ONE, MAX_TOTAL - 2 * MAX_ONE}, {"i1.png", "i2.png", "i3.png"}, {}, {}},
      {{MAX_ONE + 1, MAX_ONE, MAX_ONE, MAX_ONE}, {"i2.png", "i3.png"},
       {"i1.png は大きすぎるので外しました", "i4.png 以降は合計が大きすぎるので外しました"},
       {"i1.png（1 枚 8 MiB を超えるため外しました）", "i4.png（合計 20 MiB を超えるため外しました）"}},
      {{0, 1}, {"i2.png"}, {"画像 1 を読み取れませんでした"}, {"i1.png（画像のデータを読み取れなかったため外しました）"}},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    Json images = Json::array();
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      const std::string name = "i" + std::to_string(i + 1) + ".png";
      // A single Base64 character cannot make a byte, so this record fails to decode. A picture of
      // zero bytes would be another case, left out without a note.
      images.push_back(c.sizes[i] ? image(name, std::string(c.sizes[i], 'a')) : Json{{"name", name}, {"data", "Q"}});
    }
    // The body is made once the kept pictures are known, and names exactly those.
    std::vector<std::string> listed;
    std::vector<std::string> left_out;
    // The listing is copied out inside the callback, because the comparison happens after
    // store_report has returned.
    const Stored stored = store_report(dir / "save", "要望", {{"images", images}}, "s", [&](const ImageListing& listing) {
      listed = listing.attached;
      for (const auto& [name, why] : listing.left_out) left_out.push_back(name + "（" + why + "）");
      return std::string("b\n");
    });
    std::vector<std::string> kept;
    for (const auto& file : stored.files) kept.push_back(file.name);
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(listed, c.kept);
    EXPECT_EQ(left_out, c.left_out);
    EXPECT_EQ(stored.notes, c.notes);
    // One more than the pictures, for the body file.
    EXPECT_EQ(names_in(path_from_utf8(stored.folder)).size(), c.kept.size() + 1);
  }
}

// A regular file stands where the parent folder should be, so the save folder cannot be made. The
// picture decodes well but is still left out, with a reason of its own, since an attachment refers
// to its copy on disk.
TEST(FeedbackStore, UnwritableFolderGivesTheNoteAndWritesNothing) {
  TempFolder dir;
  write_file(dir / "file", "x");
  const Stored stored = store_report(dir / "file/save", "", {{"images", {image("a.png", "A")}}}, "s",
                               [](const ImageListing& listing) {
                                 EXPECT_TRUE(listing.attached.empty());
                                 EXPECT_EQ(listing.left_out, (std::vector<std::pair<std::string, std::string>>{
                                                                 {"a.png", "控えを残せなかったため添付していません"}}));
                                 return std::string("b\n");
                               });
  EXPECT_EQ(stored.folder, "");
  // The body is made even when nothing could be stored, so the caller still has the text.
  EXPECT_EQ(stored.body, "b\n");
  EXPECT_TRUE(stored.files.empty());
  EXPECT_EQ(stored.notes, (std::vector<std::string>{"控えを残せませんでした"}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"file"}));

  // A kind made only of dropped characters still gives a usable folder name, and a report without
  // an "images" key is accepted.
  const Stored odd = store_report(dir / "save", "/ :*", Json::object(), "s", "b\n");
  EXPECT_TRUE(testing::like(utf8_from_path(path_from_utf8(odd.folder).filename()), "########_######_報告"));
}

// The new report counts among those kept: 33 old ones and the new one make 34, so the 4 oldest go.
TEST(FeedbackStore, PruningKeepsTheNewestThirtyReportFoldersAndNothingElse) {
  const struct {
    int present;
    int removed;
  } cases[] = {{29, 0}, {30, 1}, {33, 4}};
  for (const auto& c : cases) {
    TempFolder dir;
    const fs::path save = dir.path() / "save";
    // Numbers starting at 100000 keep the time part at six digits, so name order is age order.
    // Each folder holds a subfolder, so pruning has to remove whole trees.
    for (int i = 0; i < c.present; ++i)
      fs::create_directories(save / path_from_utf8("20000101_" + std::to_string(100000 + i) + "_要望") / "sub");
    // What the user keeps there: other folders (digits first, too) and a loose file.
    for (const char* foreign : {"00_project", "20000101_x", "project_01", "2000010_1000000_x", "20000101-100000_x"})
      fs::create_directories(save / foreign / "work");
    write_file(save / "00_loose_file.txt", "kept");
    const Stored stored = store_report(utf8_from_path(save), "要望", Json::object(), "s", "b\n");
    prune(utf8_from_path(save), KEEP_FOLDERS, stored.folder);
    const auto names = names_in(save);
    EXPECT_EQ(names.size(), 36u) << c.present;  // 30 report folders, five others and the file
    for (const char* foreign : {"00_project", "20000101_x", "project_01", "2000010_1000000_x", "20000101-100000_x"})
      EXPECT_TRUE(fs::exists(save / foreign / "work")) << foreign;
    EXPECT_TRUE(fs::exists(path_from_utf8(stored.folder) / path_from_utf8("本文.txt")));
    // Marks the edge from both sides: with 33 present and 4 removed, the folder ending in 100004
    // is there and the one ending in 100003 is gone.
    EXPECT_EQ(fs::exists(save / path_from_utf8("20000101_" + std::to_string(100000 + c.removed) + "_要望")), true) << c.present;
    if (c.removed) {
      EXPECT_FALSE(fs::exists(save / path_from_utf8("20000101_" + std::to_string(100000 + c.removed - 1) + "_要望")));
    }
  }
  prune("/nonexistent/kasanemi/folder");  // an unlistable root is left alone
}

// By name the new report would be the oldest of 31 and the first to go. Passing its folder to
// prune is what spares it.
TEST(FeedbackStore, TheReportJustWrittenIsNeverPruned) {
  TempFolder dir;
  const fs::path save = dir.path() / "save";
  // Thirty report folders that sort after anything written today (a clock set back).
  for (int i = 0; i < 30; ++i) fs::create_directories(save / path_from_utf8("99991231_" + std::to_string(100000 + i) + "_要望"));
  const Stored stored = store_report(utf8_from_path(save), "要望", Json::object(), "s", "b\n");
  prune(utf8_from_path(save), KEEP_FOLDERS, stored.folder);
  EXPECT_TRUE(fs::exists(path_from_utf8(stored.folder) / path_from_utf8("本文.txt")));
  // 31 and not 30: none of the other thirty is removed in place of the spared one.
  EXPECT_EQ(names_in(save).size(), 31u);
}

TEST(FeedbackStore, ReportsInTheSameSecondGetFoldersOfTheirOwn) {
  TempFolder dir;
  const fs::path save = dir.path() / "save";
  // The folder names of this second and the next few are taken already.
  const Moment now = system_now();
  std::vector<fs::path> taken;
  // Five seconds in a row are taken because store_report reads the clock itself, a little after
  // system_now above. Each folder holds a known text, so writing into one of them would show.
  for (int s = 0; s < 5; ++s) {
    const fs::path old = save / path_from_utf8(format_local(Moment{now.us + s * 1000000LL}, "%Y%m%d_%H%M%S") + "_不具合");
    fs::create_directories(old);
    write_file(old / path_from_utf8("本文.txt"), "earlier report");
    taken.push_back(old);
  }
  const Stored first = store_report(utf8_from_path(save), "不具合", Json::object(), "first", "b\n");
  const Stored second = store_report(utf8_from_path(save), "不具合", Json::object(), "second", "b\n");
  ASSERT_FALSE(first.folder.empty());
  ASSERT_FALSE(second.folder.empty());
  EXPECT_NE(first.folder, second.folder);
  EXPECT_TRUE(first.folder.ends_with("_不具合_2")) << first.folder;
  // Still in the same second, the second report gets _3, as _2 went to the first. If the clock has
  // moved on, _2 of the next second is free.
  EXPECT_TRUE(second.folder.ends_with("_2") || second.folder.ends_with("_3")) << second.folder;
  for (const auto& old : taken) EXPECT_EQ(testing::read_file(old / path_from_utf8("本文.txt")), "earlier report");
  EXPECT_TRUE(testing::read_file(path_from_utf8(first.folder) / path_from_utf8("本文.txt")).starts_with("first"));
  EXPECT_TRUE(testing::read_file(path_from_utf8(second.folder) / path_from_utf8("本文.txt")).starts_with("second"));
  // The added number must not take the folder out of the shape that marks a report folder.
  EXPECT_TRUE(is_report_folder_name(utf8_from_path(path_from_utf8(second.folder).filename())));
}

}  // namespace
}  // namespace kasanemi::feedback
