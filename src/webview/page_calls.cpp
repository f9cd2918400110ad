#include "webview/page_calls.h"

#include <exception>
#include <utility>

#include "webview/page_rules.h"

namespace kasanemi::webview {

std::optional<CallAnswer> PageCalls::receive(std::string_view message, bool from_page, const std::string& page_url,
                                             const PageObject& object, PageReply later) {
  // Weighed before it is read: a large call past the budget costs no more than its copy, so
  // that a flood of them is turned away as fast as it comes.
  const std::size_t size = message.size();
  if (!_held->admit(size)) return CallAnswer{false, busy_refusal()};
  PageCallRead read = read_page_call(message);
  if (!read.call) {
    _held->release(size);
    return CallAnswer{false, std::move(read.refusal)};
  }
  // Checked again here: only the page file's own document may call, whatever reached it.
  if (!from_page || !is_page_url(read.call->href, page_url)) {
    _held->release(size);
    return CallAnswer{true, "この文書からは呼び出せません"};
  }
  run(std::move(*read.call), object, std::move(later), size);
  return std::nullopt;
}

void PageCalls::run(PageCall call, const PageObject& object, PageReply later, std::size_t held) {
  _pool.submit([held, holder = _held, request = std::move(call), object, later = std::move(later)]() mutable {
    const PageReply reply = reply_once(std::move(later));
    try {
      object.call(std::move(request), reply);
    } catch (const std::exception& e) {
      reply(true, e.what());
    }
    // The worker is done with the call's text, whether or not it has been answered.
    request = {};
    holder->release(held);
  });
}

}  // namespace kasanemi::webview
