#pragma once
// The double's COM objects: what they share. Every object lives on the UI thread.
// Winsock's header goes first: windows.h would bring the old one.
#include <winsock2.h>
// (then the rest of Windows)
#include <windows.h>
// (then the browser's interfaces)
#include <WebView2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devtools.h"
#include "host.h"
#include "platform/windows/com.h"

namespace kasanemi::webview2_double {

// An owned interface reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* pointer) : _pointer(pointer) {
    if (_pointer) _pointer->AddRef();
  }
  Ref(const Ref& other) : Ref(other._pointer) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(_pointer, other._pointer);
    return *this;
  }
  ~Ref() {
    if (_pointer) _pointer->Release();
  }
  static Ref adopt(T* pointer) {
    Ref ref;
    ref._pointer = pointer;
    return ref;
  }
  T* get() const { return _pointer; }
  T* operator->() const { return _pointer; }
  explicit operator bool() const { return _pointer != nullptr; }
  T* give() const {
    if (_pointer) _pointer->AddRef();
    return _pointer;
  }

 private:
  T* _pointer = nullptr;
};

using platform::ComUnknown;

template <class T, class... Args>
Ref<T> make(Args&&... args) {
  return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

HRESULT give_text(const std::wstring& text, LPWSTR* out);
HRESULT give_flag(bool value, BOOL* out);
template <class T>
HRESULT give_value(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Handlers registered for the events of one object, by event name, in registration order.
class Events {
 public:
  HRESULT add(const char* name, IUnknown* handler, EventRegistrationToken* token);
  HRESULT remove(const char* name, EventRegistrationToken token);
  bool any(const char* name) const;
  // Each handler of the event, called with (sender, args) in the order they were added; a
  // handler added or removed meanwhile does not change this round.
  template <class Handler, class Sender, class Args>
  void raise(const char* name, Sender* sender, Args* args) {
    for (const Ref<IUnknown>& handler : snapshot(name)) static_cast<Handler*>(handler.get())->Invoke(sender, args);
  }
  void clear() { _handlers.clear(); }

 private:
  std::vector<Ref<IUnknown>> snapshot(const char* name) const;

  std::map<std::string, std::vector<std::pair<std::int64_t, Ref<IUnknown>>>> _handlers;
  std::int64_t _next = 1;
};

#define KASANEMI_DOUBLE_EVENT(Name, HandlerType)                                                       \
  HRESULT STDMETHODCALLTYPE add_##Name(HandlerType* handler, EventRegistrationToken* token) override { \
    return _events.add(#Name, handler, token);                                                         \
  }                                                                                                    \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {                     \
    return _events.remove(#Name, token);                                                               \
  }

// A deferral: `completed` runs once, at Complete() or when the last reference goes.
class Deferral final : public ComUnknown<ICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
 public:
  explicit Deferral(std::function<void()> completed) : _completed(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!_completed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    auto completed = std::move(_completed);
    _completed = nullptr;
    completed();
    return S_OK;
  }

 private:
  ~Deferral() override = default;
  std::function<void()> _completed;
};

// Counts the deferrals taken out during an event; `decided` runs once every one is complete.
// Copies share the count.
class Decision {
 public:
  explicit Decision(std::function<void()> decided);
  // A deferral for the event's handler.
  Ref<Deferral> defer();
  // The event's handlers have returned.
  void handlers_done();

 private:
  struct State {
    int open = 1;  // the handlers' own round counts as one
    std::function<void()> decided;
  };
  std::shared_ptr<State> _state;
  static void release(const std::shared_ptr<State>& state);
};

class Browser;
class View;

// The environment: one Chromium with its profile folder.
class Environment final
    : public ComUnknown<ICoreWebView2Environment5, IID_ICoreWebView2Environment, IID_ICoreWebView2Environment2,
                        IID_ICoreWebView2Environment3, IID_ICoreWebView2Environment4, IID_ICoreWebView2Environment5> {
 public:
  explicit Environment(std::shared_ptr<Browser> browser);

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                      ICoreWebView2WebResourceResponse**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
  KASANEMI_DOUBLE_EVENT(NewBrowserVersionAvailable, ICoreWebView2NewBrowserVersionAvailableEventHandler)
  HRESULT STDMETHODCALLTYPE CreateWebResourceRequest(LPCWSTR, LPCWSTR, IStream*, LPCWSTR,
                                                     ICoreWebView2WebResourceRequest**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
      HWND, ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND, IUnknown**) override { return E_NOTIMPL; }
  KASANEMI_DOUBLE_EVENT(BrowserProcessExited, ICoreWebView2BrowserProcessExitedEventHandler)

  Events& events() { return _events; }
  const std::shared_ptr<Browser>& browser() const { return _browser; }

 private:
  ~Environment() override;
  std::shared_ptr<Browser> _browser;
  Events _events;
};

// Starts the browser for an environment; `done` gets the environment or the failure.
void start_browser(const std::wstring& user_data_folder, const std::wstring& arguments, const std::wstring& language,
                   std::function<void(HRESULT, Environment*)> done);

// The browser's version as `chromium --product-version` tells it; empty when there is none.
const std::wstring& browser_version();

// A note for the tests, when they asked for them (KASANEMI_WEBVIEW2_DOUBLE_NOTES, a folder).
void note(const std::string& line);

}  // namespace kasanemi::webview2_double
