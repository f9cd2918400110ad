#pragma once
// Threads that read pages, one per core. They outlive a conversion so that each keeps what it
// loaded (its OCR engine) for the next one; after a while without work each runs the idle hook,
// which lets go of it.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kasanemi {

class PageWorkers {
 public:
  // `idle` runs on a worker thread once it has waited `idle_limit` for work, and when it ends.
  PageWorkers(int threads, std::chrono::milliseconds idle_limit, std::function<void()> idle);
  ~PageWorkers() { shutdown(); }
  PageWorkers(const PageWorkers&) = delete;
  PageWorkers& operator=(const PageWorkers&) = delete;

  int size() const { return _size; }
  // Runs the job on one of the threads, jobs in the order given. A job must not throw.
  void submit(std::function<void()> job);
  // Runs the jobs given so far, then ends every thread and waits for it. Later jobs are refused
  // (dropped).
  void shutdown();

 private:
  void run();

  const int _size;
  const std::chrono::milliseconds _idle_limit;
  const std::function<void()> _idle;
  std::mutex _lock;
  std::condition_variable _work;
  std::deque<std::function<void()>> _jobs;
  std::vector<std::thread> _threads;
  int _waiting = 0;
  bool _stopping = false;
};

}  // namespace kasanemi
