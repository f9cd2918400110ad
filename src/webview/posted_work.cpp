/*
 * Blocks a caller until work handed to the UI thread has ended, with a promise carrying back the
 * end or the exception.
 */
#include "webview/posted_work.h"

#include <exception>
#include <future>

namespace kasanemi::webview {

void run_posted_and_wait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& work) {
  std::promise<void> done;
  auto finished = done.get_future();
  // Capturing by reference holds because get() below keeps this frame alive until the promise is
  // set.
  post([&] {
    try {
      work();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  finished.get();
}

void run_on_ui_thread(bool on_ui_thread, const std::function<void(std::function<void()>)>& post,
                      const std::function<void()>& work) {
  if (on_ui_thread) {
    work();
    return;
  }
  run_posted_and_wait(post, work);
}

}  // namespace kasanemi::webview
