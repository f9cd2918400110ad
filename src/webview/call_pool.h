#pragma once
// Page calls run here: a few worker threads and a queue, so that a flood of calls waits its
// turn instead of asking the system for a thread each. Nothing queued is dropped.
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/cpus.h"

namespace kasanemi::webview {

class CallPool {
 public:
  // Starts one thread running `loop`; throws when the system refuses a thread.
  using ThreadStarter = std::function<std::thread(std::function<void()> loop)>;

  explicit CallPool(std::size_t max_workers = std::clamp(platform::usable_cpu_count(), 4, 8), ThreadStarter start = start_thread);
  // Idle workers end and are joined, so that none is still ending while the program runs its
  // exit handlers (libraries free every thread's state there; a thread ending later frees its
  // own again). Workers busy with a call are waited for a moment only, then left to end after
  // it: a call stuck on a UI thread that no longer runs cannot hold up the end of the program.
  ~CallPool();
  CallPool(const CallPool&) = delete;
  CallPool& operator=(const CallPool&) = delete;

  // Any thread. A worker is added while none is idle and the limit allows; when the system
  // gives no thread at all, the task runs here on the caller's thread.
  void submit(std::function<void()> task);

  std::size_t workers() const;

  static std::thread start_thread(std::function<void()> loop);

 private:
  struct State {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable worker_ended;
    std::deque<std::function<void()>> queue;
    std::vector<std::thread> threads;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void work(const std::shared_ptr<State>& state);

  std::size_t _max_workers;
  ThreadStarter _start;
  std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace kasanemi::webview
