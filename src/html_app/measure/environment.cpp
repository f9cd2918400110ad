/*
 * Answers what machine, program copy and kind of start a launch had, and packs the answers into
 * one JSON record. collect_env drives the rest: it looks up the last run in the launch CSV,
 * compares it with the system's uptime to name the kind of start, sizes the program's files and
 * asks the platform for the remainder. A fact that cannot be had becomes an empty text, while an
 * exception empties the whole record. The launch CSV is thus both a source here and the place
 * where the record later ends up, so the lookup has to come before this launch's own row is
 * appended.
 */
#include "html_app/measure/environment.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <vector>

#include "core/codec.h"
#include "core/csv.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "html_app/measure/origin.h"
#include "platform/local_dates.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

constexpr double kBytesPerGiB = 1073741824.0;
constexpr double kBytesPerMiB = 1048576.0;

// Whole seconds of a "%Y-%m-%d %H:%M:%S" local wall-clock text; anything left over or a
// day the calendar lacks (02-30) is no time at all.
std::optional<Moment> parse_local_seconds(const std::string& text) {
  std::tm tm{};
  std::istringstream in(text);
  in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  // Both tests are needed: on a failed stream peek() reports the end too. "2026-09-06 14:39:00"
  // passes, the same text with ".5" behind it does not.
  if (in.fail() || in.peek() != std::char_traits<char>::eof()) return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so September 2026 arrives as 126 and 8.
  return moment_from_local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// No value for an empty path, anything but a regular file, or a failed query; a file of zero bytes
// still gives 0.
std::optional<std::uintmax_t> regular_file_size(const std::string& path) {
  if (path.empty() || !is_regular_file(path)) return std::nullopt;
  std::error_code ec;
  const auto size = fs::file_size(path_from_utf8(path), ec);
  if (ec) return std::nullopt;
  return size;
}

// 1,572,864 bytes in MiB with two digits give 1.5. A size of 0 stays the number 0; a missing size
// alone turns blank.
Json rounded_or_blank(std::optional<std::uintmax_t> bytes, double unit, int digits) {
  if (!bytes) return "";
  return round_to(static_cast<double>(*bytes) / unit, digits);
}

std::string modified_text(const std::string& path) {
  if (path.empty() || !is_regular_file(path)) return "";
  std::error_code ec;
  const auto written = fs::last_write_time(path_from_utf8(path), ec);
  if (ec) return "";
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before its microseconds are taken as a Moment.
  const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  const Moment moment{std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count()};
  return format_local(moment, "%Y-%m-%d %H:%M");
}

// A variable that is set but empty is passed over like a missing one, so the next name gets its
// chance.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string value = platform::env(name);
    if (!value.empty()) return value;
  }
  return "";
}

}  // namespace

MemorySnapshot memory_snapshot() {
  MemorySnapshot snapshot;
  const auto status = platform::memory_status();
  if (!status) return snapshot;
  snapshot.total = round_to(static_cast<double>(status->total_bytes) / kBytesPerGiB, 1);
  snapshot.free = round_to(static_cast<double>(status->available_bytes) / kBytesPerGiB, 1);
  snapshot.load = status->load_percent;
  return snapshot;
}

// A kept profile counts as existing once its folder holds at least one entry. A missing, empty or
// unreadable folder reads as newly created, so the answer depends on being asked before anything
// is put there.
std::string webview2_data_state(const LauncherValues& v) {
  if (!v.KEEP_PROFILE) return webview::throwaway_profile_text().data_state;
  bool has_entries = false;
  if (!v.PROFILE_DIR.empty() && is_directory(v.PROFILE_DIR)) {
    std::error_code ec;
    const fs::directory_iterator it(path_from_utf8(v.PROFILE_DIR), ec);
    has_entries = !ec && it != fs::directory_iterator();
  }
  return (has_entries ? "保存・既存: " : "保存・新規作成: ") + v.PROFILE_DIR;
}

// Columns are found by their header names, so a file with another column order is still
// understood. The path must match exactly: a copy of the program elsewhere has its own history. A
// missing file, a missing column or an exception all give no previous run.
std::optional<Moment> previous_run(const std::string& csv_path, const std::string& exe_path) {
  try {
    if (!is_regular_file(csv_path)) return std::nullopt;
    const auto bytes = read_file(csv_path);
    if (!bytes) return std::nullopt;
    const auto rows = parse_csv(decode_utf8_lossy(*bytes));
    if (rows.empty()) return std::nullopt;

    const auto& header = rows.front();
    std::optional<std::size_t> exe_col;
    std::optional<std::size_t> time_col;
    for (std::size_t i = 0; i < header.size(); ++i) {
      if (!exe_col && header[i] == "EXEパス") exe_col = i;
      if (!time_col && header[i] == "実行日時") time_col = i;
    }
    if (!exe_col || !time_col) return std::nullopt;

    const std::string* last = nullptr;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const auto& row = rows[r];
      // A row that was cut short may lack either cell, and indexing it would run past its end.
      if (row.size() <= *exe_col || row.size() <= *time_col) continue;
      if (row[*exe_col] == exe_path && !row[*time_col].empty()) last = &row[*time_col];
    }
    // Only the newest row counts: an older readable one would date the wrong launch.
    if (!last) return std::nullopt;
    return parse_local_seconds(*last);
  } catch (...) {
    return std::nullopt;
  }
}

