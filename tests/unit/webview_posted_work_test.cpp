// Work handed to another thread and waited for: it runs there, not here, and what it throws
// comes back to the caller instead of ending the thread that ran it.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "webview/posted_work.h"

namespace kasanemi::webview {
namespace {

// A stand-in for the UI thread: runs each posted work on a thread of its own, later.
struct OtherThread {
  std::vector<std::thread> threads;
  ~OtherThread() {
    for (auto& t : threads) t.join();
  }
  std::function<void(std::function<void()>)> post() {
    return [this](std::function<void()> work) { threads.emplace_back(std::move(work)); };
  }
};

TEST(PostedWork, RunsOnThePostedThreadAndReturnsOnceItHasRun) {
  OtherThread ui;
  std::thread::id ran_on;
  run_posted_and_wait(ui.post(), [&] { ran_on = std::this_thread::get_id(); });
  EXPECT_NE(ran_on, std::thread::id());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(PostedWork, WhatTheWorkThrowsIsThrownToTheCaller) {
  OtherThread ui;
  EXPECT_THROW(run_posted_and_wait(ui.post(), [] { throw std::runtime_error("壊れた"); }), std::runtime_error);
}

}  // namespace
}  // namespace kasanemi::webview
