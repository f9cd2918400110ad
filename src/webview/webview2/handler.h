#pragma once
// WebView2's completion and event handlers as plain COM objects around a function (the
// toolchain has no WRL). Each handler interface has one method, Invoke.
#include <windows.h>

#include <functional>
#include <memory>
#include <utility>

#include "platform/windows/com.h"

namespace kasanemi::webview::webview2 {

using platform::ComUnknown;

template <class Interface, const IID& interface_id, class... Args>
class Handler final : public ComUnknown<Interface, interface_id> {
 public:
  using Body = std::function<HRESULT(Args...)>;

  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return _body ? _body(args...) : S_OK; }

  // The caller's reference goes when the returned pointer does; whoever keeps the handler
  // (the browser, while a call is under way or an event is registered) holds its own.
  static std::unique_ptr<Handler, void (*)(Handler*)> make(Body body) {
    return {new Handler(std::move(body)), [](Handler* h) { h->Release(); }};
  }

 private:
  explicit Handler(Body body) : _body(std::move(body)) {}
  ~Handler() override = default;

  Body _body;
};

}  // namespace kasanemi::webview::webview2
