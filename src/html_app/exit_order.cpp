#include "html_app/exit_order.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace kasanemi {
namespace {

struct ExitWork {
  std::mutex lock;
  bool ended = false;
  std::array<std::vector<std::function<void()>>, 3> steps;
};

// Never destroyed, nor is the work it ran: the hook runs while the process's objects are being
// torn down, and what the work holds (the App, the OCR component) stays whole to the last.
ExitWork& exit_work() {
  static auto* work = new ExitWork;
  return *work;
}

}  // namespace

void at_exit_step(ExitStep step, std::function<void()> work) {
  ExitWork& all = exit_work();
  std::lock_guard guard(all.lock);
  if (all.ended) return;  // too late: the steps are running or have run
  all.steps[static_cast<std::size_t>(step)].push_back(std::move(work));
}

void end_process_work() {
  ExitWork& all = exit_work();
  {
    std::lock_guard guard(all.lock);
    if (all.ended) return;
    all.ended = true;
  }
  // Nothing is added once the end has begun, so the lists are read without the lock.
  for (auto& step : all.steps)
    for (auto& work : step) {
      try {
        work();
      } catch (...) {
        // The end goes on: a step that fails must not keep the later ones, the log last, from their turn.
      }
    }
}

void install_exit_hook() {
  static std::once_flag installed;
  std::call_once(installed, [] { std::atexit(end_process_work); });
}

}  // namespace kasanemi