// The system's start is the origin minus the uptime. With an origin of 10:00 and 3,600,000 ms of
// uptime it lies at 9:00: a previous run at 8:30 makes this the first since the start, one at 9:30
// or at exactly 9:00 a repeat.
LaunchKind launch_kind(Moment origin, std::optional<std::int64_t> uptime_ms, std::optional<Moment> previous) {
  LaunchKind result;
  // An uptime of 0 is treated as unknown. The minutes then stay blank, and a launch with a
  // previous run is called a repeat.
  const bool uptime_known = uptime_ms && *uptime_ms != 0;
  if (uptime_known) result.minutes_since_boot = round_to(static_cast<double>(*uptime_ms) / 60000.0, 1);
  if (previous) result.minutes_since_previous = round_to(ms_between(*previous, origin) / 60000.0, 1);

  if (!previous) {
    result.kind = "初回（この PC で1回目）";
  } else if (uptime_known && *previous < Moment{origin.us - *uptime_ms * 1000}) {
    result.kind = "初回（OS起動後1回目）";
  } else {
    result.kind = "2回目以降";
  }
  return result;
}

// Folders that cannot be opened and files whose size cannot be read are left out, so the result is
// a lower bound rather than a failure.
FolderSize folder_size(const std::string& folder, std::uint64_t file_limit) {
  FolderSize total;
  // Depth first, each folder's files before its subfolders, like a top-down walk.
  std::vector<fs::path> pending{path_from_utf8(folder)};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(current, ec);
    if (ec) continue;
    std::vector<fs::path> subfolders;
    // increment(ec) is used because ++ would throw on a read error, and collect_env would then
    // lose its whole record.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::directory_entry& entry = *it;
      std::error_code kind_ec;
      if (entry.is_directory(kind_ec)) {
        // A link to a folder is not followed: it may lead outside, or back in.
        if (!entry.is_symlink(kind_ec)) subfolders.push_back(entry.path());
        continue;
      }
      std::error_code size_ec;
      const auto size = entry.file_size(size_ec);
      if (size_ec) continue;
      total.bytes += size;
      ++total.files;
    }
    // Tested between folders, not between files: with a limit of 20,000, a single folder of 25,000
    // files is still counted in full.
    if (total.files > file_limit) break;
    // Pushed in reverse because the stack hands back its last entry first: of subfolders a and b,
    // a ends on top and is walked next.
    for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub) pending.push_back(std::move(*sub));
  }
  return total;
}

Json collect_env(const EnvInputs& in) {
  try {
    const LauncherValues& v = in.values;
    const LaunchKind launch = launch_kind(in.origin, platform::uptime_ms(), previous_run(v.CSV_PATH, v.EXE_PATH));

    std::string host = platform::env("COMPUTERNAME");
    if (host.empty()) host = platform::host_name();
    const auto cpus = platform::logical_cpus();

    Json folder_mb = "";
    Json folder_files = "";
    // Other kinds of packaging leave both cells blank, as does a total of 0.
    if (v.PACKAGING == kPackagingFolder) {
      const FolderSize size = folder_size(v.HERE);
      if (size.bytes != 0) folder_mb = round_to(static_cast<double>(size.bytes) / kBytesPerMiB, 2);
      if (size.files != 0) folder_files = size.files;
    }

    // The keys must match the names in CSV_COLUMNS and kEnvLogKeys: a key renamed here alone
    // leaves its column empty and its log line out.
    Json env = Json::object();
    env["起動区分"] = launch.kind;
    env["OS起動からの分"] = launch.minutes_since_boot;
    env["前回起動からの分"] = launch.minutes_since_previous;
    env["WebView2データ"] = v.WEBVIEW2_DATA;
    env["EXE更新日時"] = modified_text(v.EXE_PATH);
    env["ホスト名"] = host;
    env["ユーザ名"] = first_env({"USERNAME", "USER"});
    env["ドメイン"] = first_env({"USERDNSDOMAIN", "USERDOMAIN"});
    env["OS"] = platform::os_text();
    env["CPU"] = platform::cpu_text();
    env["論理CPU数"] = cpus ? Json(*cpus) : Json("");
    env["メモリGB"] = in.memory.total;
    env["空きメモリGB"] = in.memory.free;
    env["メモリ使用率%"] = in.memory.load;
    env["ランタイム版"] = platform::runtime_text();
    env["WebView2版"] = in.engine_version.empty() ? std::string("不明") : in.engine_version;
    env["包み方"] = v.PACKAGING;
    env["アプリ版"] = v.APP_TITLE + " v" + v.APP_VERSION;
    env["EXEパス"] = v.EXE_PATH;
    env["配置ドライブ"] = platform::drive_kind(v.EXE_PATH);
    env["EXEサイズMB"] = rounded_or_blank(regular_file_size(v.EXE_PATH), kBytesPerMiB, 2);
    env["フォルダ合計MB"] = folder_mb;
    env["ファイル数"] = folder_files;
    env["HTMLパス"] = v.HTML_PATH;
    env["HTMLサイズKB"] = rounded_or_blank(regular_file_size(v.HTML_PATH), 1024.0, 1);
    env["展開先"] = v.PACKAGING == kPackagingOneFile ? v.BUNDLE : std::string();
    env["設定ファイル"] = v.CONFIG_STATE;
    env["計測の起点"] = in.origin_kind;
    return env;
  } catch (...) {
    return Json::object();
  }
}

}  // namespace kasanemi
