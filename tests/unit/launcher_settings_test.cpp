/*
 * Checks how the bytes of a settings file become launcher values. The first test gives each table
 * row start-up values and a folder, writes the row's bytes as the settings file, runs load_config
 * and compares the status text and the resulting values with the row's Outcome. Rows that fail to
 * load expect the start-up defaults back, so a half-applied file shows up as a mismatch. The other
 * three tests call the word and folder helpers directly, which covers spellings and quoting that
 * the file table samples only briefly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "test_files.h"
#include "core/paths.h"
#include "html_app/launcher_values.h"
#include "html_app/settings.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

// Sentinels that differ from every value a test file sets, so "kept" is visible.
constexpr const char* kDefaultDownload = "/default/ダウンロード";
constexpr const char* kDefaultProfile = "/default/profile";

using testing::ScratchFolder;

// As start-up leaves the values before the settings file is read.
void start_up_values(LauncherValues& v, const std::string& here) {
  v.HERE = here;
  v.BASE_NAME = "カサネミ";
  v.CONFIG_PATH = path_join(here, "カサネミ.ini");
  v.DOWNLOAD_DIR = kDefaultDownload;
  v.PROFILE_DIR = kDefaultProfile;
  // Called last, with HERE and BASE_NAME already filled: the log and CSV paths expected below are
  // the scratch folder plus names that begin with "カサネミ", also in the row that has no settings
  // file.
  v.compute_measurement_paths();
}

// Picks which status text a row expects in CONFIG_STATE. In each row with a state other than
// loaded, the remaining expectations stay at their defaults, since such a file must change
// nothing.
enum class State { loaded, missing, undecodable, no_section, format_error };

// The member initialisers are the values expected when a file changes nothing, so a row names just
// what differs. The rows use designated initialisers, which C++ requires in declaration order;
// moving a member here can stop the table from compiling.
struct Outcome {
  State state = State::loaded;
  std::string error_kind = "";  // only for format errors
  bool ask = true;
  std::string download = kDefaultDownload;
  // start_up_values does not set HTML_NAME, so this must equal the default that LauncherValues
  // brings itself; a change there needs the same change here. The same goes for ask, log and keep.
  std::string html = "kasa_nemi_v22.html";
  // Expected true just where html_name has a non-empty value; an empty one leaves both the name
  // and this flag as they were.
  bool fixed = false;
  bool log = true;
  bool keep = true;
  std::string profile = kDefaultProfile;
  // Empty means that the log and CSV files are expected in the scratch folder itself.
  std::string log_dir = "";
};

// Shift_JIS (code page 932) bytes of "[設定]\n保存先をきく = いいえ\nログ = いいえ\n".
const std::string kShiftJisFile =
    "[\x90\xdd\x92\xe8]\n"
    "\x95\xdb\x91\xb6\x90\xe6\x82\xf0\x82\xab\x82\xad = \x82\xa2\x82\xa2\x82\xa6\n"
    "\x83\x8d\x83O = \x82\xa2\x82\xa2\x82\xa6\n";

// Where several key names mean one setting, their rank decides and not their place in the file:
// "ログ = はい" followed by "log = いいえ" gives false. The first ranked key that is present settles the
// matter even if its word is unusable, so "log = maybe" keeps the default true and "ログ = いいえ" is
// not consulted. Empty values differ by key: an empty download_dir is taken as it is, while
// profile_dir, html_name and log_dir keep what they had.
TEST(LauncherSettings, LoadsWholeFileOrKeepsDefaults) {
  const struct {
    const char* label;
    // No value and an empty string are different cases: the first expects the "not found" status,
    // the second a file that was read but has no settings section.
    std::optional<std::string> bytes;  // no value: no file at all
    Outcome expected;
  } cases[] = {
      {"no file", std::nullopt, {.state = State::missing}},
      {"shift_jis", kShiftJisFile, {.ask = false, .log = false}},
      {"utf-8 with bom", "\xEF\xBB\xBF[settings]\nlog = no\n", {.log = false}},
      // These UTF-8 bytes also decode as code page 932 (into mojibake); UTF-8 must win.
      {"utf-8 also valid as cp932", "[settings]\ndownload_dir = 記録\n", {.download = "記録"}},
      // 0x81 0x20 is invalid in UTF-8 and in code page 932.
      {"undecodable", "[settings]\nlog = no\nx = \x81\x20\n", {.state = State::undecodable}},
      {"Settings section", "[Settings]\nlog = off\n", {.log = false}},
      {"SETTINGS section", "[SETTINGS]\nlog = off\n", {.log = false}},
      {"mixed case section refused", "[SeTTings]\nlog = off\n", {.state = State::no_section}},
      {"other section only", "[other]\nlog = off\n", {.state = State::no_section}},
      {"empty file", "", {.state = State::no_section}},
      // [settings] is preferred even when [設定] comes first in the file.
      {"settings over 設定", "[設定]\nlog = off\n[settings]\nask_save_location = no\n", {.ask = false}},
      {"設定 over Settings", "[Settings]\nlog = off\n[設定]\nask_save_location = no\n", {.ask = false}},
      {"key names keep their case", "[settings]\nLog = off\nASK_SAVE_LOCATION = no\n", {}},
      {"log before ログ", "[settings]\nログ = はい\nlog = いいえ\n", {.log = false}},
      {"log before 計測ログ", "[settings]\n計測ログ = off\nlog = on\n", {}},
      {"first key decides even when unusable", "[settings]\nlog = maybe\nログ = いいえ\n", {}},
      {"remark is part of the value", "[settings]\nlog = いいえ ; remark\n", {}},
      {"yes/no words trimmed and lower-cased", "[settings]\nask_save_location =   FALSE  \nlog = Off\n",
       {.ask = false, .log = false}},
      {"n is not a throw-away word", "[settings]\nwebview_profile = n\n", {}},
      {"temp throws the profile away", "[settings]\nwebview_profile = temp\n", {.keep = false}},
      {"webview_profile before プロファイル", "[settings]\nプロファイル = 使い捨て\nwebview_profile = keep\n", {}},
      {"empty download_dir", "[settings]\ndownload_dir =\n", {.download = ""}},
      {"download_dir before 保存先フォルダ", "[settings]\n保存先フォルダ = /b\ndownload_dir = \" /a \"\n",
       {.download = "/a"}},
      {"empty quoted profile_dir keeps default", "[settings]\nprofile_dir = \"\"\n", {}},
      {"profile_dir quoted", "[settings]\nprofile_dir = '/p/カサネミ'\n", {.profile = "/p/カサネミ"}},
      {"html_name pins", "[settings]\nhtml_name =   my page v3.html  \n", {.html = "my page v3.html", .fixed = true}},
      {"html_name keeps quotes", "[settings]\nhtml_name = \"a_v1.html\"\n", {.html = "\"a_v1.html\"", .fixed = true}},
      {"empty html_name does not pin", "[settings]\nhtml_name =\n", {}},
      {"quoted log_dir", "[settings]\nlog_dir = \"/logs/計測 置き場\"\n", {.log_dir = "/logs/計測 置き場"}},
      {"empty log_dir keeps", "[settings]\nlog_dir = ''\n", {}},
      {"Japanese key names",
       "[設定]\n保存先をきく = いいえ\n保存先フォルダ = 'D:\\保存'\nHTMLファイル名 = 画面.html\n計測ログ = 0\n"
       "WebView2プロファイル = 毎回作成\nプロファイルフォルダ = /p\nログ出力先 = /l\n",
       {.ask = false, .download = "D:\\保存", .html = "画面.html", .fixed = true, .log = false,
        .keep = false, .profile = "/p", .log_dir = "/l"}},
      // Valid settings before the fault must not be applied either.
      {"repeated key", "[settings]\nask_save_location = no\nlog_dir = /l\nlog = no\nlog = yes\n",
       {.state = State::format_error, .error_kind = "DuplicateOptionError"}},
      {"setting before any section", "log = no\n[settings]\nask_save_location = no\n",
       {.state = State::format_error, .error_kind = "MissingSectionHeaderError"}},
      {"no known keys", "[settings]\nother = 1\n", {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScratchFolder folder;
    // Made anew for each row, so that nothing a former row loaded can pass for a kept default.
    LauncherValues v;
    start_up_values(v, folder.str());
    // Binary mode keeps the bytes as the row gives them, without newline translation on Windows.
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before load_config opens it.
    if (c.bytes) std::ofstream(path_from_utf8(v.CONFIG_PATH), std::ios::binary) << *c.bytes;

    load_config(v);

    const Outcome& e = c.expected;
    switch (e.state) {
      case State::loaded: EXPECT_EQ(v.CONFIG_STATE, "読み込みました: " + v.CONFIG_PATH); break;
      case State::missing: EXPECT_EQ(v.CONFIG_STATE, "見つかりません（既定値で動作）"); break;
      case State::undecodable:
        EXPECT_EQ(v.CONFIG_STATE, "文字コードを判別できませんでした（既定値で動作）: " + v.CONFIG_PATH);
        break;
      case State::no_section:
        EXPECT_EQ(v.CONFIG_STATE, "[settings] が見つかりません（既定値で動作）: " + v.CONFIG_PATH);
        break;
      case State::format_error: {
        // Just the prefix up to the error kind is compared. The wording of the description after
        // it is left open, but some description has to follow.
        const std::string prefix = "書式に誤りがあります（既定値で動作）: " + e.error_kind + ": ";
        EXPECT_TRUE(v.CONFIG_STATE.starts_with(prefix)) << v.CONFIG_STATE;
        EXPECT_GT(v.CONFIG_STATE.size(), prefix.size()) << "the description is missing";
        break;
      }
    }
    // Compared for failed loads too. The undecodable row has a readable "log = no" ahead of its
    // bad bytes, and LOG_ENABLED must still be true.
    EXPECT_EQ(v.ASK_SAVE_LOCATION, e.ask);
    EXPECT_EQ(v.DOWNLOAD_DIR, e.download);
    EXPECT_EQ(v.HTML_NAME, e.html);
    EXPECT_EQ(v.HTML_NAME_FIXED, e.fixed);
    EXPECT_EQ(v.LOG_ENABLED, e.log);
    EXPECT_EQ(v.KEEP_PROFILE, e.keep);
    EXPECT_EQ(v.PROFILE_DIR, e.profile);
    EXPECT_EQ(v.LOG_DIR, e.log_dir);
    // One folder decides all three paths: with log_dir "/l" the log, the measurement CSV and the
    // comparison CSV all move to /l, and otherwise they stay beside the settings file.
    const std::string log_folder = e.log_dir.empty() ? folder.str() : e.log_dir;
    EXPECT_EQ(v.LOG_PATH, path_join(log_folder, "カサネミ.log"));
    EXPECT_EQ(v.CSV_PATH, path_join(log_folder, "カサネミ_計測.csv"));
    EXPECT_EQ(v.COMPARE_PATH, path_join(log_folder, "カサネミ_比較.csv"));
  }
}

// For recognised words the fallback is the opposite of the expected result, so an as_bool that
// merely returned its fallback would fail. For unrecognised text the two are equal, and "maybe",
// the empty string and no value are tried with both fallbacks.
TEST(LauncherSettings, YesNoWords) {
  const struct {
    std::optional<std::string_view> text;
    bool fallback;
    bool expected;
  } cases[] = {
      {"はい", false, true},  {"yes", false, true},   {"y", false, true},     {"true", false, true},
      {"on", false, true},    {"1", false, true},     {" YES\t", false, true}, {"\u3000On\u3000", false, true},
      {"いいえ", true, false}, {"no", true, false},    {"n", true, false},     {"false", true, false},
      {"off", true, false},   {"0", true, false},     {"No ", true, false},
      // Anything else leaves the current value, whichever it is.
      {"maybe", true, true},  {"maybe", false, false}, {"", true, true},     {"", false, false},
      {"01", false, false},   {"yes no", true, true}, {std::nullopt, true, true}, {std::nullopt, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(as_bool(c.text, c.fallback), c.expected)
        << "'" << c.text.value_or("<none>") << "' fallback " << c.fallback;
}

// as_keep takes no fallback. It answers with no value for a word it does not know and leaves the
// decision to its caller; in the file table above, "webview_profile = n" accordingly leaves
// KEEP_PROFILE true.
TEST(LauncherSettings, KeepAndThrowAwayWords) {
  const struct {
    std::string_view text;
    std::optional<bool> expected;
  } cases[] = {
      {"保存する", true}, {"保存", true},       {"keep", true},  {"reuse", true}, {"はい", true},
      {"yes", true},      {"true", true},       {"on", true},    {"1", true},     {"  KEEP ", true},
      {"使い捨て", false}, {"毎回作成", false}, {"temp", false}, {"いいえ", false}, {"no", false},
      {"false", false},   {"off", false},       {"0", false},    {"Temp", false},
      // The one-letter yes/no words are not profile words.
      {"y", std::nullopt}, {"n", std::nullopt}, {"", std::nullopt}, {"保存しない", std::nullopt},
      {"temporary", std::nullopt},
  };
  // Comparing the optionals themselves keeps "false" and "no value" apart; a plain truth test
  // would treat both alike.
  for (const auto& c : cases) EXPECT_EQ(as_keep(c.text), c.expected) << "'" << c.text << "'";
}

// Blanks are trimmed before and after the quotes come off: "  \" /inner blanks \"  " loses its
// outer blanks, then the quotes, then the blanks that were inside them. Because double quotes are
// handled before single ones, double quotes inside single quotes survive. Blanks within the path,
// as in "/with blanks/ a", stay.
TEST(LauncherSettings, FolderValueCleaning) {
  const struct {
    std::string_view value;
    std::string expected;
  } cases[] = {
      {"/plain/path", "/plain/path"},
      {"  /with blanks/ a  ", "/with blanks/ a"},
      {"\"C:\\Users\\花子\\保存\"", "C:\\Users\\花子\\保存"},
      {"'/single'", "/single"},
      {"  \" /inner blanks \"  ", "/inner blanks"},
      // Double quotes come off first, then single quotes.
      {"\"'/both'\"", "/both"},
      {"'\"/inside\"'", "\"/inside\""},
      {"\"\"", ""},
      {"''", ""},
      {"\u3000/full-width blank\u3000", "/full-width blank"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_folder(c.value), c.expected) << "'" << c.value << "'";
}

}  // namespace
}  // namespace kasanemi
