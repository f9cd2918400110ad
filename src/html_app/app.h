#pragma once
// Everything one run of the launcher owns. Created once by the start-up code and never
// destroyed, so that late page calls and the exit hook never meet a dead object.
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "components/bridge.h"
#include "html_app/launcher_values.h"
#include "html_app/measure/environment.h"
#include "html_app/measure/events.h"
#include "html_app/measure/log_files.h"
#include "webview/shell.h"

namespace kasanemi {

// What the page last reported about the files it loaded, per side ("左", "右").
struct PageLoads {
  mutable std::mutex lock;
  std::map<std::string, Json> by_side;
  std::array<std::string, 2> targets;
};

struct App {
  explicit App(StartClock clock) : measurement(clock) {}
  LauncherValues values;
  Measurement measurement;
  std::optional<Moment> self_start;
  std::vector<std::string> argv;  // the program as invoked, then its arguments
  MemorySnapshot memory;       // at the start, when it describes the start
  std::string engine_version;  // the web engine's version, for the environment
  std::mutex env_lock;
  Json env = Json::object();  // filled by the first writer that needs it
  PageLoads loads;
  LogFiles log_files;
  Bridge bridge;
  std::atomic<webview::Shell*> shell{nullptr};  // while the window runs: UI-thread work goes here
  std::thread faq_seeding;  // started once the page has loaded, joined when the window has closed
  std::thread ocr_sweep;    // OCR's leftovers of dead processes, at the start; joined at the end
};

// Load-time steps: everything that runs before the command line is looked at.
App& load_app(const StartClock& clock);

// The process entry after loading: dispatches the arguments, opens the window, runs it.
int run_main(App& app, const std::vector<std::string>& args);

}  // namespace kasanemi
