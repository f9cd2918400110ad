/*
 * Runs queued tasks on a bounded set of threads. submit queues a task under the State lock and
 * wakes or adds a worker; work takes tasks from the front and runs them unlocked. Threads share
 * the State by shared_ptr and hold no pointer to the pool, so a worker still busy after the
 * destructor keeps a valid queue and lock.
 */
#include "webview/call_pool.h"

#include <chrono>

namespace kasanemi::webview {

CallPool::CallPool(std::size_t max_workers, ThreadStarter start)
    : _max_workers(max_workers == 0 ? 1 : max_workers), _start(std::move(start)) {}

namespace {
constexpr auto kLongestWaitForBusyWorkers = std::chrono::seconds(2);
}  // namespace

CallPool::~CallPool() {
  std::vector<std::thread> threads;
  bool all_ended = false;
  {
    std::unique_lock guard(_state->lock);
    _state->stopping = true;
    _state->wake.notify_all();
    // Waiting releases the lock so that workers can finish. Stopping alone ends no worker: it
    // leaves only once the queue is empty too, so tasks already queued still run.
    all_ended = _state->worker_ended.wait_for(guard, kLongestWaitForBusyWorkers,
                                              [&] { return _state->workers == 0; });
    threads.swap(_state->threads);
  }
  for (auto& thread : threads) {
    if (all_ended)
      thread.join();
    else
      thread.detach();
  }
}

std::thread CallPool::start_thread(std::function<void()> loop) { return std::thread(std::move(loop)); }

std::size_t CallPool::workers() const {
  std::lock_guard guard(_state->lock);
  return _state->workers;
}

void CallPool::submit(std::function<void()> task) {
  std::unique_lock guard(_state->lock);
  _state->queue.push_back(std::move(task));
  if (_state->idle == 0 && _state->workers < _max_workers) {
    ++_state->workers;
    try {
      _state->threads.push_back(_start([state = _state] { work(state); }));
    } catch (...) {
      // No new thread: the workers there are take the task in turn.
      --_state->workers;
    }
  }
  if (_state->workers > 0) {
    _state->wake.notify_one();
    return;
  }
  // With no worker, the lock held since the push keeps this task at the back. It runs unlocked so
  // that it may call submit itself.
  auto orphan = std::move(_state->queue.back());
  _state->queue.pop_back();
  guard.unlock();
  orphan();
}

void CallPool::work(const std::shared_ptr<State>& state) {
  std::unique_lock guard(state->lock);
  for (;;) {
    ++state->idle;
    state->wake.wait(guard, [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (state->queue.empty()) break;
    auto task = std::move(state->queue.front());
    state->queue.pop_front();
    guard.unlock();
    try {
      task();
    } catch (...) {
      // A task answers its own caller; an escaped error must not end the worker.
    }
    guard.lock();
  }
  --state->workers;
  state->worker_ended.notify_all();
}

}  // namespace kasanemi::webview
