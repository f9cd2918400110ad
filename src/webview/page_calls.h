#pragma once
// The page's calls from their arrival to their answer, the same in every shell: weighed
// against the budget of held calls, read with bounds, checked against the page file, and run
// on the call pool. The shell brings its transport: how a call arrives and how an answer is
// posted back to its UI thread.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/call_pool.h"
#include "webview/page_message.h"
#include "webview/shell.h"

namespace kasanemi::webview {

// An answer for the page: the result's JSON text, or (failed) the text its promise rejects with.
struct CallAnswer {
  bool failed = false;
  std::string text;
};

class PageCalls {
 public:
  // UI thread. `message` is the call's JSON as the transport received it; `from_page` says
  // whether the transport's sender and the shown document are the page file `page_url`.
  // Returns the answer to give at once when the call is refused (too large while others are
  // held, unreadable, not from the page); no value when it is on its way, and its answer then
  // comes once through `later`, at once or later from any thread.
  std::optional<CallAnswer> receive(std::string_view message, bool from_page, const std::string& page_url,
                                    const PageObject& object, PageReply later);

  // A call already read and checked, run on the pool; its answer as for receive().
  void run(PageCall call, const PageObject& object, PageReply later) {
    run(std::move(call), object, std::move(later), 0);
  }

 private:
  void run(PageCall call, const PageObject& object, PageReply later, std::size_t held);

  // Shared with the calls, which a worker may still finish after the window has gone.
  std::shared_ptr<HeldCalls> _held = std::make_shared<HeldCalls>();
  CallPool _pool;
};

}  // namespace kasanemi::webview
