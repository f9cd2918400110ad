/*
 * Runs queued jobs on threads started on demand, up to a fixed number. submit files a job under
 * its group and wakes a worker, and run takes one job from the front group and calls it unlocked.
 * One mutex guards the queue, the counts and the stop flag.
 */
#include "ocr/page_workers.h"

#include <algorithm>

namespace kasanemi {

PageWorkers::PageWorkers(int threads, std::chrono::milliseconds idle_limit, std::function<void()> idle)
    : _size(std::max(1, threads)), _idle_limit(idle_limit), _idle(std::move(idle)) {}

bool PageWorkers::submit(std::function<void()> job, const void* group) {
  std::lock_guard lock(_lock);
  if (_stopping) return false;
  auto found = std::find_if(_groups.begin(), _groups.end(), [group](const Group& g) { return g.key == group; });
  if (found == _groups.end()) found = _groups.insert(_groups.end(), Group{group, {}});
  found->jobs.push_back(std::move(job));
  ++_queued;
  // A new thread only when no idle one can take the job.
  if (_waiting < _queued && static_cast<int>(_threads.size()) < _size)
    _threads.emplace_back([this] { run(); });
  _work.notify_one();
  return true;
}

void PageWorkers::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(_lock);
    _stopping = true;
    // Joined outside the lock, which workers need to finish; a second call finds no threads.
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
    const auto ready = [this] { return _queued > 0 || _stopping; };
    if (rested) {
      _work.wait(lock, ready);
    } else if (!_work.wait_for(lock, _idle_limit, ready)) {
      // Not counted as waiting during the hook, so a submit meanwhile may start another thread.
      --_waiting;
      lock.unlock();
      if (_idle) _idle();
      lock.lock();
      rested = true;
      continue;
    }
    --_waiting;
    // Reached only when stopping, after the queue has drained.
    if (_queued == 0) break;
    // The group whose turn it is gives one job and, with more waiting, goes to the back.
    Group group = std::move(_groups.front());
    _groups.pop_front();
    auto job = std::move(group.jobs.front());
    group.jobs.pop_front();
    --_queued;
    // With a1, a2 in one group and b1 in another, jobs leave as a1, b1, a2.
    if (!group.jobs.empty()) _groups.push_back(std::move(group));
    lock.unlock();
    job();
    // Destroys what the job captured before the lock is retaken.
    job = nullptr;
    rested = false;
    lock.lock();
  }
  lock.unlock();
  if (_idle && !rested) _idle();
}

}  // namespace kasanemi
