/*
 * Tests the text and files that a measurement leaves behind: the log block, the CSV rows, the run
 * number, the check made before writing and the rotation of large files. log_block_text needs no
 * file, so a LogBlock goes in and the text is compared. The file tests put known bytes into a
 * folder of their own, call the function and compare what is left there. append_csv and
 * measurement_files_state report trouble as text, which is empty when all is well.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "html_app/measure/log_files.h"
#include "platform/local_time.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

// Fixes the zone to Asia/Tokyo for each test, because the log prints local clock times and the
// expected text has 14:39:00 for kOrigin. TearDown puts the earlier TZ back, so later tests in the
// same process do not inherit this one.
class LauncherLogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied into a string at once, since changing the environment below may invalidate the
    // pointer from getenv. An empty optional records that TZ was not set at all, which differs
    // from set but blank.
    _old_tz = tz ? std::optional<std::string>(tz) : std::nullopt;
    platform::set_env("TZ", "Asia/Tokyo");
    // Zone data already loaded may not follow the changed variable, so a reload comes after each
    // change, here and in TearDown.
    platform::reload_local_zone();
    // The test name in the folder name keeps the tests of this fixture from sharing files.
    _dir = std::filesystem::temp_directory_path() /
           ("kasanemi_logfiles_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(_dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(_dir);
    platform::set_env("TZ", _old_tz);
    platform::reload_local_zone();
  }
  std::string path(const char* name) const { return utf8_from_path(_dir / path_from_utf8(name)); }
  // Binary mode keeps CRLF and the UTF-8 mark visible to the comparisons.
  static std::string read(const std::string& p) {
    std::ifstream in(path_from_utf8(p), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  std::filesystem::path _dir;
  std::optional<std::string> _old_tz;
};

const Moment kOrigin = moment_from_epoch_seconds(1788673140.0);  // 2026-09-06 14:39:00 JST

// Derives the moment from ms so that the clock and elapsed columns agree: 120.25 ms is kOrigin
// plus 120,250 us, shown as 14:39:00.120 and 120.2.
EventRecord at(double ms, std::string name, std::string detail = {}) {
  return {Moment{kOrigin.us + static_cast<std::int64_t>(ms * 1000)}, ms, std::move(name), std::move(detail)};
}

// The env rows come out in the layout's order, not the order given here: 論理CPU数 is printed before
// メモリGB. The blank ドメイン drops its row, but 0 is a value and stays. アプリ版 goes into the title line
// instead. Events are sorted by ms, and the two at 95 keep the order in which they were added.
TEST_F(LauncherLogFiles, WholeBlockInOneFlushMatchesTheLayout) {
  LogBlock block;
  block.first = block.final = true;
  block.env = {{"起動区分", "2回目以降"}, {"メモリGB", 15.6}, {"論理CPU数", 2}, {"ドメイン", ""},
               {"アプリ版", "カサネミ v1.21"}, {"ファイル数", 0}};
  block.app_title = "カサネミ";
  block.origin = kOrigin;
  block.origin_kind = "プロセス生成時刻";
  // Appended out of ms order: the page's events land where their times say.
  block.batch = {at(0, "起動要求（ここを0とする）", "プロセス生成時刻"), at(120.25, "設定読込完了", "読み込みました: x.ini"),
                 at(95, "読み込み完了"), at(95, "画面表示完了", "側=左 ms=12.5")};
  block.total = 95.0;
  block.total_name = "画面表示完了";
  block.targets = {"a.txt", ""};
  block.note = "注意1／注意2";
  const std::string expected =
      std::string(78, '=') + "\n"
      "カサネミ v1.21  2026-09-06 14:39:00  起動ログ\n" +
      std::string(78, '-') + "\n"
      "  起動区分        : 2回目以降\n"
      "  論理CPU数       : 2\n"
      "  メモリGB        : 15.6\n"
      "  ファイル数      : 0\n" +
      std::string(78, '-') + "\n";
  const std::string text = log_block_text(block);
  // The interval column is the distance to the line above after sorting: 95 - 0, 95 - 95, then
  // 120.25 - 95 = 25.25. Both 25.25 and 120.25 are exact ties in binary and print with an even
  // last digit, as 25.2 and 120.2.
  const std::string rest =
      "  14:39:00.000         0.0       0.0  起動要求（ここを0とする）  プロセス生成時刻\n"
      "  14:39:00.095        95.0      95.0  読み込み完了\n"
      "  14:39:00.095        95.0       0.0  画面表示完了  側=左 ms=12.5\n"
      "  14:39:00.120       120.2      25.2  設定読込完了  読み込みました: x.ini\n"
      "  " + std::string(74, '-') + "\n"
      "  立ち上がり合計: 95.0 ms（プロセス生成時刻 を起点に、画面表示完了 まで）\n"
      "  読み込んだファイル: 左 a.txt ／ 右 —\n"
      "  備考: 注意1／注意2\n"
      "\n";
  // Heads are aligned by characters, so each stands two columns right of its numbers.
  const std::string heads = "  時刻" + std::string(16, ' ') + "経過ms" + std::string(6, ' ') + "区間ms  できごと\n";
  const auto head_at = text.find(heads);
  // Stops here if the heads are absent, since the offsets computed from head_at below would be
  // meaningless.
  ASSERT_NE(head_at, std::string::npos) << text;
  EXPECT_EQ(text.substr(0, head_at), expected);
  EXPECT_EQ(text.substr(head_at + heads.size()), rest);
}

TEST_F(LauncherLogFiles, LaterBatchCountsFromTheLastWrittenEventAndHasNoHeader) {
  LogBlock block;
  block.origin = kOrigin;
  block.batch = {at(500, "比較完了"), at(450.05, "ファイル読込開始")};
  block.previous_ms = 400;
  EXPECT_EQ(log_block_text(block),
            "  14:39:00.450       450.1      50.1  ファイル読込開始\n"
            "  14:39:00.500       500.0      49.9  比較完了\n");
}

// The closing line names 画面表示完了 although the test sets no total_name. Without targets or a note,
// their lines are left out.
TEST_F(LauncherLogFiles, TotalThatCouldNotBeMeasured) {
  LogBlock block;
  block.final = true;
  block.origin_kind = "プロセス生成時刻";
  EXPECT_EQ(log_block_text(block), "  " + std::string(74, '-') +
                                       "\n  立ち上がり合計: 測定できませんでした（プロセス生成時刻 を起点に、画面表示完了 まで）\n\n");
}

// A comma, a quote, a CR or an LF calls for quotes, and inner quotes are doubled. Null becomes a
// blank cell, and 12 and 12.0 stay distinct.
TEST_F(LauncherLogFiles, CellsAreQuotedOnlyWhenTheyMustBe) {
  const std::pair<Json, std::string> cases[] = {
      {Json(""), ""},        {Json(), ""},
      {Json("a,b"), "\"a,b\""}, {Json("say \"hi\""), "\"say \"\"hi\"\"\""},
      {Json("two\nlines"), "\"two\nlines\""}, {Json("cr\ronly"), "\"cr\ronly\""},
      {Json(12), "12"},      {Json(12.0), "12.0"}, {Json(0.45), "0.45"},
      {Json("日本語"), "日本語"}};
  for (const auto& [value, cell] : cases) EXPECT_EQ(cell_text(value), cell) << value.dump();
}

// Values are placed by column name, and a column the row lacks becomes a blank cell: the second
// row has only b, hence a comma on both sides of 2.5.
TEST_F(LauncherLogFiles, NewFileGetsMarkHeaderAndCrLfAndLaterRowsOnlyTheRow) {
  const std::string csv = path("計測.csv");
  const std::vector<std::string> columns = {"a", "b", "c"};
  ASSERT_EQ(append_csv(csv, columns, Json{{"a", 1}, {"c", "x,y"}}), "");
  ASSERT_EQ(append_csv(csv, columns, Json{{"b", 2.5}}), "");
  EXPECT_EQ(read(csv), "\xEF\xBB\xBF" "a,b,c\r\n1,,\"x,y\"\r\n,2.5,\r\n");
}

// What the file already holds decides what is added. In the last case it ends after "1," without a
// line break, so CRLF is written first; otherwise v would join the cut row.
TEST_F(LauncherLogFiles, AFileWithoutItsHeaderRowGetsItAndACutLineIsEnded) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\xEF\xBB\xBF" "a,b\r\nv,\r\n"},                          // left empty by a full disk
      {"\xEF\xBB\xBF", "\xEF\xBB\xBF" "a,b\r\nv,\r\n"},               // only the mark
      {"\xEF\xBB\xBF" "a,b\r\n", "\xEF\xBB\xBF" "a,b\r\nv,\r\n"},   // header present
      {"\xEF\xBB\xBF" "a,b\r\n1,", "\xEF\xBB\xBF" "a,b\r\n1,\r\nv,\r\n"},  // cut mid-row
  };
  for (const auto& [before, after] : cases) {
    const std::string csv = path("partial.csv");
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // append_csv opens the file.
    std::ofstream(path_from_utf8(csv), std::ios::binary | std::ios::trunc) << before;
    ASSERT_EQ(append_csv(csv, {"a", "b"}, Json{{"a", "v"}}), "");
    EXPECT_EQ(read(csv), after) << before;
  }
}

TEST_F(LauncherLogFiles, MissingFolderWritesNothingAndSaysWhy) {
  EXPECT_NE(append_csv(path("no/such/folder.csv"), {"a"}, Json{{"a", 1}}), "");
  EXPECT_FALSE(std::filesystem::exists(path("no")));
}

TEST_F(LauncherLogFiles, MeasurementFilesStateIsCheckedWithoutWriting) {
  LauncherValues v;
  v.LOG_ENABLED = true;
  v.LOG_PATH = path("a.log");
  v.CSV_PATH = path("a_計測.csv");
  v.COMPARE_PATH = path("a_比較.csv");
  EXPECT_EQ(measurement_files_state(v), "");
  EXPECT_TRUE(std::filesystem::is_empty(_dir)) << "the check left a file behind";

  std::filesystem::create_directory(path_from_utf8(v.CSV_PATH));  // a path that cannot be opened as a file
  // Only the start is compared, because the reason after the path can differ between systems.
  EXPECT_EQ(measurement_files_state(v).rfind("計測ファイルを書けませんでした: " + v.CSV_PATH + ": ", 0), 0u);

  // The CSV path is still a folder here, yet only the log path is reported. With logging off,
  // neither bad path matters.
  v.LOG_PATH = path("gone/a.log");
  EXPECT_EQ(measurement_files_state(v), "計測ファイルを書けませんでした: " + v.LOG_PATH + ": フォルダがありません: " + path("gone"));
  v.LOG_ENABLED = false;
  EXPECT_EQ(measurement_files_state(v), "");
}

// Records are counted with the header as one, so a header and two rows give 3. LF, CR and CRLF
// each end a record once, and an unended last line counts too. The result does not fall below 1,
// as the mark-only and absent files show.
TEST_F(LauncherLogFiles, RunNumberCountsRecordsOfTheFile) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"\xEF\xBB\xBF" "h\r\n", 1},
      {"\xEF\xBB\xBF" "h\r\nr1\r\nr2\r\n", 3},
      {"h\nr1\rr2\r\n", 3},
      {"h\r\nunended", 2},
      {"", 1},
      {"h\r\n\xFF\xFE broken\r\n", 2},
      // Line breaks inside quoted cells belong to their row.
      {"\xEF\xBB\xBF" "h,n\r\n\"a\r\nb\",\"c\rd\"\r\n\"e\nf\",x\r\n", 3},
      {"\xEF\xBB\xBF", 1}};
  for (const auto& [content, expected] : cases) {
    const std::string csv = path("runs.csv");
    std::ofstream(path_from_utf8(csv), std::ios::binary) << content;
    // The header line makes the count one more than the rows already written.
    EXPECT_EQ(run_count(csv), expected) << content;
  }
  EXPECT_EQ(run_count(path("absent.csv")), 1);
}

TEST_F(LauncherLogFiles, WhatThePageSendsNeverStartsALineOfItsOwn) {
  LogBlock block;
  block.first = block.final = true;
  block.env = {{"HTMLパス", "/tmp/a\nb.html"}};
  block.origin = kOrigin;
  block.origin_kind = "プロセス生成時刻";
  // Shaped like a real event row, so a raw line break before it would make it look like one.
  // Breaks and control characters must come out as visible escapes instead.
  const std::string forged = "  14:39:00.100       100.0       0.0  画面表示完了";
  block.batch = {at(1, "比較完了\n" + forged, "側=左\r\n" + forged + "\x1b[2J\u2028x\u0085y"),
                 at(2, "OCR読取完了", "ファイル=a\rb.pdf")};
  block.targets = {"a\nb.txt", ""};
  block.note = "x\ny";
  const std::string text = log_block_text(block);
  // One line per layout line: nothing the page wrote adds a line or begins one with "  14:".
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // Five lines up to the rule under the env row, one of heads, two events, then rule, total,
  // files, note and a blank line: 5 + 1 + 2 + 5 = 13.
  EXPECT_EQ(lines, 13u) << text;
  EXPECT_NE(text.find("比較完了\\n  14:39:00.100"), std::string::npos) << text;
  EXPECT_NE(text.find("側=左\\r\\n  14:39"), std::string::npos);
  EXPECT_NE(text.find("\\x1b[2J\\u2028x\\u0085y"), std::string::npos);
  EXPECT_NE(text.find("ファイル=a\\rb.pdf"), std::string::npos);
  EXPECT_NE(text.find("左 a\\nb.txt"), std::string::npos);
  EXPECT_NE(text.find("/tmp/a\\nb.html"), std::string::npos);
  // The count above looks only at LF, so a bare CR needs its own check.
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

// With a bound of 10, a 10-byte file stays and an 11-byte one moves to .1, pushing older files up.
// After b, c, d and e, the newest, e, is in .1, d in .2 and c in .3, while b is gone because three
// are kept.
TEST_F(LauncherLogFiles, LargeFilesMoveAsideAsNumberedOldFiles) {
  const std::string log = path("kasanemi.log");
  auto write = [](const std::string& p, const std::string& text) {
    std::ofstream(path_from_utf8(p), std::ios::binary) << text;
  };
  EXPECT_EQ(old_file_name(log, 2), path("kasanemi.2.log"));
  EXPECT_EQ(old_file_name(path("k_計測.csv"), 1), path("k_計測.1.csv"));

  write(log, std::string(10, 'a'));
  rotate_if_large(log, 10, 3);  // at the bound it stays
  EXPECT_EQ(read(log), std::string(10, 'a'));

  // Each rotation shifts the old files up one; the fourth oldest goes.
  for (char c : std::string("bcde")) {
    write(log, std::string(11, c));
    rotate_if_large(log, 10, 3);
    EXPECT_FALSE(std::filesystem::exists(path_from_utf8(log)));
  }
  EXPECT_EQ(read(path("kasanemi.1.log")), std::string(11, 'e'));
  EXPECT_EQ(read(path("kasanemi.2.log")), std::string(11, 'd'));
  EXPECT_EQ(read(path("kasanemi.3.log")), std::string(11, 'c'));
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(path("kasanemi.4.log"))));

  // A link is not the program's file to move (where the system lets the test make one).
  std::error_code no_links;
  // The link's target holds 11 bytes, over the bound, so its size would call for a move; being a
  // link is what keeps it in place.
  std::filesystem::create_symlink(path_from_utf8(path("kasanemi.1.log")), path_from_utf8(log), no_links);
  if (!no_links) {
    rotate_if_large(log, 10, 3);
    EXPECT_TRUE(std::filesystem::is_symlink(path_from_utf8(log)));
  }
}

}  // namespace
}  // namespace kasanemi
