#pragma once
// Threads that read pages, one per core. They outlive a conversion so that each keeps what it
// loaded (its OCR engine) for the next one; after a while without work each runs the idle hook,
// which lets go of it. Jobs come in groups (one a conversion) and a free thread takes the next
// group's job in turn, so a short conversion never waits behind a long one.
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
  // Runs the job on one of the threads. Within a group jobs run in the order given; the groups
  // with jobs waiting take turns. A job must not throw. False when the threads are ending and
  // the job was dropped.
  bool submit(std::function<void()> job, const void* group = nullptr);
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
  struct Group {
    const void* key;
    std::deque<std::function<void()>> jobs;
  };
  // Groups with jobs waiting, the one whose turn is next first.
  std::deque<Group> _groups;
  std::vector<std::thread> _threads;
  int _queued = 0;  // jobs in all groups
  int _waiting = 0;
  bool _stopping = false;
};

}  // namespace kasanemi
