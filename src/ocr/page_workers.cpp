#include "ocr/page_workers.h"

#include <algorithm>

namespace kasanemi {

PageWorkers::PageWorkers(int threads, std::chrono::milliseconds idle_limit, std::function<void()> idle)
    : _size(std::max(1, threads)), _idle_limit(idle_limit), _idle(std::move(idle)) {}

void PageWorkers::submit(std::function<void()> job) {
  std::lock_guard lock(_lock);
  if (_stopping) return;
  _jobs.push_back(std::move(job));
  // A new thread only when no idle one can take the job.
  if (_waiting < static_cast<int>(_jobs.size()) && static_cast<int>(_threads.size()) < _size)
    _threads.emplace_back([this] { run(); });
  _work.notify_one();
}

void PageWorkers::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(_lock);
    _stopping = true;
    threads.swap(_threads);
    _work.notify_all();
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
}

void PageWorkers::run() {
  std::unique_lock lock(_lock);
  bool rested = true;  // nothing held yet
  while (true) {
    ++_waiting;
    const auto ready = [this] { return !_jobs.empty() || _stopping; };
    if (rested) {
      _work.wait(lock, ready);
    } else if (!_work.wait_for(lock, _idle_limit, ready)) {
      --_waiting;
      lock.unlock();
      if (_idle) _idle();
      lock.lock();
      rested = true;
      continue;
    }
    --_waiting;
    if (_jobs.empty()) break;
    auto job = std::move(_jobs.front());
    _jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;
    rested = false;
    lock.lock();
  }
  lock.unlock();
  if (_idle && !rested) _idle();
}

}  // namespace kasanemi
