/*
 * Turns the recorded events into a text log and keeps two CSV files, one row for a launch and one
 * for a comparison. flush_log writes the events that no earlier flush took; its final call first
 * adds the launch row through write_csv, then closes the block with the total and the remarks.
 * at_exit makes that final call if the row is still owed. _lock guards the flush progress, the
 * remarks and the first file problem, and is not held while files are written. Failures are turned
 * into remarks or swallowed, so that the program goes on.
 */
#include "html_app/measure/log_files.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/codec.h"
#include "core/csv.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/text.h"
#include "html_app/app.h"
#include "components/payload.h"
#include "html_app/measure/environment.h"
#include "platform/local_dates.h"

namespace kasanemi {

// The names serve as header, as cell order and as keys into the row. The header is written just
// once per file, so a changed list puts new rows under the old header in files that already exist.
// previous_run finds "実行日時" and "EXEパス" by these names.
const std::vector<std::string> CSV_COLUMNS = {
    "実行日時", "通番", "起動区分", "包み方", "アプリ版", "OS起動からの分", "前回起動からの分", "WebView2データ",
    "ホスト名", "ユーザ名", "ドメイン", "OS", "CPU", "論理CPU数", "メモリGB", "空きメモリGB", "メモリ使用率%",
    "ランタイム版", "WebView2版", "EXEパス", "配置ドライブ", "EXE更新日時", "EXEサイズMB", "フォルダ合計MB",
    "ファイル数", "HTMLパス", "HTMLサイズKB", "起動要求時刻", "展開ms", "ランタイム初期化ms", "設定読込ms",
    "webview読込ms", "ウィンドウ生成ms", "GUI開始ms", "DOM構築ms", "読み込み完了ms", "画面表示完了ms", "総起動ms",
    "対象ファイル左", "対象ファイル右", "備考"};

// write_compare_row fills the cells by these names; a name added here without a source there gives
// an empty cell.
const std::vector<std::string> COMPARE_COLUMNS = {
    "比較日時", "包み方", "起動区分", "ホスト名", "アプリ版", "左ファイル", "右ファイル", "左KB", "右KB", "左行数",
    "右行数", "左読込ms", "右読込ms", "差分計算ms", "描画ms", "読込開始から表示までms", "差分箇所", "変更", "削除",
    "追加", "EXEパス"};

namespace {

constexpr const char* kNoShownEvent = "画面表示完了を受け取れませんでした（HTML が計測に対応していない可能性）";

// The order of the lines in the block's header. Entries without a value are skipped there.
const std::vector<std::string> kEnvLogKeys = {
    "起動区分", "OS起動からの分", "前回起動からの分", "WebView2データ", "ホスト名", "ユーザ名", "ドメイン", "OS", "CPU",
    "論理CPU数", "メモリGB", "空きメモリGB", "メモリ使用率%", "ランタイム版", "WebView2版", "包み方", "EXEパス",
    "配置ドライブ", "EXEサイズMB", "フォルダ合計MB", "ファイル数", "展開先", "HTMLパス", "HTMLサイズKB",
    "設定ファイル", "計測の起点"};

// to_chars ignores the locale, so the decimal sign is always a point: 1234.56 gives "1234.6". A
// number too long for the buffer gives an empty text.
std::string fixed1(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Right-aligned in a width counted in characters, not display columns.
std::string rjust(const std::string& text, size_t width) {
  // "経過ms" has 4 characters and gets 6 spaces in a width of 10, though its bytes number more than
  // that.
  const size_t chars = to_utf32(text).size();
  return chars >= width ? text : std::string(width - chars, ' ') + text;
}

Json milestone_value(const std::optional<double>& ms) { return ms ? Json(*ms) : Json(""); }

// Null and "" are empty; 0 and false are values and get printed.
bool is_empty_value(const Json& value) {
  return value.is_null() || (value.is_string() && value.get<std::string>().empty());
}

// The record may be something other than an object, and [] on a const object needs a key that
// exists, so both are checked before the lookup.
Json value_of(const Json& map, const char* key) {
  return map.is_object() && map.contains(key) ? map[key] : Json("");
}

// Empty when the text was appended, else why not.
std::string append_text(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return std::strerror(errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // errno is saved before fclose, which may change it.
  const int write_error = written ? 0 : errno;
  // Buffered bytes may reach the disk no sooner than here, so a full disk can show up in fclose
  // after a fwrite that looked complete.
  if (std::fclose(file) != 0 && written) return std::strerror(errno);
  return written ? std::string() : std::strerror(write_error);
}

constexpr const char* kCannotWrite = "計測ファイルを書けませんでした: ";

std::string files_problem(const std::string& path, const std::string& reason) {
  return kCannotWrite + path + ": " + reason;
}

// The bytes after a byte-order mark hold no row at all (the header included).
bool holds_no_row(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  if (size == 0) return true;
  // Three bytes can be the byte-order mark alone, and such a file still needs its header. Any
  // other length above zero means that some content is there.
  if (size != 3) return false;
  char head[3] = {};
  std::fseek(file, 0, SEEK_SET);
  const bool read = std::fread(head, 1, 3, file) == 3;
  // C requires a seek between reading and writing on one stream, and append_csv writes next.
  std::fseek(file, 0, SEEK_END);
  return read && std::string_view(head, 3) == "\xEF\xBB\xBF";
}

// Whether the file's last byte ends a line (true for an empty file).
bool ends_with_line_end(std::FILE* file) {
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  // A file with nothing but the mark has no line to end; a line break there would put a blank line
  // before the header.
  if (size <= 3) return true;
  std::fseek(file, -1, SEEK_END);
  const int last = std::fgetc(file);
  std::fseek(file, 0, SEEK_END);
  return last == '\n' || last == '\r';
}

// The environment is gathered once, by whichever writer needs it first.
Json environment(App& app) {
  {
    // The lock is released while the facts are gathered, since that may walk a whole folder. Two
    // threads may therefore gather at once; the first result stored is the one both return. An
    // empty result counts as not gathered, so the next caller tries again.
    std::lock_guard lock(app.env_lock);
    if (!app.env.empty()) return app.env;
  }
  Json env = collect_env({app.values, app.measurement.origin(), app.measurement.origin_kind(), app.memory,
                          app.engine_version});
  std::lock_guard lock(app.env_lock);
  if (app.env.empty()) app.env = env;
  return app.env;
}

void add_note(std::string& note, const std::string& part) {
  if (!note.empty()) note += "／";
  note += part;
}

}  // namespace

// Builds the text from the block alone, without touching files or shared state. The first block of
// a run carries the header and the final one the closing lines; a run flushed once has both in the
// same block.
std::string log_block_text(const LogBlock& b) {
  std::vector<std::string> lines;
  if (b.first) {
    const Json title = value_of(b.env, "アプリ版");
    lines.push_back(std::string(78, '='));
    // The environment may be empty after a failure, so the plain title stands in for the versioned
    // one.
    lines.push_back((is_empty_value(title) ? b.app_title : value_text(title)) + "  " +
                    format_local(b.origin, "%Y-%m-%d %H:%M:%S") + "  起動ログ");
    lines.push_back(std::string(78, '-'));
    for (const auto& key : kEnvLogKeys) {
      const Json value = value_of(b.env, key.c_str());
      if (is_empty_value(value)) continue;
      lines.push_back("  " + pad(key, 16) + ": " + value_text(value));
    }
    lines.push_back(std::string(78, '-'));
    lines.push_back("  " + pad("時刻", 14) + rjust("経過ms", 10) + rjust("区間ms", 10) + "  できごと");
  }

  std::vector<EventRecord> batch = b.batch;
  // Events can be recorded with a moment that lies in the past, so the order of recording is not
  // the order of time. The stable sort keeps events of the same ms in the order they were
  // recorded.
  std::stable_sort(batch.begin(), batch.end(), [](const EventRecord& x, const EventRecord& y) { return x.ms < y.ms; });
  // Starts from the last event of the flush before, so intervals run on across blocks: after
  // 120.0, an event at 150.5 shows 30.5.
  double previous = b.previous_ms;
  for (const auto& e : batch) {
    std::string line = "  " + pad(time_of_day_ms(e.moment), 14) + rjust(fixed1(e.ms), 10) +
                       rjust(fixed1(e.ms - previous), 10) + "  " + e.name;
    if (!e.detail.empty()) line += "  " + e.detail;
    lines.push_back(std::move(line));
    previous = e.ms;
  }

  if (b.final) {
    lines.push_back("  " + std::string(74, '-'));
    const std::string total = b.total ? decimal_text(*b.total) + " ms" : "測定できませんでした";
    lines.push_back("  立ち上がり合計: " + total + "（" + b.origin_kind + " を起点に、" + b.total_name + " まで）");
    if (!b.targets[0].empty() || !b.targets[1].empty()) {
      auto shown = [](const std::string& t) { return t.empty() ? std::string("—") : t; };
      lines.push_back("  読み込んだファイル: 左 " + shown(b.targets[0]) + " ／ 右 " + shown(b.targets[1]));
    }
    if (!b.note.empty()) lines.push_back("  備考: " + b.note);
    lines.push_back("");
  }

  // Whatever the page or a file name brought in, each line stays one line.
  std::string text;
  for (const auto& line : lines) text += on_one_line(line) + "\n";
  return text;
}

// The number goes before the extension: "log.csv" with 2 becomes "log.2.csv" in the same folder.
std::string old_file_name(const std::string& path, int n) {
  const std::filesystem::path p = path_from_utf8(path);
  return utf8_from_path(p.parent_path() /
                        path_from_utf8(utf8_from_path(p.stem()) + "." + std::to_string(n) + utf8_from_path(p.extension())));
}

// With keep at 3, the file numbered 3 is removed, 2 becomes 3, 1 becomes 2 and the current file
// becomes 1; the next append then starts a new file. A size equal to the limit stays. Errors in
// the moves are ignored, since a log that keeps growing is better than a start that fails.
void rotate_if_large(const std::string& path, std::uintmax_t limit, int keep) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path file = path_from_utf8(path);
  // The link itself is examined, not its target, so a path that is a symbolic link is left where
  // it is.
  const auto status = fs::symlink_status(file, ec);
  if (ec || !fs::is_regular_file(status)) return;
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size <= limit) return;
  // From the oldest down, so that no move lands on a file that is still there.
  fs::remove(path_from_utf8(old_file_name(path, keep)), ec);
  for (int n = keep - 1; n >= 1; --n) {
    const fs::path from = path_from_utf8(old_file_name(path, n));
    if (fs::exists(fs::symlink_status(from, ec))) fs::rename(from, path_from_utf8(old_file_name(path, n + 1)), ec);
  }
  fs::rename(file, path_from_utf8(old_file_name(path, 1)), ec);
}

std::string cell_text(const Json& value) { return csv_cell(value_text(value)); }

// Returns an empty text on success, else the reason. A new file receives mark, header and row; a
// file with the mark alone receives header and row; a file cut off mid-line receives a line end
// and the row. All of it is gathered in one text and handed over in one fwrite.
std::string append_csv(const std::string& path, const std::vector<std::string>& columns, const Json& row) {
  // Read as well as append: whether the file already holds its header is read from it.
  std::FILE* file = std::fopen(path.c_str(), "a+b");
  if (!file) return std::strerror(errno);
  std::string text;
  std::fseek(file, 0, SEEK_END);
  // The mark belongs at byte 0 and nowhere else, so it depends on the size and not on whether a
  // header is missing.
  if (std::ftell(file) == 0) text += "\xEF\xBB\xBF";
  // A file left empty (a full disk, say) gets its header back; a file cut off mid-line
  // gets a line end first, so the new row is not glued to the broken one.
  const bool fresh = holds_no_row(file);
  if (!ends_with_line_end(file)) text += "\r\n";
  // Header and row go through the same loop, which keeps their cells in step.
  auto join = [&](auto cell_of) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) text += ',';
      text += cell_of(columns[i]);
    }
    text += "\r\n";
  };
  // The names are written without quoting, which holds as long as none contains a comma, a quote
  // or a line break.
  if (fresh) join([](const std::string& name) { return name; });
  // A column missing from the row still gets its comma, so the cells after it stay under their
  // headers.
  join([&](const std::string& name) { return row.contains(name) ? cell_text(row[name]) : std::string(); });
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const int write_error = written ? 0 : errno;
  if (std::fclose(file) != 0 && written) return std::strerror(errno);
  return written ? std::string() : std::strerror(write_error);
}

