/*
 * Checks how the FAQ store turns its settings into file locations, and how loosely typed arguments
 * are read. The fixture gives each test a store with two empty folders, one for the executable and
 * one for bundled files, and the tests add files or call setup again to see what changes. Settings
 * accumulate across setup calls on one store, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "test_paths.h"
#include "core/paths.h"
#include "faq/store.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi::faq {
namespace {

class FaqSettings : public ::testing::Test {
 protected:
  // Process id and test name together keep the folders apart when several test processes run at
  // once. Both subfolders must exist before touch is used, because an ofstream creates no folders.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("kasanemi_faq_set_" + std::to_string(kasanemi::platform::process_id()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "exe");
    fs::create_directories(dir / "bundle");
    here = (dir / "exe").string();
    bundle = (dir / "bundle").string();
    store.setup({.app = "カサネミ", .here = here, .bundle = bundle});
  }
  void TearDown() override { fs::remove_all(dir); }
  // The unnamed stream is closed at the end of the statement, so the file is complete when touch
  // returns.
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  fs::path dir;
  std::string here, bundle;
  Store store;
};

TEST_F(FaqSettings, DefaultsLieBesideTheExecutableAndSetupChangesOnlyWhatItNames) {
  // An empty setup changes nothing and returns the settings in force, which makes the defaults
  // visible.
  const Json first = store.setup({});
  EXPECT_EQ(first, (Json{{"app", "カサネミ"}, {"version", ""}, {"db", here + testing::native_path("/faq.db")}, {"ui", ""},
                         {"image_dir", here}}));
  platform::set_env("FAQ_TEST_SHARE", utf8_from_path(dir / "share"));
  const Json second = store.setup({.version = "1.21", .db_path = "$FAQ_TEST_SHARE/help/faq.db"});
  EXPECT_EQ(second["app"], "カサネミ");
  EXPECT_EQ(second["version"], "1.21");
  EXPECT_EQ(second["db"], (dir / "share/help/faq.db").string());
  // With no image folder named, images belong beside the database, so the new db path moves this
  // setting as well.
  EXPECT_EQ(second["image_dir"], (dir / "share/help").string());
  // Outer blanks are trimmed before the leading ~ is replaced by the home folder.
  store.setup({.image_dir = "  ~/faq_pics  "});
  EXPECT_EQ(store.image_base(), platform::home_dir() + "/faq_pics");
  // Once an image folder has been named, a new db path no longer moves it.
  store.setup({.db_path = "faq_only_name.db", .image_dir = ""});  // empty leaves the image folder
  EXPECT_EQ(store.db_file(), "faq_only_name.db");
  EXPECT_EQ(store.image_base(), platform::home_dir() + "/faq_pics");

  Store bare;
  bare.setup({.db_path = "relative.db", .here = here});
  EXPECT_EQ(bare.image_base(), here);  // no folder part: the exe folder
}

TEST_F(FaqSettings, BuiltInFilesAreLookedUpInTheExeFolderFirst) {
  EXPECT_EQ(store.ui_file(), "");
  touch(dir / "bundle" / "faq_ui.html");
  // The store is not set up again between these checks, so each call has to look at the disk anew.
  EXPECT_EQ(store.ui_file(), bundle + testing::native_path("/faq_ui.html"));
  touch(dir / "exe" / "faq_ui.html");
  EXPECT_EQ(store.ui_file(), here + testing::native_path("/faq_ui.html"));
  fs::create_directories(dir / "exe" / path_from_utf8("初期FAQ.md"));  // a folder is no file
  EXPECT_EQ(store.seed_file(), std::nullopt);
  touch(dir / "bundle" / path_from_utf8("初期FAQ.md"));
  EXPECT_EQ(store.seed_file(), bundle + testing::native_path("/初期FAQ.md"));
}

TEST_F(FaqSettings, TheSeedSettingTurnsSeedingOffOrNamesAFile) {
  // The built-in file is present in every case, so an empty result shows that the setting won.
  // Even the path of a missing file gives no seed and does not fall back to the built-in one.
  touch(dir / "exe" / path_from_utf8("初期FAQ.md"));
  touch(dir / "own.md");
  const struct {
    std::string setting;
    std::optional<std::string> seed;
  } cases[] = {
      {"なし", std::nullopt},          {"無し", std::nullopt},
      {" none ", std::nullopt},        {"None", std::nullopt},
      {"0", std::nullopt},             {(dir / "missing.md").string(), std::nullopt},
      {(dir / "own.md").string(), (dir / "own.md").string()},
  };
  for (const auto& c : cases) {
    Store s;
    s.setup({.seed_path = c.setting, .here = here});
    EXPECT_EQ(s.seed_file(), c.seed) << c.setting;
  }
  EXPECT_EQ(store.seed_file(), here + testing::native_path("/初期FAQ.md"));
}

TEST_F(FaqSettings, RefusesATableNameThatIsNoPlainIdentifier) {
  // The full-width letters show that only ASCII letters count, and 1faq that a digit may not come
  // first.
  for (const char* bad : {"faq; DROP TABLE x", "faq-items", "1faq", "ＦＡＱ", "faq items", "\"faq\""}) {
    EXPECT_FALSE(is_plain_identifier(bad)) << bad;
    // Caught by hand, not with EXPECT_THROW, so that the kind and the message can be examined; the
    // message must quote the refused name.
    try {
      store.setup({.table = bad});
      ADD_FAILURE() << bad;
    } catch (const Failure& e) {
      EXPECT_EQ(e.kind(), "ValueError");
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos);
    }
  }
  for (const char* good : {"faq", "_x", "help_faq2", "FAQ"}) EXPECT_TRUE(is_plain_identifier(good)) << good;
}

// Numbers are cut towards zero, so 3.9 gives 3, but text must hold a whole number, so "1.5" is
// refused. Twenty nines do not fit in 64 bits and fail instead of wrapping round.
TEST(FaqArguments, WholeNumbersAreReadTheWayIdsArrive) {
  const struct {
    Json given;
    std::optional<std::int64_t> number;
  } cases[] = {
      {12, 12},     {"12", 12},       {" -3 ", -3},         {"+4", 4},          {3.9, 3},
      {true, 1},    {"0", 0},         {"abc", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
      {Json(), std::nullopt}, {Json::array(), std::nullopt}, {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.number) {
      EXPECT_EQ(whole_number(c.given), *c.number) << c.given.dump();
    } else {
      EXPECT_THROW(whole_number(c.given), Failure) << c.given.dump();
    }
  }
  EXPECT_FALSE(truthy(0));
  EXPECT_FALSE(truthy(""));
  EXPECT_FALSE(truthy(Json()));
  // Text is judged by being empty or not, so "0" counts as true although the number 0 does not.
  EXPECT_TRUE(truthy("0"));
  EXPECT_TRUE(truthy(7));
}

}  // namespace
}  // namespace kasanemi::faq
