#pragma once
// The launch's three files: the log block, the launch row and one row per comparison. They
// are only ever appended to, and nothing is written until the page has appeared.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "html_app/launcher_values.h"
#include "html_app/measure/events.h"

namespace kasanemi {

struct App;

extern const std::vector<std::string> CSV_COLUMNS;
extern const std::vector<std::string> COMPARE_COLUMNS;

// What one append of the log block holds; the text is built without touching any file.
struct LogBlock {
  bool first = false;  // header, environment and column heads
  bool final = false;  // total, targets and remarks
  Json env = Json::object();
  std::string app_title;
  Moment origin;
  std::string origin_kind;
  std::vector<EventRecord> batch;  // in append order; sorted by ms when laid out
  double previous_ms = 0;          // the ms the first interval counts from
  std::optional<double> total;
  std::string total_name = "画面表示完了";
  std::array<std::string, 2> targets;
  std::string note;
};
std::string log_block_text(const LogBlock& block);

// Past this size a measurement file is moved aside as a numbered old file (name.1.log,
// name.1.csv, ...) before the next block or row, and a fresh one begins; the oldest of
// MEASURE_OLD_FILES goes.
inline constexpr std::uintmax_t MEASURE_FILE_MAX = 8 * 1024 * 1024;
inline constexpr int MEASURE_OLD_FILES = 3;
// "dir/name.log" with n = 1 gives "dir/name.1.log".
std::string old_file_name(const std::string& path, int n);
void rotate_if_large(const std::string& path, std::uintmax_t limit = MEASURE_FILE_MAX, int keep = MEASURE_OLD_FILES);

// A CSV field for any value: text form, quoted when it must be.
std::string cell_text(const Json& value);

// Appends one row, after the header when the file holds no row yet; empty when written,
// else why the file could not be written.
std::string append_csv(const std::string& path, const std::vector<std::string>& columns, const Json& row);

// The number of the row about to be written to the launch CSV (CSV records so far, the
// header included), or no value on error.
std::optional<std::int64_t> run_count(const std::string& csv_path);

class LogFiles {
 public:
  void flush_log(App& app, bool final = false);
  void write_compare_row(App& app, const Json& data);
  // The log's step of the process's end (exit_order.h): writes what a run that ended early still owes.
  void at_exit(App& app);
  // "計測ファイルを書けませんでした: …" for the first write that failed in this run, or empty.
  std::string files_problem_seen();

 private:
  std::string write_csv(App& app);  // empty when written, else why not
  std::mutex _lock;  // the flags, count and texts below
  bool _flushed = false;
  size_t _written = 0;
  bool _csv_done = false;
  bool _final_logged = false;  // the block's total and remarks are in the log
  std::string _log_note;
  std::string _files_problem;
};

// Whether the three measurement files can be written, checked without changing them:
// empty when they can (or measuring is off), else "計測ファイルを書けませんでした: {path}: {reason}".
std::string measurement_files_state(const LauncherValues& values);
// The same for a running launch: a write that already failed is the answer.
std::string measurement_files_state(App& app);

}  // namespace kasanemi