// The header counts as a record and so stands for the run about to be added: a header and 4 rows
// give 5. A missing or empty file gives 1, and one that cannot be read gives no number.
std::optional<std::int64_t> run_count(const std::string& csv_path) {
  try {
    std::error_code ec;
    if (!std::filesystem::exists(path_from_utf8(csv_path), ec)) return 1;
    const auto bytes = read_file(csv_path);
    if (!bytes) return std::nullopt;
    // Records, not lines: a quoted line break inside a cell belongs to its row.
    const auto records = static_cast<std::int64_t>(parse_csv(decode_utf8_lossy(*bytes)).size());
    return std::max<std::int64_t>(records, 1);
  } catch (...) {
    return std::nullopt;
  }
}

// May be called many times in a run. The first call writes the header and later ones just the new
// events; a call with `final` adds the closing lines and the launch row.
void LogFiles::flush_log(App& app, bool final) {
  try {
    if (!app.measurement.logging_on()) return;
    LogBlock block;
    size_t old_count = 0;
    std::vector<EventRecord> all;
    {
      // The snapshot and the progress marks change under one lock, so two flushes at the same time
      // cannot take the same events or both write a header.
      std::lock_guard lock(_lock);
      all = app.measurement.snapshot();
      block.first = !_flushed;
      old_count = std::min(_written, all.size());
      _written = all.size();
      _flushed = true;
    }
    block.final = final;
    block.env = environment(app);
    block.app_title = app.values.APP_TITLE;
    block.origin = app.measurement.origin();
    block.origin_kind = app.measurement.origin_kind();
    block.batch.assign(all.begin() + static_cast<std::ptrdiff_t>(old_count), all.end());
    // With 10 events already taken, the interval of the next one is measured from all[9].
    block.previous_ms = old_count == 0 ? 0.0 : all[old_count - 1].ms;

    bool write_log = true;
    if (final) {
      // The remarks outlive this call in _log_note, and a later final flush comes through here
      // again. Each addition is therefore searched for first, so that it does not appear twice.
      std::lock_guard lock(_lock);
      if (!app.measurement.milestone("画面表示完了") && _log_note.find(kNoShownEvent) == std::string::npos)
        add_note(_log_note, kNoShownEvent);
      if (const std::size_t dropped = app.measurement.dropped_events(); dropped > 0) {
        // Counted again at a later final flush: the newest count replaces nothing, it is added once.
        const std::string part = "記録しきれなかったできごと: " + std::to_string(dropped) + "件（1回の起動で" +
                                 std::to_string(PAGE_EVENTS_MAX) + "件まで）";
        // The search uses the fixed opening words, because the number behind them may have grown
        // since.
        if (_log_note.find("記録しきれなかったできごと: ") == std::string::npos) add_note(_log_note, part);
      }
      const std::string api = app.measurement.api_note();
      if (!api.empty() && _log_note.find(api) == std::string::npos) add_note(_log_note, api);
      // A file that could not be written earlier in the run is told in the remarks.
      if (!_files_problem.empty() && _log_note.find(_files_problem) == std::string::npos)
        add_note(_log_note, _files_problem);
      // The end of the block is written once; a later final flush only retries the row.
      write_log = !_final_logged;
      block.note = _log_note;
      // The latest stage of the start that was reached gives the total: shown, else loaded, else
      // the DOM built. Its name is kept, since the closing line says what was measured.
      for (const char* name : {"画面表示完了", "読み込み完了", "DOM構築完了"}) {
        if (auto ms = app.measurement.milestone(name)) {
          block.total = *ms;
          block.total_name = name;
          break;
        }
      }
      // Taken while _lock is held. Code that took the two in the opposite order could deadlock
      // with this, so the other writers here release one before they take the other.
      std::lock_guard loads(app.loads.lock);
      block.targets = app.loads.targets;
    }

    // The row goes first, so that the block can tell when it could not be written.
    if (final && !_csv_done) {
      // Called without _lock, which write_csv takes itself.
      if (const std::string reason = write_csv(app); !reason.empty()) {
        const std::string problem = files_problem(app.values.CSV_PATH, reason);
        std::lock_guard lock(_lock);
        if (_files_problem.empty()) _files_problem = problem;
        // Added to this block's copy of the remarks. The lasting remarks pick the problem up from
        // _files_problem at the next final flush.
        add_note(block.note, problem);
      }
    }
    if (!write_log) return;
    // A block is never split between two files: the log moves aside only before a header.
    if (block.first) rotate_if_large(app.values.LOG_PATH);
    if (const std::string reason = append_text(app.values.LOG_PATH, log_block_text(block)); !reason.empty()) {
      std::lock_guard lock(_lock);
      if (_files_problem.empty()) _files_problem = files_problem(app.values.LOG_PATH, reason);
      return;
    }
    if (final) {
      std::lock_guard lock(_lock);
      // Set after the append has succeeded, so a closing block that could not be written is tried
      // again by a later final flush.
      _final_logged = true;
    }
  } catch (...) {
    // Measurement never stops the program.
  }
}

