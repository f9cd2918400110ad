/*
 * Turns failed HRESULTs into exceptions and carries strings, files and asynchronous results
 * between the Windows Runtime and standard C++. Opening a file takes two awaited steps, path to
 * storage file and storage file to stream, and each blocks the calling thread. The header's await
 * waits for the operation to end and then relies on check_completed to tell success from failure.
 * The thread has to be in the runtime before such calls, which the header's factory helpers see
 * to.
 */
#include "platform/windows/winrt_runtime.h"

#include <filesystem>

#include "core/paths.h"
#include "platform/windows/wide.h"

namespace kasanemi::winrt {

namespace {

// Keeps the thread in the runtime until it ends, so that objects the thread made stay usable
// for as long as it runs.
class ThreadRuntime {
 public:
  ThreadRuntime() : _entered(RoInitialize(RO_INIT_MULTITHREADED)) {}
  ~ThreadRuntime() {
    // Only a successful entry is paired with RoUninitialize. After RPC_E_CHANGED_MODE this object
    // entered nothing, and leaving would undo an entry that belongs to other code.
    if (SUCCEEDED(_entered)) RoUninitialize();
  }
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

 private:
  HRESULT _entered;  // RPC_E_CHANGED_MODE: a thread already in a single-threaded apartment
};

std::string full_path(const std::string& utf8) {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(path_from_utf8(utf8), ec);
  // When no absolute form can be made, the path goes on as given, so the storage lookup reports
  // the failure with its own text.
  if (ec) path = path_from_utf8(utf8);
  return utf8_from_path(path.make_preferred());
}

}  // namespace

CallError::CallError(HRESULT code, std::string_view doing)
    : std::runtime_error(std::string(doing) + ": " + platform::system_message(static_cast<unsigned long>(code))),
      _code(code) {}

void check(HRESULT result, std::string_view doing) {
  if (FAILED(result)) throw CallError(result, doing);
}

void enter_runtime() { thread_local ThreadRuntime runtime; }

HSTRING class_name_reference(const wchar_t* class_name, HSTRING_HEADER& header) {
  HSTRING name = nullptr;
  // A string reference copies nothing: the characters and the header must both outlive the
  // returned HSTRING, and it is not to be freed with WindowsDeleteString.
  check(WindowsCreateStringReference(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name),
        "クラス名を作る");
  return name;
}

void keep_runtime_for_process() {
  static std::once_flag once;
  std::call_once(once, [] {
    CO_MTA_USAGE_COOKIE cookie;
    CoIncrementMTAUsage(&cookie);
  });
}


HString::HString(std::string_view utf8) {
  const std::wstring wide = platform::wide_from_utf8(utf8);
  check(WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &_value), "文字列を作る");
}

HString::~HString() {
  if (_value) WindowsDeleteString(_value);
}

// Frees the old string first, because the call that receives this slot overwrites it without
// releasing what was there.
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

void find_file(IStorageFileStatics& files, const std::string& path, platform::ComRef<IStorageFile>& file,
               std::string_view what) {
  const std::string doing = std::string(what) + "を探す";
  platform::ComRef<IAsyncOperation<IStorageFile*>> finding;
  check(files.GetFileFromPathAsync(HString(full_path(path)).get(), finding.put()), doing);
  // await returns a reference the caller owns, so it is adopted without another AddRef.
  adopt(file, await(finding.get(), doing));
}

void open_file(IStorageFileStatics& files, const std::string& path, FileAccessMode mode,
               platform::ComRef<IRandomAccessStream>& stream, std::string_view what) {
  platform::ComRef<IStorageFile> file;
  find_file(files, path, file, what);
  const std::string doing = std::string(what) + "を開く";
  platform::ComRef<IAsyncOperation<IRandomAccessStream*>> opening;
  check(file->OpenAsync(mode, opening.put()), doing);
  adopt(stream, await(opening.get(), doing));
}

StreamCloser::~StreamCloser() {
  platform::ComRef<IClosable> closable;
  // The stream is borrowed, so it must still be alive here: declare the closer after the reference
  // that owns the stream.
  if (_stream && SUCCEEDED(_stream->QueryInterface(Iid<IClosable>::value, closable.out()))) closable->Close();
}

namespace detail {

void check_completed(IUnknown* operation, std::string_view doing) {
  platform::ComRef<IAsyncInfo> info;
  check(operation->QueryInterface(Iid<IAsyncInfo>::value, info.out()), doing);
  AsyncStatus status = AsyncStatus::Started;
  check(info->get_Status(&status), doing);
  if (status == AsyncStatus::Completed) return;
  // E_FAIL stands whenever no real error code can be had, so that a CallError never carries a
  // success code. A cancelled operation gives 0x800704C7.
  HRESULT error = E_FAIL;
  if (status == AsyncStatus::Canceled) error = HRESULT_FROM_WIN32(ERROR_CANCELLED);
  else if (FAILED(info->get_ErrorCode(&error)) || SUCCEEDED(error)) error = E_FAIL;
  throw CallError(error, doing);
}

}  // namespace detail

}  // namespace kasanemi::winrt
