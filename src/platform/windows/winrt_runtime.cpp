#include "platform/windows/winrt_runtime.h"

#include "platform/windows/wide.h"

namespace kasanemi::winrt {

namespace {

// Keeps the thread in the runtime until it ends, so that objects the thread made stay usable
// for as long as it runs.
class ThreadRuntime {
 public:
  ThreadRuntime() : _entered(RoInitialize(RO_INIT_MULTITHREADED)) {}
  ~ThreadRuntime() {
    if (SUCCEEDED(_entered)) RoUninitialize();
  }
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

 private:
  HRESULT _entered;  // RPC_E_CHANGED_MODE: a thread already in a single-threaded apartment
};

}  // namespace

CallError::CallError(HRESULT code, std::string_view doing)
    : std::runtime_error(std::string(doing) + ": " + platform::system_message(static_cast<unsigned long>(code))),
      _code(code) {}

void check(HRESULT result, std::string_view doing) {
  if (FAILED(result)) throw CallError(result, doing);
}

void enter_runtime() { thread_local ThreadRuntime runtime; }

HString::HString(std::string_view utf8) {
  const std::wstring wide = platform::wide_from_utf8(utf8);
  check(WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &_value), "文字列を作る");
}

HString::~HString() {
  if (_value) WindowsDeleteString(_value);
}

HSTRING* HString::out() {
  if (_value) WindowsDeleteString(_value);
  _value = nullptr;
  return &_value;
}

std::string utf8_of(HSTRING text) {
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
  return raw ? platform::utf8_from_wide(std::wstring_view(raw, length)) : std::string();
}

namespace detail {

void check_completed(IUnknown* operation, std::string_view doing) {
  platform::ComRef<IAsyncInfo> info;
  check(operation->QueryInterface(Iid<IAsyncInfo>::value, info.out()), doing);
  AsyncStatus status = AsyncStatus::Started;
  check(info->get_Status(&status), doing);
  if (status == AsyncStatus::Completed) return;
  HRESULT error = E_FAIL;
  if (status == AsyncStatus::Canceled) error = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  else if (FAILED(info->get_ErrorCode(&error)) || SUCCEEDED(error)) error = E_FAIL;
  throw CallError(error, doing);
}

}  // namespace detail

}  // namespace kasanemi::winrt