// Adds this launch's row and returns why it failed, or an empty text. _csv_done is set on success
// alone, so a row that failed stays owed, and the next final flush or at_exit tries again.
std::string LogFiles::write_csv(App& app) {
  const LauncherValues& v = app.values;
  const Measurement& m = app.measurement;
  Json row = Json::object();
  // Must come before the file is moved aside: the environment looks up the previous run in this
  // same CSV, and without its rows a repeat would pass for a first launch.
  const Json env = environment(app);
  // Before the run number is counted, so that a fresh file starts at 1 again.
  rotate_if_large(v.CSV_PATH);
  for (const auto& column : CSV_COLUMNS)
    if (env.contains(column)) row[column] = env[column];

  row["実行日時"] = format_local(m.origin(), "%Y-%m-%d %H:%M:%S");
  // Counted before the append, so the number already includes the row being built.
  const auto run = run_count(v.CSV_PATH);
  row["通番"] = run ? Json(*run) : Json("");
  row["起動要求時刻"] = time_of_day_ms(m.origin());
  // The time from the request to this process's own start is taken as unpacking, which applies to
  // the single-file form alone.
  row["展開ms"] = v.PACKAGING == "1ファイル版" && app.self_start
                      ? Json(round_to(ms_between(m.origin(), *app.self_start), 1))
                      : Json("");
  const std::pair<const char*, const char*> milestones[] = {
      {"ランタイム初期化ms", "ランタイム初期化完了"}, {"設定読込ms", "設定読込完了"},
      {"webview読込ms", "webview読み込み完了"},       {"ウィンドウ生成ms", "ウィンドウ生成完了"},
      {"GUI開始ms", "GUI開始"},                       {"DOM構築ms", "DOM構築完了"},
      {"読み込み完了ms", "読み込み完了"},             {"画面表示完了ms", "画面表示完了"}};
  // A milestone that never came leaves its cell blank, not 0.
  for (const auto& [column, event] : milestones) row[column] = milestone_value(m.milestone(event));
  // A 0 counts as not measured, so the total falls through to the next stage: with no shown time
  // and a loaded time of 812.4, the total is 812.4. If neither is usable, the DOM time is taken as
  // it is, blank included.
  auto usable = [](const Json& value) { return !is_empty_value(value) && !(value.is_number() && value == 0); };
  row["総起動ms"] = usable(row["画面表示完了ms"]) ? row["画面表示完了ms"]
                    : usable(row["読み込み完了ms"]) ? row["読み込み完了ms"]
                                                    : row["DOM構築ms"];
  {
    std::lock_guard loads(app.loads.lock);
    row["対象ファイル左"] = app.loads.targets[0];
    row["対象ファイル右"] = app.loads.targets[1];
  }
  {
    std::lock_guard lock(_lock);
    row["備考"] = _log_note;
  }
  std::string reason = append_csv(v.CSV_PATH, CSV_COLUMNS, row);
  if (reason.empty()) {
    std::lock_guard lock(_lock);
    _csv_done = true;
  }
  return reason;
}

