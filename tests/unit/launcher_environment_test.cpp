/*
 * Tests how the launcher describes its own start: the launch category and its minutes, the
 * previous run read back from a CSV, the state of the browser profile, the folder size, and the
 * record that collect_env builds from such facts. The parts are tested with hand-made inputs, then
 * collect_env runs over real files in a scratch folder. Times hang on the fixed moment kBase, so
 * the expected minutes are exact. Many expectations compare the JSON text from dump(), which tells
 * a blank value apart from a number and 60.0 apart from 60. The last test asks the real machine,
 * so it mostly checks ranges.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/local_dates.h"
#include "test_files.h"
#include "test_paths.h"
#include "core/dates.h"
#include "core/paths.h"
#include "html_app/launcher_values.h"
#include "html_app/measure/environment.h"
#include "platform/system_info.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

// Binary mode puts the bytes on disk as given, so the CRLF, BOM and invalid UTF-8 cases reach the
// reader unchanged and file sizes match the string lengths. The stream closes on return, so a
// caller may read or measure the file at once. Parent folders are made first, because opening a
// stream does not create them.
void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(path_from_utf8(path).parent_path());
  std::ofstream out(path_from_utf8(path), std::ios::binary);
  out << bytes;
}

// Text in the local zone, with anything below a second dropped. It reads back to the same moment
// only for whole seconds, which holds for kBase and for the offsets used in the CSV tests.
std::string local_seconds(Moment m) { return format_local(m, "%Y-%m-%d %H:%M:%S"); }

// A whole second in 2026, so the CSV text reads back to exactly this moment.
const Moment kBase = moment_from_epoch_seconds(1'788'700'000);
// Moment counts microseconds, so a minute is 60e6 of them: -1.5 minutes gives -90,000,000. The
// cast cuts off fractions of a microsecond.
Moment minutes_after(Moment m, double minutes) { return Moment{m.us + static_cast<std::int64_t>(minutes * 60e6)}; }

// Boot lies at origin minus uptime, and the previous run is compared with it. With 3,600,000 ms of
// uptime, boot is 60 minutes back: a run 120 minutes ago came before it, so this is the first
// since boot, while one 30 minutes ago makes it a repeat. No previous run means first ever,
// whatever the uptime. An uptime that is absent or 0 leaves the boot minutes blank, and a known
// previous run then counts as a repeat, even one 100,000 minutes old.
TEST(LauncherEnvironment, LaunchKind) {
  constexpr const char* kFirstEver = "初回（この PC で1回目）";
  constexpr const char* kFirstSinceBoot = "初回（OS起動後1回目）";
  constexpr const char* kRepeat = "2回目以降";
  const Moment origin = kBase;
  // Minutes are rounded to one decimal for output only: 123,456 ms is 2.0576 minutes and gives
  // 2.1, and 89,940,000 us is 1.499 and gives 1.5. The comparison with boot uses full
  // microseconds, so a run one microsecond before it still counts as earlier although both rows
  // show 60.0.
  const struct {
    std::optional<std::int64_t> uptime_ms;
    std::optional<Moment> previous;
    std::string kind;
    std::string boot;      // JSON text
    std::string previous_minutes;  // JSON text
  } cases[] = {
      {std::nullopt, std::nullopt, kFirstEver, R"("")", R"("")"},
      {3'600'000, std::nullopt, kFirstEver, "60.0", R"("")"},
      {3'600'000, minutes_after(origin, -120), kFirstSinceBoot, "60.0", "120.0"},
      {3'600'000, minutes_after(origin, -30), kRepeat, "60.0", "30.0"},
      // Exactly at boot is not before it.
      {3'600'000, minutes_after(origin, -60), kRepeat, "60.0", "60.0"},
      {3'600'000, Moment{minutes_after(origin, -60).us - 1}, kFirstSinceBoot, "60.0", "60.0"},
      {std::nullopt, minutes_after(origin, -100000), kRepeat, R"("")", "100000.0"},
      {0, minutes_after(origin, -100000), kRepeat, R"("")", "100000.0"},
      {123'456, minutes_after(origin, -1.5), kRepeat, "2.1", "1.5"},
      {123'456, Moment{origin.us - 89'940'000}, kRepeat, "2.1", "1.5"},
      // The clock went back since the last run.
      {3'600'000, minutes_after(origin, 2.5), kRepeat, "60.0", "-2.5"},
  };
  for (const auto& c : cases) {
    const LaunchKind k = launch_kind(origin, c.uptime_ms, c.previous);
    const std::string label = std::to_string(c.uptime_ms.value_or(-1)) + " / " +
                              (c.previous ? std::to_string(c.previous->us) : "none");
    EXPECT_EQ(k.kind, c.kind) << label;
    EXPECT_EQ(k.minutes_since_boot.dump(), c.boot) << label;
    EXPECT_EQ(k.minutes_since_previous.dump(), c.previous_minutes) << label;
  }
}

// previous_run takes the time of the last row in file order whose path cell is the exe, not the
// latest time: t2 is a day older than t1 but is written after it, so t2 is returned. A matching
// row with a blank time is passed over in favour of the one before it, but an unreadable time in
// the last matching row gives no result instead of falling back to t1.
TEST(LauncherEnvironment, PreviousRunFromLaunchCsv) {
  const std::string exe = "/opt/カサネミ, test/kasanemi";
  // The path holds a comma, so its cell needs quotes; a reader that split lines at every comma
  // would not match it.
  const std::string quoted_exe = "\"/opt/カサネミ, test/kasanemi\"";
  const Moment t1 = kBase;
  const Moment t2 = minutes_after(kBase, -1440);  // older than t1 but written later
  const Moment t3 = minutes_after(kBase, 60);
  const std::string header = "実行日時,起動区分,EXEパス\n";
  const auto row = [](Moment m, const std::string& path) { return local_seconds(m) + ",x," + path + "\n"; };

  // Columns are found by header name, so the case with another column order still reads t3, and
  // its invalid bytes sit in a cell that is not needed. A row too short to hold the path cell
  // cannot match, so t1 remains the answer. February 30 and a fraction of a second count as
  // unreadable times.
  const struct {
    std::string name;
    std::optional<std::string> csv;  // none: no file at all
    std::optional<Moment> expected;
  } cases[] = {
      {"no file", std::nullopt, std::nullopt},
      {"header only", header, std::nullopt},
      {"other paths only", header + row(t1, "/opt/other") + row(t3, "/OPT/カサネミ, TEST/KASANEMI"), std::nullopt},
      {"last matching row wins", header + row(t1, quoted_exe) + row(t3, "/opt/other") + row(t2, quoted_exe), t2},
      {"empty time skipped", header + row(t1, quoted_exe) + ",x," + quoted_exe + "\n", t1},
      {"unreadable last time", header + row(t1, quoted_exe) + "昨日,x," + quoted_exe + "\n", std::nullopt},
      {"fraction of a second", header + row(t1, quoted_exe) + local_seconds(t2) + ".5,x," + quoted_exe + "\n",
       std::nullopt},
      {"no such day", header + "2026-02-30 10:00:00,x," + quoted_exe + "\n", std::nullopt},
      {"BOM, CRLF, other column order, bad bytes",
       "\xEF\xBB\xBF" "EXEパス,メモ,実行日時\r\n" + quoted_exe + ",\xFF\xFE," + local_seconds(t3) + "\r\n", t3},
      {"time column missing", "EXEパス,起動区分\n" + quoted_exe + ",x\n", std::nullopt},
      {"short row ignored", header + row(t1, quoted_exe) + local_seconds(t3) + "\n", t1},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps one case's CSV out of the next, whatever their order.
    ScratchFolder folder;
    const std::string csv = folder.sub("カサネミ_計測.csv");
    if (c.csv) write_file(csv, *c.csv);
    EXPECT_EQ(previous_run(csv, exe), c.expected) << c.name;
  }
}

// With KEEP_PROFILE off, the throwaway text is given even though the folder has content. With it
// on, a folder counts as existing only if something is in it; an empty folder and a missing one
// are both reported as new.
TEST(LauncherEnvironment, ProfileFolderState) {
  ScratchFolder scratch;
  const std::string used = scratch.sub("used");
  write_file(used + "/Default/Preferences", "{}");
  const std::string empty = scratch.sub("empty");
  fs::create_directories(path_from_utf8(empty));
  const std::string missing = scratch.sub("missing");

  const struct {
    bool keep;
    std::string dir;
    std::string expected;
  } cases[] = {
      {false, used, webview::throwaway_profile_text().data_state},
      {true, used, "保存・既存: " + used},
      {true, empty, "保存・新規作成: " + empty},
      {true, missing, "保存・新規作成: " + missing},
      {true, "", "保存・新規作成: "},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    v.KEEP_PROFILE = c.keep;
    v.PROFILE_DIR = c.dir;
    EXPECT_EQ(webview2_data_state(v), c.expected) << c.keep << " " << c.dir;
  }
}

// The sum is 10 + 20 + 300 = 330 bytes over 3 files. The link loop points at sub, so following it
// would count b.bin and c.bin again and give 650 bytes and 5 files. The broken link and the empty
// folder add nothing, and a missing folder gives zeros instead of an error.
TEST(LauncherEnvironment, FolderSizeAddsNestedFilesWithoutFollowingFolderLinks) {
  ScratchFolder scratch;
  write_file(scratch.sub("a.bin"), std::string(10, 'a'));
  write_file(scratch.sub("sub/b.bin"), std::string(20, 'b'));
  write_file(scratch.sub("sub/deeper/c.bin"), std::string(300, 'c'));
  fs::create_directories(path_from_utf8(scratch.sub("empty")));
  std::error_code no_links;
  // The error_code form reports a refusal instead of throwing, so the test can skip where links
  // are not permitted. The next link uses the throwing form, since by then links are known to
  // work.
  fs::create_directory_symlink(path_from_utf8(scratch.sub("sub")), path_from_utf8(scratch.sub("loop")), no_links);
  if (no_links) GTEST_SKIP() << "this system cannot make folder links here: " << no_links.message();
  fs::create_symlink(path_from_utf8(scratch.sub("gone")), path_from_utf8(scratch.sub("broken")));

  const FolderSize size = folder_size(scratch.str());
  EXPECT_EQ(size.bytes, 330u);
  EXPECT_EQ(size.files, 3u);

  const FolderSize missing = folder_size(scratch.sub("missing"));
  EXPECT_EQ(missing.bytes, 0u);
  EXPECT_EQ(missing.files, 0u);
}

TEST(LauncherEnvironment, FolderSizeStopsAfterTheFolderThatPassesTheLimit) {
  // 2,000 at the top is not yet past a limit of 2,000; the first subfolder then is, and the
  // walk ends there with all of that folder's files but none of the other's. (A smaller
  // limit than the real one: making 20,000 files takes minutes under Wine.)
  ScratchFolder scratch;
  // Each temporary stream creates an empty file and closes at once, so the top level adds to the
  // count but not to the bytes.
  for (int i = 0; i < 2'000; ++i) std::ofstream(path_from_utf8(scratch.sub("f" + std::to_string(i))));
  // Both subfolders hold 500 two-byte files, so the result does not depend on which one the walk
  // enters first: 2,000 + 500 = 2,500 files and 500 x 2 = 1,000 bytes.
  for (const char* sub : {"one", "two"}) {
    fs::create_directories(path_from_utf8(scratch.sub(sub)));
    for (int i = 0; i < 500; ++i) write_file(scratch.sub(std::string(sub) + "/g" + std::to_string(i)), "xy");
  }
  const FolderSize size = folder_size(scratch.str(), 2'000);
  EXPECT_EQ(size.files, 2'500u);
  EXPECT_EQ(size.bytes, 1'000u);
}

// The test below compares the whole list in order, so a key added, dropped, renamed or moved in
// collect_env must be changed here too.
const std::vector<std::string> kEnvKeys = {
    "起動区分", "OS起動からの分", "前回起動からの分", "WebView2データ", "EXE更新日時", "ホスト名",
    "ユーザ名", "ドメイン", "OS", "CPU", "論理CPU数", "メモリGB", "空きメモリGB", "メモリ使用率%",
    "ランタイム版", "WebView2版", "包み方", "アプリ版", "EXEパス", "配置ドライブ", "EXEサイズMB",
    "フォルダ合計MB", "ファイル数", "HTMLパス", "HTMLサイズKB", "展開先", "設定ファイル", "計測の起点",
};

// Folder totals appear just for the first packaging and the unpack folder just for the second; the
// third leaves both blank. BUNDLE is set in all three cases, so PACKAGING decides whether it
// shows. The exe is 1,572,864 / 1,048,576 = 1.5 MB and the page 1,536 / 1,024 = 1.5 KB.
TEST(LauncherEnvironment, CollectsKeysInOrderWithFieldsPerPackaging) {
  ScratchFolder scratch;
  const std::string exe = scratch.sub("kasanemi");
  const std::string html = scratch.sub("page.html");
  write_file(exe, std::string(1'572'864, 'e'));  // 1.5 MiB
  write_file(html, std::string(1'536, 'h'));     // 1.5 KiB
  const Moment modified = minutes_after(kBase, -600);
  // Set after the file is written, since writing would replace the time. The file clock may count
  // from another epoch than the system clock, so the moment is converted through sys_time.
  fs::last_write_time(path_from_utf8(exe), std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::microseconds>(
                               std::chrono::microseconds(modified.us))));
  const Moment origin = kBase;
  const std::string csv = scratch.sub("log.csv");
  write_file(csv, "実行日時,EXEパス\n" + local_seconds(minutes_after(origin, -1)) + "," + exe + "\n");

  const struct {
    std::string packaging;
    std::string folder_mb;  // JSON text
    std::string files;
    std::string unpacked;
  } cases[] = {
      // The exe, the page and the short CSV: a little over 1.5 MiB.
      {"1フォルダ版", "1.5", "3", R"("")"},
      {"1ファイル版", R"("")", R"("")", R"("/tmp/_MEI42")"},
      {"スクリプト", R"("")", R"("")", R"("")"},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    v.HERE = scratch.str();
    v.EXE_PATH = exe;
    v.HTML_PATH = html;
    v.CSV_PATH = csv;
    v.BUNDLE = "/tmp/_MEI42";
    v.PACKAGING = c.packaging;
    v.WEBVIEW2_DATA = "保存・既存: /p";
    // The memory values are passed in, so 8.0, 2.5 and 69 can be expected exactly on any machine.
    const Json env = collect_env({v, origin, "プロセス生成時刻", MemorySnapshot{8.0, 2.5, 69}, ""});

    std::vector<std::string> keys;
    for (const auto& item : env.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, kEnvKeys) << c.packaging;
    EXPECT_EQ(env["フォルダ合計MB"].dump(), c.folder_mb) << c.packaging;
    EXPECT_EQ(env["ファイル数"].dump(), c.files) << c.packaging;
    EXPECT_EQ(env["展開先"].dump(), c.unpacked) << c.packaging;

    EXPECT_EQ(env["包み方"], c.packaging);
    EXPECT_EQ(env["前回起動からの分"].dump(), "1.0");
    EXPECT_EQ(env["EXE更新日時"], format_local(modified, "%Y-%m-%d %H:%M"));
    EXPECT_EQ(env["EXEサイズMB"].dump(), "1.5");
    EXPECT_EQ(env["HTMLサイズKB"].dump(), "1.5");
    EXPECT_EQ(env["メモリGB"].dump(), "8.0");
    EXPECT_EQ(env["空きメモリGB"].dump(), "2.5");
    EXPECT_EQ(env["メモリ使用率%"].dump(), "69");
    EXPECT_EQ(env["WebView2版"], "不明");
    EXPECT_EQ(env["アプリ版"], "カサネミ v1.21");
    EXPECT_EQ(env["WebView2データ"], "保存・既存: /p");
    EXPECT_EQ(env["計測の起点"], "プロセス生成時刻");
    EXPECT_NE(env["配置ドライブ"], "不明");
  }
}

// What cannot be read becomes blank text while the record is still built. HERE exists but holds no
// files, and its total and file count are blank too, not 0. A default MemorySnapshot gives blank
// memory values in the same way.
TEST(LauncherEnvironment, CollectLeavesMissingFilesBlank) {
  ScratchFolder scratch;
  LauncherValues v;
  v.HERE = scratch.str();
  v.EXE_PATH = scratch.sub("missing-exe");
  v.HTML_PATH = scratch.str();  // a folder is not a file
  v.CSV_PATH = scratch.sub("missing.csv");
  v.PACKAGING = "1フォルダ版";
  const Json env = collect_env({v, kBase, "", MemorySnapshot{}, "WebKitGTK 2.50.6"});

  const struct {
    const char* key;
    std::string json;
  } cases[] = {
      {"起動区分", R"("初回（この PC で1回目）")"},
      {"前回起動からの分", R"("")"},
      {"EXE更新日時", R"("")"},
      {"EXEサイズMB", R"("")"},
      {"HTMLサイズKB", R"("")"},
      {"フォルダ合計MB", R"("")"},
      {"ファイル数", R"("")"},
      {"メモリGB", R"("")"},
      {"メモリ使用率%", R"("")"},
      {"WebView2版", R"("WebKitGTK 2.50.6")"},
  };
  for (const auto& c : cases) EXPECT_EQ(env[c.key].dump(), c.json) << c.key;
  // The folder's drive is still there; only a system without drives has none to name.
  if (testing::paths_have_drives()) {
    EXPECT_NE(env["配置ドライブ"], "不明");
  } else {
    EXPECT_EQ(env["配置ドライブ"], "不明");
  }
}

// Two leading slashes of either direction mark a network share. A local path that does not exist
// gives 不明.
TEST(LauncherEnvironment, MachineFacts) {
  const struct {
    std::string path;
    std::string expected;
  } drives[] = {
      {"\\\\server\\share\\kasanemi.exe", "ネットワーク共有(UNC)"},
      {"//server/share/kasanemi", "ネットワーク共有(UNC)"},
      {"/no/such/place/kasanemi", "不明"},
      {"", "不明"},
  };
  for (const auto& d : drives) EXPECT_EQ(platform::drive_kind(d.path), d.expected) << d.path;

  const auto memory = platform::memory_status();
  ASSERT_TRUE(memory.has_value());
  EXPECT_GT(memory->total_bytes, 0u);
  EXPECT_LE(memory->available_bytes, memory->total_bytes);
  EXPECT_GE(memory->load_percent, 0);
  EXPECT_LE(memory->load_percent, 100);

  const MemorySnapshot snapshot = memory_snapshot();
  // The number types matter because they decide the JSON text: a float total prints like 8.0, an
  // integer load like 69.
  EXPECT_TRUE(snapshot.total.is_number_float());
  EXPECT_TRUE(snapshot.load.is_number_integer());

  // A missing value becomes 0 through value_or, which fails the check, so absence is caught as
  // well.
  EXPECT_GT(platform::uptime_ms().value_or(0), 0);
  EXPECT_GE(platform::logical_cpus().value_or(0), 1);
  EXPECT_FALSE(platform::os_text().empty());
  EXPECT_FALSE(platform::cpu_text().empty());
  EXPECT_FALSE(platform::host_name().empty());
}

}  // namespace
}  // namespace kasanemi
