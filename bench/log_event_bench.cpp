// What measuring costs: nanoseconds per log_event, and the time of the first flush once the
// environment is known. Prints a table; takes no part in pass or fail.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "html_app/app.h"

using namespace kasanemi;
namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  std::printf("%-44s %14s\n", "measure", "value");

  {
    App app(StartClock::take());
    constexpr int kEvents = 1'000'000;
    // The clock starts once the App exists, so building it stays out of the figure.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEvents; ++i) app.measurement.log_event("比較完了", "左=a.txt 右=b.txt");
    // Seconds become nanoseconds and are shared over the events: a loop of 0.5 s prints 500.0 ns.
    std::printf("%-44s %11.1f ns\n", "log_event (1,000,000 events)", seconds_since(start) * 1e9 / kEvents);
  }

  const fs::path dir = fs::temp_directory_path() / "kasanemi_bench_flush";
  fs::remove_all(dir);
  fs::create_directories(dir);
  constexpr int kRuns = 200;
  double total = 0;
  for (int run = 0; run < kRuns; ++run) {
    // A new App each run makes every timed flush the first one of its App. The folder is shared
    // and not emptied between runs.
    App app(StartClock::take());
    auto& v = app.values;
    v.HERE = v.BUNDLE = dir.string();
    v.BASE_NAME = "bench";
    v.EXE_PATH = (dir / "bench").string();
    v.compute_measurement_paths();
    for (int i = 0; i < 20; ++i) app.measurement.log_event("起動の段階", "詳細");
    // Collected before the clock starts, so its cost is not counted in the flush.
    app.env = collect_env({v, app.measurement.origin(), "bench", {}, "engine"});
    const auto start = std::chrono::steady_clock::now();
    app.log_files.flush_log(app);
    total += seconds_since(start);
  }
  // The mean over the runs in microseconds: 0.02 s in total over 200 runs prints 100.0 us.
  std::printf("%-44s %11.1f us\n", "first flush, 20 events, environment known", total / kRuns * 1e6);
  fs::remove_all(dir);
  return 0;
}