// Joins three sources in one row: the page's figures in `data`, the load figures kept for the two
// sides, and the launch's environment.
void LogFiles::write_compare_row(App& app, const Json& data) {
  try {
    if (!app.measurement.logging_on()) return;
    const Json env = environment(app);
    Json row = Json::object();
    row["比較日時"] = format_local(app.measurement.current_moment(), "%Y-%m-%d %H:%M:%S");
    for (const char* key : {"包み方", "起動区分", "ホスト名", "アプリ版"}) row[key] = value_of(env, key);
    Json left, right;
    {
      std::lock_guard lock(app.loads.lock);
      // count() is asked first because [] on the map would insert an empty side. The copies let
      // the row be built after the lock is released.
      left = app.loads.by_side.count("左") ? app.loads.by_side["左"] : Json::object();
      right = app.loads.by_side.count("右") ? app.loads.by_side["右"] : Json::object();
    }
    // Each entry names a column, the object to read and the key in it. A key that is absent gives
    // an empty cell, so a page that sends fewer figures still gets its row.
    const std::pair<const char*, std::pair<const Json*, const char*>> cells[] = {
        {"左ファイル", {&data, "左"}},         {"右ファイル", {&data, "右"}},     {"左KB", {&left, "KB"}},
        {"右KB", {&right, "KB"}},             {"左行数", {&data, "左行"}},       {"右行数", {&data, "右行"}},
        {"左読込ms", {&left, "ms"}},          {"右読込ms", {&right, "ms"}},      {"差分計算ms", {&data, "差分計算ms"}},
        {"描画ms", {&data, "描画ms"}},        {"読込開始から表示までms", {&data, "合計ms"}},
        {"差分箇所", {&data, "差分"}},        {"変更", {&data, "変更"}},         {"削除", {&data, "削除"}},
        {"追加", {&data, "追加"}}};
    for (const auto& [column, source] : cells) row[column] = value_of(*source.first, source.second);
    row["EXEパス"] = value_of(env, "EXEパス");
    rotate_if_large(app.values.COMPARE_PATH);
    if (const std::string reason = append_csv(app.values.COMPARE_PATH, COMPARE_COLUMNS, row); !reason.empty()) {
      std::lock_guard lock(_lock);
      if (_files_problem.empty()) _files_problem = files_problem(app.values.COMPARE_PATH, reason);
      return;
    }
    // A later comparison without new loads must not repeat these load times.
    std::lock_guard lock(app.loads.lock);
    // The sizes stay, as they still describe the loaded files; just the times go. After a failed
    // append this is not reached, and the times remain for the next row.
    for (auto& [side, loads] : app.loads.by_side)
      if (loads.is_object()) loads.erase("ms");
  } catch (...) {
    // Measurement never stops the program, and this writer is where a failure would be logged.
  }
}

