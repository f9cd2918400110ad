#pragma once
// The launch's three files: the log block, the launch row and one row per comparison. They
// are only ever appended to, and nothing is written until the page has appeared.
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "html_app/bridge/bridge.h"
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

// A CSV field for any value: text form, quoted when it must be.
std::string _cell(const Json& value);

// Appends one row (and the header when the file is new); false when the file cannot be written.
bool _append_csv(const std::string& path, const std::vector<std::string>& columns, const Json& row,
                 std::optional<bool> is_new = std::nullopt);

// The number of the row about to be written to the launch CSV, or no value on error.
std::optional<std::int64_t> _run_count(const std::string& csv_path);

class LogFiles {
 public:
  void flush_log(App& app, bool final = false);
  void write_compare_row(App& app, const Json& data);
  // The process-exit hook: writes what a run that ended early still owes.
  void _atexit(App& app);

 private:
  void _write_csv(App& app);
  std::mutex _lock;  // the flags and count below
  bool _FLUSHED = false;
  size_t _written = 0;
  bool _CSV_DONE = false;
  std::string _LOG_NOTE;
};

}  // namespace kasanemi
