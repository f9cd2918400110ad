#pragma once
// Calling the Windows Runtime from plain C++ (no WRL with this toolchain): the runtime on the
// calling thread, class factories by name, strings, and asynchronous operations awaited on
// the calling thread. Failures are thrown as CallError with the HRESULT and what was being done.
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <cwchar>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/windows/com.h"
#include "platform/windows/winrt_abi.h"

namespace kasanemi::winrt {

class CallError : public std::runtime_error {
 public:
  CallError(HRESULT code, std::string_view doing);
  HRESULT code() const { return _code; }

 private:
  HRESULT _code;
};

// Throws CallError naming `doing` when the call failed.
void check(HRESULT result, std::string_view doing);

// The runtime on this thread from the first call on, for the rest of the thread's life: the
// multithreaded apartment, or the apartment the thread is already in.
void enter_runtime();

// An owned HSTRING.
class HString {
 public:
  HString() = default;
  explicit HString(std::string_view utf8);
  ~HString();
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HSTRING get() const { return _value; }
  HSTRING* out();

 private:
  HSTRING _value = nullptr;
};

std::string utf8_of(HSTRING text);

// The class's factory or statics interface. Throws CallError.
template <class Interface>
void get_factory(const wchar_t* class_name, platform::ComRef<Interface>& factory) {
  enter_runtime();
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  check(WindowsCreateStringReference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name),
        "クラス名を作る");
  check(RoGetActivationFactory(name, Iid<Interface>::value, factory.out()), utf8_of(name) + " を用意する");
}

// A new object of the class made by its default constructor, as `Interface`. Throws CallError.
template <class Interface>
void activate(const wchar_t* class_name, platform::ComRef<Interface>& object) {
  enter_runtime();
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  check(WindowsCreateStringReference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name),
        "クラス名を作る");
  platform::ComRef<IInspectable> instance;
  check(RoActivateInstance(name, reinterpret_cast<IInspectable**>(instance.out())), utf8_of(name) + " を作る");
  check(instance->QueryInterface(Iid<Interface>::value, object.out()), utf8_of(name) + " の形を得る");
}

namespace detail {

// A completion handler that wakes the waiting thread. Agile: the runtime may call it from any
// thread, and at once from inside put_Completed when the operation has already ended.
template <class Handler, class Operation>
class WakeHandler final : public Handler {
 public:
  WakeHandler() : _ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  HANDLE ended() const { return _ended; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, Iid<Handler>::value) || IsEqualGUID(iid, kAgileObjectIid)) {
      *object = static_cast<Handler*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --_references;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Operation*, AsyncStatus) override {
    SetEvent(_ended);
    return S_OK;
  }

 private:
  ~WakeHandler() {
    if (_ended) CloseHandle(_ended);
  }
  std::atomic<ULONG> _references{1};
  HANDLE _ended;
};

// Throws CallError with the operation's own error unless it completed.
void check_completed(IUnknown* operation, std::string_view doing);

template <class Handler, class Operation>
void wait_for(Operation* operation, std::string_view doing) {
  auto* handler = new WakeHandler<Handler, Operation>();
  if (!handler->ended()) {
    handler->Release();
    throw CallError(HRESULT_FROM_WIN32(GetLastError()), doing);
  }
  const HRESULT put = operation->put_Completed(handler);
  if (SUCCEEDED(put)) WaitForSingleObject(handler->ended(), INFINITE);
  handler->Release();
  check(put, doing);
  check_completed(operation, doing);
}

}  // namespace detail

// The result of an asynchronous operation, awaited on this thread: a new reference the caller
// owns. Throws CallError when the operation failed or was cancelled.
template <class Result>
Result await(IAsyncOperation<Result>* operation, std::string_view doing) {
  detail::wait_for<IAsyncOperationCompletedHandler<Result>>(operation, doing);
  Result result = nullptr;
  check(operation->GetResults(&result), doing);
  if (!result) throw CallError(E_POINTER, doing);
  return result;
}

inline void await(IAsyncAction* action, std::string_view doing) {
  detail::wait_for<IAsyncActionCompletedHandler>(action, doing);
  check(action->GetResults(), doing);
}

}  // namespace kasanemi::winrt
