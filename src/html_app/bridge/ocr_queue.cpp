/*
 * Runs submitted jobs in arrival order on a few threads of its own, starting one only when a job
 * comes and none is idle. The waiting jobs, the idle count and the stop mark share one lock. It is
 * released before a job's run or drop is called, so those may take long or call back into the
 * queue.
 */
#include "html_app/bridge/ocr_queue.h"

namespace kasanemi {

OcrQueue::~OcrQueue() {
  {
    std::lock_guard guard(_lock);
    _stopping = true;
  }
  _wake.notify_all();
  for (auto& thread : _threads) thread.join();
}

bool OcrQueue::submit(Job job) {
  std::unique_lock guard(_lock);
  if (static_cast<int>(_waiting.size()) >= _most_waiting) return false;
  _waiting.push_back(std::move(job));
  if (_idle == 0 && static_cast<int>(_threads.size()) < _running) {
    try {
      _threads.emplace_back([this] { work(); });
    } catch (...) {
      // No new thread: the ones there take the job in turn.
    }
  }
  if (_threads.empty()) {
    // Not even one thread: the job runs here rather than never.
    Job alone = std::move(_waiting.back());
    _waiting.pop_back();
    guard.unlock();
    alone.run();
    return true;
  }
  _wake.notify_one();
  return true;
}

void OcrQueue::drop_cancelled() {
  std::deque<Job> dropped;
  {
    std::lock_guard guard(_lock);
    for (auto it = _waiting.begin(); it != _waiting.end();) {
      if (it->cancel && it->cancel->load()) {
        dropped.push_back(std::move(*it));
        it = _waiting.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& job : dropped) job.drop();
}

void OcrQueue::work() {
  std::unique_lock guard(_lock);
  while (true) {
    ++_idle;
    _wake.wait(guard, [this] { return !_waiting.empty() || _stopping; });
    --_idle;
    // Empty here means the queue is stopping; while jobs remain, the threads keep taking them.
    if (_waiting.empty()) return;
    Job job = std::move(_waiting.front());
    _waiting.pop_front();
    guard.unlock();
    if (job.cancel && job.cancel->load())
      job.drop();
    else
      job.run();
    // Releases what the job captured now, outside the lock, rather than when the next job arrives.
    job = {};
    guard.lock();
  }
}

OcrQueue& ocr_queue() {
  static auto* queue = new OcrQueue(2, 16);  // its threads outlive every exit hook
  return *queue;
}

}  // namespace kasanemi
