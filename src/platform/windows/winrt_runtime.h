#pragma once
// Calling the Windows Runtime from plain C++ (no WRL with this toolchain): the runtime on the
// calling thread, class factories by name, strings, and asynchronous operations awaited on
// the calling thread. Failures are thrown as CallError with the HRESULT and what was being done.
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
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

// A reference to the class name for the runtime's calls; `header` holds it.
HSTRING class_name_reference(const wchar_t* class_name, HSTRING_HEADER& header);

// The class's factory or statics interface. Throws CallError.
template <class Interface>
void get_factory(const wchar_t* class_name, platform::ComRef<Interface>& factory) {
  enter_runtime();
  HSTRING_HEADER header;
  const HSTRING name = class_name_reference(class_name, header);
  check(RoGetActivationFactory(name, Iid<Interface>::value, factory.out()), utf8_of(name) + " を用意する");
}

// A new object of the class made by its default constructor, as `Interface`. Throws CallError.
template <class Interface>
void activate(const wchar_t* class_name, platform::ComRef<Interface>& object) {
  enter_runtime();
  HSTRING_HEADER header;
  const HSTRING name = class_name_reference(class_name, header);
  platform::ComRef<IInspectable> instance;
  check(RoActivateInstance(name, instance.put()), utf8_of(name) + " を作る");
  check(instance->QueryInterface(Iid<Interface>::value, object.out()), utf8_of(name) + " の形を得る");
}

// Keeps the multithreaded apartment for the rest of the process, whichever thread entered it
// first and whenever that thread ends: objects kept across threads live there.
void keep_runtime_for_process();

// Factories a component obtains once per process with `fill`; a failure is kept as its text
// and never tried again.
template <class Classes>
class ClassBinding {
 public:
  template <class Fill>
  Classes* get(Fill fill) {
    std::call_once(_once, [&] {
      try {
        auto classes = std::make_unique<Classes>();
        fill(*classes);
        keep_runtime_for_process();
        _classes = std::move(classes);
      } catch (const CallError& e) {
        _error = e.what();
      }
    });
    return _classes.get();
  }
  // Empty until an attempt has failed.
  const std::string& error() const { return _error; }

 private:
  std::once_flag _once;
  std::unique_ptr<Classes> _classes;
  std::string _error;
};

// Takes over a reference the runtime handed out.
template <class Interface>
void adopt(platform::ComRef<Interface>& ref, Interface* pointer) {
  *ref.put() = pointer;
}

// The storage file at `path`, made absolute with backslashes only, as the storage classes take
// it; `what` names it in errors ("{what}を探す").
void find_file(IStorageFileStatics& files, const std::string& path, platform::ComRef<IStorageFile>& file,
               std::string_view what);
// A stream on the file at `path` ("{what}を探す", "{what}を開く" in errors).
void open_file(IStorageFileStatics& files, const std::string& path, FileAccessMode mode,
               platform::ComRef<IRandomAccessStream>& stream, std::string_view what);

// Closes the stream when it goes, whatever happened, so that the file is free again at once.
class StreamCloser {
 public:
  explicit StreamCloser(IRandomAccessStream* stream) : _stream(stream) {}
  ~StreamCloser();
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;

 private:
  IRandomAccessStream* _stream;
};

namespace detail {

// A completion handler that wakes the waiting thread. Agile: the runtime may call it from any
// thread, and at once from inside put_Completed when the operation has already ended.
template <class Handler, class Operation>
class WakeHandler final : public platform::ComUnknown<Handler, Iid<Handler>::value, platform::agile_object_id> {
 public:
  WakeHandler() : _ended(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~WakeHandler() override {
    if (_ended) CloseHandle(_ended);
  }
  HANDLE ended() const { return _ended; }

  HRESULT STDMETHODCALLTYPE Invoke(Operation*, AsyncStatus) override {
    SetEvent(_ended);
    return S_OK;
  }

 private:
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
