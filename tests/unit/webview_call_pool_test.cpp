#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "webview/call_pool.h"

namespace kasanemi::webview {
namespace {

// Counts finished tasks and lets a test wait for all of them. Tasks hold it by a shared
// pointer: the last one may still be leaving `one()` when the test has seen the count and ends.
struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  void one() {
    std::lock_guard guard(lock);
    ++count;
    changed.notify_all();
  }
  // Waits for the exact total, so `expected` must be the number of calls submitted. The time limit
  // turns a lost call into a failure instead of a hang.
  bool wait_for(int expected) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(60), [&] { return count == expected; });
  }
};

TEST(WebviewCallPool, ManyCallsAllFinishOnFewThreads) {
  auto finished = std::make_shared<Finished>();
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  CallPool pool(8);
  constexpr int kCalls = 1500;
  for (int i = 0; i < kCalls; ++i) {
    pool.submit([&, finished] {
      const int now = ++running;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --running;
      finished->one();
    });
  }
  ASSERT_TRUE(finished->wait_for(kCalls));
  EXPECT_LE(most.load(), 8);
  EXPECT_LE(pool.workers(), 8u);
}

TEST(WebviewCallPool, RefusedThreadsLoseNoCall) {
  const struct {
    const char* label;
    int threads_given;
  } cases[] = {{"no thread at all", 0}, {"two threads, then none", 2}};
  for (const auto& c : cases) {
    auto finished = std::make_shared<Finished>();
    std::atomic<int> given{0};
    auto start = [&](std::function<void()> loop) {
      if (given.load() >= c.threads_given)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      ++given;
      return CallPool::start_thread(std::move(loop));
    };
    CallPool pool(8, start);
    for (int i = 0; i < 200; ++i) pool.submit([finished] { finished->one(); });
    EXPECT_TRUE(finished->wait_for(200)) << c.label;
    EXPECT_EQ(pool.workers(), static_cast<std::size_t>(c.threads_given)) << c.label;
  }
}

TEST(WebviewCallPool, AThrowingCallLeavesTheWorkerRunning) {
  auto finished = std::make_shared<Finished>();
  CallPool pool(1);
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([finished] { finished->one(); });
  EXPECT_TRUE(finished->wait_for(1));
}

// Stands for the per-thread state a library keeps (OpenSSL's, for one): freed as the thread ends.
std::atomic<int> g_thread_states_freed{0};
struct ThreadState {
  bool used = false;
  ~ThreadState() {
    if (used) ++g_thread_states_freed;
  }
};
thread_local ThreadState t_state;

// The program's exit handlers free such state for every thread; a worker that ended after them
// would free its own a second time. So every idle worker has ended when the pool is gone.
TEST(WebviewCallPool, IdleWorkersHaveEndedWhenThePoolIsGone) {
  auto finished = std::make_shared<Finished>();
  std::set<std::thread::id> threads;
  std::mutex threads_lock;
  {
    CallPool pool(4);
    for (int i = 0; i < 40; ++i)
      pool.submit([&, finished] {
        t_state.used = true;
        {
          std::lock_guard guard(threads_lock);
          threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        finished->one();
      });
    ASSERT_TRUE(finished->wait_for(40));
  }
  EXPECT_EQ(g_thread_states_freed.load(), static_cast<int>(threads.size()));
}

TEST(WebviewCallPool, ABlockedCallDoesNotHoldUpTheEnd) {
  // A call waiting for a UI thread that has stopped must not keep the pool's owner waiting.
  auto gate = std::make_shared<std::promise<void>>();
  std::atomic<bool> started{false};
  {
    CallPool pool(2);
    // The gate is captured by value because this call can outlive the block that submitted it.
    pool.submit([gate, &started] {
      started = true;
      gate->get_future().wait();
    });
    while (!started) std::this_thread::yield();
  }
  // Opened only after the pool is gone: a destructor that waited for the blocked call would never
  // get here.
  gate->set_value();
}

}  // namespace
}  // namespace kasanemi::webview