std::string LogFiles::files_problem_seen() {
  std::lock_guard lock(_lock);
  return _files_problem;
}

// Finds out beforehand whether the three files can be written and returns the first problem, or an
// empty text when there is none or logging is off. Existing files are opened for appending; for a
// missing one a trial file is made in its folder and removed.
std::string measurement_files_state(const LauncherValues& v) {
  if (!v.LOG_ENABLED) return {};
  for (const std::string* path : {&v.LOG_PATH, &v.CSV_PATH, &v.COMPARE_PATH}) {
    std::error_code ec;
    if (std::filesystem::exists(path_from_utf8(*path), ec)) {
      // Opening to append changes nothing until something is written.
      std::FILE* file = std::fopen(path->c_str(), "ab");
      if (!file) return files_problem(*path, std::strerror(errno));
      std::fclose(file);
      continue;
    }
    // The file would be made: see that the folder takes a new file, and leave nothing behind.
    const std::string folder = parent_folder(*path);
    if (!is_directory(folder)) return files_problem(*path, "フォルダがありません: " + folder);
    const std::string probe = *path + ".probe-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // The "x" refuses a name that is already taken, so the trial can neither overwrite nor remove
    // a file that was there before.
    std::FILE* file = std::fopen(probe.c_str(), "wbx");
    if (!file) return files_problem(*path, std::strerror(errno));
    std::fclose(file);
    std::remove(probe.c_str());
  }
  return {};
}

std::string measurement_files_state(App& app) {
  if (!app.values.LOG_ENABLED) return {};
  // A failure met during the run comes before a new check, which might pass now although lines or
  // rows were lost earlier.
  if (std::string seen = app.log_files.files_problem_seen(); !seen.empty()) return seen;
  return measurement_files_state(app.values);
}

// Does nothing once the launch row is written, so a run that ended in the normal way is not closed
// twice.
void LogFiles::at_exit(App& app) {
  bool done;
  {
    // The flag is copied and the lock released before flush_log runs, since flush_log takes the
    // same lock.
    std::lock_guard lock(_lock);
    done = _csv_done;
  }
  if (app.measurement.logging_on() && !done) flush_log(app, true);
}

}  // namespace kasanemi
