#pragma once
// Work a worker thread hands to the UI thread and waits for: the part of `Shell::run_on_ui`
// that is the same on every engine (each has its own posting and its own test of the thread).
#include <functional>

namespace kasanemi::webview {

// Runs `work` through `post` and returns once it has run; what it threw is thrown here. The
// caller is not the UI thread (the UI thread would wait for itself).
void run_posted_and_wait(const std::function<void(std::function<void()>)>& post, const std::function<void()>& work);

// `Shell::run_on_ui` on every engine: `work` runs at once when the caller is the UI thread,
// else as above.
void run_on_ui_thread(bool on_ui_thread, const std::function<void(std::function<void()>)>& post,
                      const std::function<void()>& work);

}  // namespace kasanemi::webview
