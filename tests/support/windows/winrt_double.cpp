// A stand-in for the Windows Runtime classes that OCR and PDF rendering use, for Wine, which has
// none of them. Its "pictures" carry text in the blue bytes of their pixels and its "PDFs" are
// text files, so a test decides what is recognised by what it writes.
//   picture text: lines "X,Y,H:word word ..." (word k's box: X + 100k, Y, 90, H), ended by 0xFF
//   PDF: "%FAKEPDF", then per page "page W H" (points) and that page's text lines
#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/windows/winrt_abi.h"

namespace {

using namespace kasanemi::winrt;

// VectorView answers an index past its end with kBounds. Close on a running operation gives
// kIllegalStateChange, GetResults without a completed result gives kIllegalMethodCall, and a
// second completion handler gives kIllegalDelegateAssignment. kClosed is for a stream used after
// its Close, and kNoImagingComponent for bytes that text_of_bmp cannot read as a picture.
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B);
constexpr HRESULT kIllegalStateChange = static_cast<HRESULT>(0x8000000D);
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
constexpr HRESULT kClosed = static_cast<HRESULT>(0x80000013);
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);
constexpr HRESULT kNoImagingComponent = static_cast<HRESULT>(0x88982F50);

// QueryInterface answers this id and the next with the same base pointer, whichever interface it
// was asked through. COM callers compare IUnknown pointers to tell whether two interfaces belong
// to one object, so that answer must not vary.
constexpr GUID kUnknownIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kInspectableIid = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};
// Answered only by this library's own objects: how it finds its object behind an interface a
// caller hands back (a stream, a file, a bitmap), and refuses anybody else's.
constexpr GUID kImplementationIid = {0x6B1D3E52, 0x2F0A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x27, 0x40, 0xB1, 0x6C}};

// Raised and lowered by Object's constructor and destructor, and read by DllCanUnloadNow.
// Factories, views and unfinished operations count too, so one leaked reference keeps the library
// reporting itself as in use.
std::atomic<long> live_objects{0};

// An owned reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already owns and adds none. Use it for a new object, whose
  // count starts at 1, or for a pointer QueryInterface has just returned; for a borrowed pointer
  // use share, or the destructor releases a reference that was never taken.
  static Ref adopt(T* pointer) {
    Ref ref;
    ref._pointer = pointer;
    return ref;
  }
  static Ref share(T* pointer) {
    if (pointer) pointer->AddRef();
    return adopt(pointer);
  }
  Ref(const Ref& other) : _pointer(other._pointer) {
    if (_pointer) _pointer->AddRef();
  }
  Ref(Ref&& other) noexcept : _pointer(std::exchange(other._pointer, nullptr)) {}
  // Moves a reference to a derived class or interface into one to its base, as when a Ref<OcrLine>
  // becomes a Ref<IOcrLine>. The count stays as it is because the source gives its pointer up.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) : _pointer(other.detach()) {}
  // Taking the argument by value covers copy and move alike. The old pointer leaves in `other` and
  // is released when that dies, after the new one is in place, so self-assignment is harmless.
  Ref& operator=(Ref other) noexcept {
    std::swap(_pointer, other._pointer);
    return *this;
  }
  ~Ref() {
    if (_pointer) _pointer->Release();
  }
  T* get() const { return _pointer; }
  T* operator->() const { return _pointer; }
  explicit operator bool() const { return _pointer != nullptr; }
  // Gives the reference to the caller, who must now release it. Methods that return a stored
  // object copy the Ref first and detach the copy, so the object keeps its own reference and the
  // caller gets a second one.
  T* detach() { return std::exchange(_pointer, nullptr); }

 private:
  T* _pointer = nullptr;
};

// What every object of this library is besides its interfaces.
class Implementation {
 public:
  virtual ~Implementation() = default;
};

// An agile object with reference counting and the interfaces listed; the first one stands for
// IUnknown and IInspectable.
template <class Self, class First, class... Rest>
class Object : public First, public Rest..., public Implementation {
 public:
  Object() { ++live_objects; }
  ~Object() override { --live_objects; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Each branch casts to the exact base before the pointer turns into void*. With several bases
    // their addresses differ inside one object, so storing plain `this` would make the caller use
    // the wrong function table.
    if (IsEqualGUID(iid, kUnknownIid) || IsEqualGUID(iid, kInspectableIid) || IsEqualGUID(iid, kAgileObjectIid)) {
      *object = static_cast<First*>(this);
    } else if (IsEqualGUID(iid, kImplementationIid)) {
      *object = static_cast<Implementation*>(this);
    } else {
      (void)(answer<First>(iid, object) || ... || answer<Rest>(iid, object));
    }
    if (!*object) return E_NOINTERFACE;
    // One reference goes with every pointer handed out, and the caller releases it. A refused id
    // leaves null in *object and the count unchanged.
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++_references; }
  // The new count is kept in a local because the object may be gone by the return statement. Two
  // threads releasing at once get different values from the atomic decrement, so exactly one of
  // them sees 0 and deletes.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --_references;
    if (left == 0) delete this;
    return left;
  }
  // Lists the interfaces named in the template arguments: Stream, with IRandomAccessStream and
  // IClosable, reports 2. The private implementation id is left out. The array comes from
  // CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
  HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
    if (!count || !iids) return E_POINTER;
    constexpr ULONG n = 1 + sizeof...(Rest);
    *iids = static_cast<IID*>(CoTaskMemAlloc(n * sizeof(IID)));
    if (!*iids) return E_OUTOFMEMORY;
    const IID all[n] = {Iid<First>::value, Iid<Rest>::value...};
    std::copy(all, all + n, *iids);
    *count = n;
    return S_OK;
  }
  // Each Self must supply kClassName. The caller owns the string and deletes it.
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
    if (!name) return E_POINTER;
    return WindowsCreateString(Self::kClassName, static_cast<UINT32>(std::wcslen(Self::kClassName)), name);
  }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
    if (!level) return E_POINTER;
    *level = BaseTrust;
    return S_OK;
  }

 private:
  template <class Interface>
  bool answer(REFIID iid, void** object) {
    if (!IsEqualGUID(iid, Iid<Interface>::value)) return false;
    *object = static_cast<Interface*>(this);
    return true;
  }

  // Starts at 1, the creator's own reference, which make adopts without another AddRef.
  std::atomic<ULONG> _references{1};
};

// The way objects of this library are created. The Ref owns the first reference, so an object that
// is never detached or stored goes away at the end of its scope.
template <class T, class... Arguments>
Ref<T> make(Arguments&&... arguments) {
  return Ref<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

// This library's object of type T behind `object`; empty for anybody else's.
template <class T>
Ref<T> implementation_of(IUnknown* object) {
  if (!object) return {};
  void* found = nullptr;
  if (FAILED(object->QueryInterface(kImplementationIid, &found))) return {};
  // The void* must be cast back to exactly the type QueryInterface stored, Implementation*. Only
  // from there can dynamic_cast find the concrete class, and it gives null when the object is ours
  // but of another kind, such as a file where a stream is expected.
  auto* implementation = static_cast<Implementation*>(found);
  // The reference added by QueryInterface passes to the result, so it needs no AddRef of its own
  // and keeps the object alive while the Ref exists.
  if (auto* typed = dynamic_cast<T*>(implementation)) return Ref<T>::adopt(typed);
  object->Release();  // the reference QueryInterface added
  return {};
}

// Strings

std::wstring wide_of(HSTRING text) {
  // A null HSTRING is the empty string by definition, so it needs no separate check. The length is
  // taken from the call rather than from a terminator, which keeps embedded nulls.
  UINT32 length = 0;
  const wchar_t* raw = WindowsGetStringRawBuffer(text, &length);
  return raw ? std::wstring(raw, length) : std::wstring();
}

// WindowsCreateString copies the characters, so `text` may be a temporary. Each successful call
// gives the caller a new string to delete.
HRESULT hstring(const std::wstring& text, HSTRING* out) {
  if (!out) return E_POINTER;
  return WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), out);
}

std::wstring wide_of(const std::string& utf8) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text has to leave before the
  // call.
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. As the source length is passed explicitly, no
  // terminator is counted or written and the result has exactly `length` characters.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

// Compares the lengths given and ignores case, without regard to the user's locale: "JA" and "ja"
// are the same tag, "en" and "en-US" are not.
bool same_tag(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The variable's value at the moment of the call; nothing when it is not set at all.
std::optional<std::wstring> environment(const wchar_t* name) {
  // A successful call need not reset the last error, so it is cleared first. Otherwise a leftover
  // ERROR_ENVVAR_NOT_FOUND could make a variable look unset.
  SetLastError(ERROR_SUCCESS);
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::wstring();
  }
  // The measuring call counts the terminating null and the reading call does not. For "ja" they
  // give 3 and then 2, and the resize below cuts the terminator off.
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(size);
  return value;
}

// Reads the whole file into `bytes`. The share flags let it open a file that others hold open for
// reading, writing or deletion. When opening fails `bytes` is untouched; when a later read fails
// it holds the part read so far, so callers look at the result first.
HRESULT read_file(const std::wstring& path, std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  bytes.clear();
  char buffer[65536];
  DWORD got = 0;
  HRESULT result = S_OK;
  while (true) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      // The error is taken before CloseHandle, which may overwrite it.
      result = HRESULT_FROM_WIN32(GetLastError());
      break;
    }
    // A successful read of 0 bytes is the end of the file, so an empty file gives S_OK and empty
    // bytes.
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return result;
}

// CREATE_ALWAYS makes a missing file and empties an existing one, so the old content is gone even
// if the write then fails. Sharing allows other readers only: a handle still open for writing
// elsewhere makes the opening fail.
HRESULT write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  const HRESULT result = ok ? S_OK : HRESULT_FROM_WIN32(GetLastError());
  CloseHandle(file);
  return result;
}

// Splits at '\n' and drops one '\r' before it, so both line-ending styles read alike. "a\r\nb"
// gives "a" and "b".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The `<=` guarantees at least one line: empty text gives one empty line, and text ending in
  // '\n' gives an empty last one. parse_pdf depends on this when it takes the first line without
  // asking whether there is one.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Collections

template <class Item>
class VectorView final : public Object<VectorView<Item>, IVectorView<Item>> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Foundation.Collections.IVectorView`1";
  using Element = std::remove_pointer_t<Item>;
  // The view owns its own vector of references, so its items outlive the object that made it.
  // Nothing changes the vector afterwards, which is why reading needs no lock.
  explicit VectorView(std::vector<Ref<Element>> items) : _items(std::move(items)) {}

  HRESULT STDMETHODCALLTYPE GetAt(UINT32 index, Item* item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // The index starts at 0, so one equal to the size is already out of bounds. The caller's
    // pointer stays null then.
    if (index >= _items.size()) return kBounds;
    *item = Ref<Element>(_items[index]).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(UINT32* size) override {
    if (!size) return E_POINTER;
    *size = static_cast<UINT32>(_items.size());
    return S_OK;
  }
  // Looks for the same interface pointer, not for equal content. An absent item is no error: the
  // answer is S_OK with found false and index 0. With duplicates the first one wins.
  HRESULT STDMETHODCALLTYPE IndexOf(Item item, UINT32* index, boolean* found) override {
    if (!index || !found) return E_POINTER;
    *index = 0;
    *found = false;
    for (UINT32 i = 0; i < _items.size(); ++i) {
      if (_items[i].get() == item) {
        *index = i;
        *found = true;
        break;
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMany(UINT32 start, UINT32 capacity, Item* items, UINT32* actual) override {
    if (!actual || (capacity && !items)) return E_POINTER;
    *actual = 0;
    // Starting exactly at the end is allowed and returns 0 items, which lets a caller read in
    // blocks until nothing comes. With 5 items, start 3 and capacity 10 give 2; start 5 gives 0;
    // start 6 is out of bounds.
    if (start > _items.size()) return kBounds;
    for (UINT32 i = start; i < _items.size() && *actual < capacity; ++i) {
      // Each item copied out carries a reference of its own that the caller must release.
      items[(*actual)++] = Ref<Element>(_items[i]).detach();
    }
    return S_OK;
  }

 private:
  std::vector<Ref<Element>> _items;
};

// Asynchronous operations: the work runs on a thread of its own, which holds the operation and
// this library until it has called the handler.

template <class Self, class Async, class Handler>
class Asynchronous : public Object<Self, Async, IAsyncInfo> {
 public:
  // Accepts one handler in the operation's life. If the work is still running, the handler is
  // stored for run to call on the worker thread. If it has finished, the handler is called here,
  // on the caller's thread, before this method returns.
  HRESULT STDMETHODCALLTYPE put_Completed(Handler* handler) override {
    if (!handler) return E_INVALIDARG;
    std::unique_lock hold(_lock);
    if (_handler_given) return kIllegalDelegateAssignment;
    // Set under the same lock that run takes to publish the status. So either run finds the stored
    // handler or this method sees the final status, and the handler is called once in both orders.
    _handler_given = true;
    if (_status == AsyncStatus::Started) {
      _handler = Ref<Handler>::share(handler);
      return S_OK;
    }
    const AsyncStatus status = _status;
    // The handler may ask for the status or the results, which take this lock. The mutex is not
    // recursive, so calling it with the lock held would deadlock.
    hold.unlock();
    handler->Invoke(static_cast<Async*>(this), status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Completed(Handler** handler) override {
    if (!handler) return E_POINTER;
    // Gives null once the work is done: run has moved the stored handler out by then, and one
    // given later is called without being stored.
    std::lock_guard hold(_lock);
    *handler = Ref<Handler>(_handler).detach();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE get_Id(UINT32* id) override {
    if (!id) return E_POINTER;
    *id = _id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Status(AsyncStatus* status) override {
    if (!status) return E_POINTER;
    std::lock_guard hold(_lock);
    *status = _status;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ErrorCode(HRESULT* code) override {
    if (!code) return E_POINTER;
    std::lock_guard hold(_lock);
    *code = _error;
    return S_OK;
  }
  // Leaves only a request. The work is not interrupted and runs to its end; run then reports
  // Canceled in place of its outcome. After completion the request has no effect.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    std::lock_guard hold(_lock);
    if (_status == AsyncStatus::Started) _cancel = true;
    return S_OK;
  }
  // Refused while the work runs. Afterwards it frees nothing, so results can still be fetched.
  HRESULT STDMETHODCALLTYPE Close() override {
    std::lock_guard hold(_lock);
    if (_status == AsyncStatus::Started) return kIllegalStateChange;
    return S_OK;
  }

  // Starts the work; the caller hands the operation on only when this succeeded.
  HRESULT start() {
    HMODULE module = nullptr;
    // The address of run identifies this library, and the call adds a reference to the module.
    // That keeps the code loaded while the thread is executing it, even if every caller frees the
    // library meanwhile.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&run), &module)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    // Both the module handle and the extra reference must be in place before the thread exists,
    // since it can run to its end before CreateThread returns here.
    _module = module;
    this->AddRef();
    HANDLE thread = CreateThread(nullptr, 0, &run, this, 0, nullptr);
    if (!thread) {
      // No thread will give back what was taken for it, so the object reference and the module
      // reference are undone here. The error is saved first because these calls may change it.
      const HRESULT error = HRESULT_FROM_WIN32(GetLastError());
      this->Release();
      FreeLibrary(module);
      return error;
    }
    // Closing the handle does not stop the thread. Nobody waits for it; its end is seen through
    // the status or the handler.
    CloseHandle(thread);
    return S_OK;
  }

 protected:
  Asynchronous() : _id(++next_id) {}

  // Status and result under the lock; the result itself is the operation's to keep.
  std::mutex _lock;
  AsyncStatus _status = AsyncStatus::Started;
  HRESULT _error = S_OK;

 private:
  static DWORD WINAPI run(void* parameter) {
    auto* self = static_cast<Self*>(parameter);
    // Copied while the object surely exists: the Release near the end may delete it, and the
    // module is needed after that.
    HMODULE module = self->_module;
    // Done without the lock, so that callers can ask for the status or cancel during a long read
    // or write.
    const HRESULT result = self->work();
    Ref<Handler> handler;
    AsyncStatus status;
    {
      std::lock_guard hold(self->_lock);
      // A cancel request outranks the outcome, even a failure, whose code is then not recorded.
      // Status and error change together under the lock, and the status never changes again after
      // this block.
      if (self->_cancel) {
        self->_status = AsyncStatus::Canceled;
      } else if (FAILED(result)) {
        self->_status = AsyncStatus::Error;
        self->_error = result;
      } else {
        self->_status = AsyncStatus::Completed;
      }
      status = self->_status;
      // Moved out so that it can be called after the lock is released, and so that the operation
      // no longer keeps the handler alive. A handler that holds the operation would otherwise form
      // a cycle in which neither is freed.
      handler = std::move(self->_handler);
    }
    if (handler) handler->Invoke(static_cast<Async*>(self), status);
    // The handler must be dropped by hand. FreeLibraryAndExitThread does not return, so the
    // destructors of this function's locals never run and the reference would leak.
    handler = {};
    self->Release();
    // Releases the module and ends the thread in one system call. A plain FreeLibrary followed by
    // a return could unload the very code that has to execute the return.
    FreeLibraryAndExitThread(module, 0);
  }

  // One counter for each instantiation of the template, so ids start at 1 and are distinct among
  // operations of one kind, not across kinds.
  static inline std::atomic<UINT32> next_id{0};
  const UINT32 _id;
  HMODULE _module = nullptr;
  bool _cancel = false;
  bool _handler_given = false;
  Ref<Handler> _handler;
};

// An operation whose work makes an object of the runtime class `Result` points to.
template <class Result>
class Operation final
    : public Asynchronous<Operation<Result>, IAsyncOperation<Result>, IAsyncOperationCompletedHandler<Result>> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Foundation.IAsyncOperation`1";
  using Made = std::remove_pointer_t<Result>;
  using Work = std::function<HRESULT(Ref<Made>&)>;

  explicit Operation(Work work) : _work(std::move(work)) {}

  // Gives the object only after completion, and may be called repeatedly, each time adding a
  // reference for the caller. A failed operation returns the error of its work; a running or
  // cancelled one gives kIllegalMethodCall.
  HRESULT STDMETHODCALLTYPE GetResults(Result* results) override {
    if (!results) return E_POINTER;
    *results = nullptr;
    std::lock_guard hold(this->_lock);
    if (this->_status == AsyncStatus::Completed) {
      *results = Ref<Made>(_made).detach();
      return S_OK;
    }
    if (this->_status == AsyncStatus::Error) return this->_error;
    return kIllegalMethodCall;
  }

  HRESULT work() {
    Ref<Made> made;
    // Called once, on the worker thread. The product stays in a local until it is moved under the
    // lock, so GetResults cannot meet a half-written reference.
    const HRESULT result = _work(made);
    _work = nullptr;  // what it holds goes now, not with the operation
    std::lock_guard hold(this->_lock);
    // Stored before run sets the status to Completed, so whoever sees Completed also finds the
    // object. After a cancel it is stored too, but GetResults does not hand it out.
    _made = std::move(made);
    return result;
  }

 private:
  Work _work;
  Ref<Made> _made;
};

class Action final : public Asynchronous<Action, IAsyncAction, IAsyncActionCompletedHandler> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Foundation.IAsyncAction";
  using Work = std::function<HRESULT()>;

  explicit Action(Work work) : _work(std::move(work)) {}

  HRESULT STDMETHODCALLTYPE GetResults() override {
    AsyncStatus status = AsyncStatus::Started;
    // Goes through the locking getters and so must not hold the lock itself. The two separate
    // calls agree with each other because a status that has left Started is final.
    get_Status(&status);
    if (status == AsyncStatus::Completed) return S_OK;
    if (status == AsyncStatus::Error) {
      HRESULT code = S_OK;
      get_ErrorCode(&code);
      return code;
    }
    return kIllegalMethodCall;
  }

  HRESULT work() {
    const HRESULT result = _work();
    _work = nullptr;
    return result;
  }

 private:
  Work _work;
};

// The tail of nearly every asynchronous method here. On success the caller owns the creation
// reference while the thread holds another, so the caller may drop the operation early. The work
// may already be done when this returns, which put_Completed allows for. If the thread cannot
// start, the local Ref destroys the operation and *out stays null.
template <class Result>
HRESULT start_operation(typename Operation<Result>::Work work, IAsyncOperation<Result>** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto operation = make<Operation<Result>>(std::move(work));
  const HRESULT started = operation->start();
  if (FAILED(started)) return started;
  *out = operation.detach();
  return S_OK;
}

HRESULT start_action(Action::Work work, IAsyncAction** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto action = make<Action>(std::move(work));
  const HRESULT started = action->start();
  if (FAILED(started)) return started;
  *out = action.detach();
  return S_OK;
}

// Windows.Globalization

class Language final : public Object<Language, ILanguage> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Globalization.Language";
  explicit Language(std::wstring tag) : _tag(std::move(tag)) {}
  const std::wstring& tag() const { return _tag; }

  HRESULT STDMETHODCALLTYPE get_LanguageTag(HSTRING* value) override { return hstring(_tag, value); }
  HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) override { return hstring(_tag, value); }
  HRESULT STDMETHODCALLTYPE get_NativeName(HSTRING* value) override { return hstring(_tag, value); }
  HRESULT STDMETHODCALLTYPE get_Script(HSTRING* value) override { return hstring(L"", value); }

 private:
  std::wstring _tag;
};

class LanguageFactory final : public Object<LanguageFactory, IActivationFactory, ILanguageFactory> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Globalization.Language";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  // Any non-empty tag is accepted without a look at its form. Whether it can be recognised is
  // decided later, when OcrEngineStatics compares it with its list.
  HRESULT STDMETHODCALLTYPE CreateLanguage(HSTRING tag, ILanguage** language) override {
    if (!language) return E_POINTER;
    *language = nullptr;
    const std::wstring text = wide_of(tag);
    if (text.empty()) return E_INVALIDARG;
    *language = make<Language>(text).detach();
    return S_OK;
  }
};

// Windows.Storage

class Stream final : public Object<Stream, IRandomAccessStream, IClosable> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Storage.Streams.FileRandomAccessStream";
  Stream(std::wstring path, FileAccessMode mode) : _path(std::move(path)), _mode(mode) {}
  const std::wstring& path() const { return _path; }
  FileAccessMode mode() const { return _mode; }
  bool closed() const { return _closed; }

  HRESULT STDMETHODCALLTYPE Close() override {
    _closed = true;
    return S_OK;
  }

 private:
  const std::wstring _path;
  const FileAccessMode _mode;
  // Atomic because Close may come on another thread than the method that asks. The decoder and the
  // renderer look at it once, when called; closing later does not stop work already started.
  std::atomic<bool> _closed{false};
};

class StorageFile final : public Object<StorageFile, IStorageFile> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Storage.StorageFile";
  explicit StorageFile(std::wstring path) : _path(std::move(path)) {}
  const std::wstring& path() const { return _path; }

  HRESULT STDMETHODCALLTYPE get_FileType(HSTRING* value) override {
    // Finds whichever comes last, a dot or a separator. "C:\a\b.png" gives ".png" with its dot,
    // while in "C:\a.b\c" a backslash comes last, so the dot in the folder's name is not mistaken
    // for an extension.
    const size_t dot = _path.find_last_of(L".\\/");
    return hstring(dot != std::wstring::npos && _path[dot] == L'.' ? _path.substr(dot) : L"", value);
  }
  HRESULT STDMETHODCALLTYPE get_ContentType(HSTRING* value) override {
    return hstring(L"application/octet-stream", value);
  }
  HRESULT STDMETHODCALLTYPE OpenAsync(FileAccessMode mode, IAsyncOperation<IRandomAccessStream*>** operation) override {
    // A wrong mode fails at the call itself, whereas a file that cannot be opened fails inside the
    // operation and shows up through its status and GetResults.
    if (mode != FileAccessMode::Read && mode != FileAccessMode::ReadWrite) return E_INVALIDARG;
    // The work captures a copy and not `this`, so the caller may release the file object while the
    // thread is still running.
    const std::wstring path = _path;
    return start_operation<IRandomAccessStream*>(
        [path, mode](Ref<IRandomAccessStream>& made) {
          const DWORD access = mode == FileAccessMode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
          // Opened only to learn whether the file exists and allows the access asked for.
          // OPEN_EXISTING means that a stream for writing also needs a file that is already there.
          HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
          if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
          // Must be closed before the stream is used for writing: write_file shares its file with
          // readers only, so a handle kept here with write access would make it fail.
          CloseHandle(file);
          made = make<Stream>(path, mode);
          return S_OK;
        },
        operation);
  }
  HRESULT STDMETHODCALLTYPE OpenTransactedWriteAsync(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyAndReplaceAsync(IStorageFile*, IAsyncAction**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MoveAndReplaceAsync(IStorageFile*, IAsyncAction**) override { return E_NOTIMPL; }

 private:
  const std::wstring _path;
};

// Windows takes a full path with backslashes only; a forward slash is refused as a relative path is.
bool absolute_path(const std::wstring& path) {
  if (path.find(L'/') != std::wstring::npos) return false;
  // A drive letter needs the backslash after its colon: "C:\a" passes, "C:a" is relative to that
  // drive's current folder and is refused. The other accepted form starts with two backslashes.
  if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return true;
  return path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
}

class StorageFileStatics final : public Object<StorageFileStatics, IActivationFactory, IStorageFileStatics> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Storage.StorageFile";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFileFromPathAsync(HSTRING path, IAsyncOperation<IStorageFile*>** operation) override {
    const std::wstring text = wide_of(path);
    if (!absolute_path(text)) {
      // start_operation, which otherwise clears the pointer, is not reached on this path.
      if (operation) *operation = nullptr;
      return E_INVALIDARG;
    }
    return start_operation<IStorageFile*>(
        [text](Ref<IStorageFile>& made) {
          const DWORD attributes = GetFileAttributesW(text.c_str());
          // Whatever the reason the attributes cannot be read, the operation reports a missing
          // file. A folder exists but is refused as an invalid argument.
          if (attributes == INVALID_FILE_ATTRIBUTES) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
          if (attributes & FILE_ATTRIBUTE_DIRECTORY) return E_INVALIDARG;
          made = make<StorageFile>(text);
          return S_OK;
        },
        operation);
  }
};

// Windows.Graphics.Imaging

class SoftwareBitmap final : public Object<SoftwareBitmap, ISoftwareBitmap, IClosable> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Graphics.Imaging.SoftwareBitmap";
  SoftwareBitmap(std::string text, BitmapPixelFormat format) : _text(std::move(text)), _format(format) {}
  const std::string& text() const { return _text; }
  BitmapPixelFormat format() const { return _format; }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  const std::string _text;
  const BitmapPixelFormat _format;
};

// Lowest byte first, so the loop runs from the highest address down: 02 01 00 00 gives 258. The
// cast stops bytes from 0x80 up from being sign-extended. The caller must ensure that four bytes
// exist at `at`.
uint32_t little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return value;
}

// The blue bytes of a BMP's pixels, top row first, up to the first 0xFF.
HRESULT text_of_bmp(const std::string& bytes, std::string& text) {
  // 54 is the 14-byte file header plus the 40-byte info header, and covers all the fixed fields
  // read below.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return kNoImagingComponent;
  const uint32_t pixels = little32(bytes, 10);
  const uint32_t header = little32(bytes, 14);
  const auto width = static_cast<int32_t>(little32(bytes, 18));
  const auto height = static_cast<int32_t>(little32(bytes, 22));
  const uint32_t bits = static_cast<unsigned char>(bytes[28]) | (static_cast<unsigned char>(bytes[29]) << 8);
  const uint32_t compression = little32(bytes, 30);
  if (header < 40 || width <= 0 || height == 0 || (bits != 24 && bits != 32)) return kNoImagingComponent;
  size_t blue = 0;  // the blue byte's place in a pixel
  if (compression == 3 && bits == 32) {
    // With bit fields, three 4-byte masks follow the headers in the order red, green, blue, so the
    // blue one sits at 62 and the file needs at least 66 bytes.
    if (bytes.size() < 14 + 40 + 12) return kNoImagingComponent;
    const uint32_t mask = little32(bytes, 14 + 40 + 8);
    // Only masks that cover one whole byte pass, which also guarantees that the loop below ends.
    // 0xFF gives place 0, the one page_bmp writes, and 0xFF0000 gives place 2.
    if (mask != 0xFF && mask != 0xFF00 && mask != 0xFF0000 && mask != 0xFF000000) return kNoImagingComponent;
    while (!(mask >> (8 * blue) & 0xFF)) ++blue;
  } else if (compression != 0) {
    return kNoImagingComponent;
  }
  // A negative height marks a picture stored top row first. It is widened before the sign change
  // because the most negative 32-bit value has no positive counterpart in 32 bits.
  const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
  // Rows are padded to a multiple of 4 bytes. Three pixels of 24 bits are 72 bits, and (72 + 31) /
  // 32 * 4 gives 12 bytes for 9 bytes of pixels.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  // The first test keeps the subtraction from wrapping below zero, and dividing rather than
  // multiplying stride by rows avoids an overflow with huge claimed sizes. The stride is at least
  // 4, as the width is positive. After this line the loops stay inside the bytes.
  if (pixels > bytes.size() || (bytes.size() - pixels) / stride < rows) return kNoImagingComponent;
  text.clear();
  for (size_t y = 0; y < rows; ++y) {
    // A positive height means the bottom row is stored first. With 2 rows, y = 0 reads stored row
    // 1, so the text still starts at the top left.
    const size_t row = pixels + stride * (height > 0 ? rows - 1 - y : y);
    for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
      const char byte = bytes[row + x * bits / 8 + blue];
      // 0xFF does not occur in UTF-8, so it can mark the end without clashing with text. A picture
      // without one is also accepted, and then all its blue bytes are the text.
      if (static_cast<unsigned char>(byte) == 0xFF) return S_OK;
      text.push_back(byte);
    }
  }
  return S_OK;
}

// Decoder and frame are one object, so the frame interface is reached by QueryInterface. The file
// has been read by the time it exists; the bitmap operations only wrap the text and touch no disk.
class BitmapDecoder final : public Object<BitmapDecoder, IBitmapDecoder, IBitmapFrameWithSoftwareBitmap> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Graphics.Imaging.BitmapDecoder";
  explicit BitmapDecoder(std::string text) : _text(std::move(text)) {}

  HRESULT STDMETHODCALLTYPE GetSoftwareBitmapAsync(IAsyncOperation<ISoftwareBitmap*>** operation) override {
    return GetSoftwareBitmapConvertedAsync(BitmapPixelFormat::Bgra8, BitmapAlphaMode::Premultiplied, operation);
  }
  // The alpha mode is ignored, and the format is recorded without converting anything.
  HRESULT STDMETHODCALLTYPE GetSoftwareBitmapConvertedAsync(BitmapPixelFormat format, BitmapAlphaMode,
                                                            IAsyncOperation<ISoftwareBitmap*>** operation) override {
    const std::string text = _text;
    return start_operation<ISoftwareBitmap*>(
        [text, format](Ref<ISoftwareBitmap>& made) {
          made = make<SoftwareBitmap>(text, format);
          return S_OK;
        },
        operation);
  }

 private:
  const std::string _text;
};

class BitmapDecoderStatics final : public Object<BitmapDecoderStatics, IActivationFactory, IBitmapDecoderStatics> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Graphics.Imaging.BitmapDecoder";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_BmpDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_JpegDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_PngDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_TiffDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_GifDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_JpegXRDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IcoDecoderId(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDecoderInformationEnumerator(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateAsync(IRandomAccessStream* stream,
                                        IAsyncOperation<IBitmapDecoder*>** operation) override {
    // Only streams made by StorageFile::OpenAsync are accepted, because the path is needed and the
    // stream interface does not provide it. A null stream is refused the same way.
    auto own = implementation_of<Stream>(stream);
    if (!own) return E_INVALIDARG;
    if (own->closed()) return kClosed;
    const std::wstring path = own->path();
    return start_operation<IBitmapDecoder*>(
        [path](Ref<IBitmapDecoder>& made) {
          std::string bytes;
          // Read and decoding errors come out of the operation, not out of this call: a missing
          // file gives its system error, a file that is not a readable BMP gives
          // kNoImagingComponent.
          const HRESULT read = read_file(path, bytes);
          if (FAILED(read)) return read;
          std::string text;
          const HRESULT decoded = text_of_bmp(bytes, text);
          if (FAILED(decoded)) return decoded;
          made = make<BitmapDecoder>(std::move(text));
          return S_OK;
        },
        operation);
  }
};

class SoftwareBitmapStatics final : public Object<SoftwareBitmapStatics, IActivationFactory, ISoftwareBitmapStatics> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Graphics.Imaging.SoftwareBitmap";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Copy(ISoftwareBitmap* source, ISoftwareBitmap** copy) override {
    // The source is looked up here because its format is needed, and again in Convert, which also
    // checks the output pointer.
    auto own = implementation_of<SoftwareBitmap>(source);
    if (!own) return E_INVALIDARG;
    return Convert(source, own->format(), copy);
  }
  HRESULT STDMETHODCALLTYPE Convert(ISoftwareBitmap* source, BitmapPixelFormat format,
                                    ISoftwareBitmap** converted) override {
    if (!converted) return E_POINTER;
    *converted = nullptr;
    auto own = implementation_of<SoftwareBitmap>(source);
    if (!own) return E_INVALIDARG;
    *converted = make<SoftwareBitmap>(own->text(), format).detach();
    return S_OK;
  }
};

// Windows.Media.Ocr

class OcrWord final : public Object<OcrWord, IOcrWord> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Media.Ocr.OcrWord";
  OcrWord(std::wstring text, Rect box) : _text(std::move(text)), _box(box) {}
  HRESULT STDMETHODCALLTYPE get_BoundingRect(Rect* value) override {
    if (!value) return E_POINTER;
    *value = _box;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) override { return hstring(_text, value); }

 private:
  const std::wstring _text;
  const Rect _box;
};

// Words and text are fixed at construction. Each call for the words builds a new view, but the
// word objects in it are the same ones, shared by reference.
class OcrLine final : public Object<OcrLine, IOcrLine> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Media.Ocr.OcrLine";
  OcrLine(std::vector<Ref<IOcrWord>> words, std::wstring text) : _words(std::move(words)), _text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Words(IVectorView<IOcrWord*>** value) override {
    if (!value) return E_POINTER;
    *value = make<VectorView<IOcrWord*>>(_words).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) override { return hstring(_text, value); }

 private:
  const std::vector<Ref<IOcrWord>> _words;
  const std::wstring _text;
};

class OcrResult final : public Object<OcrResult, IOcrResult> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Media.Ocr.OcrResult";
  OcrResult(std::vector<Ref<IOcrLine>> lines, std::wstring text) : _lines(std::move(lines)), _text(std::move(text)) {}
  HRESULT STDMETHODCALLTYPE get_Lines(IVectorView<IOcrLine*>** value) override {
    if (!value) return E_POINTER;
    *value = make<VectorView<IOcrLine*>>(_lines).detach();
    return S_OK;
  }
  // No angle found: an empty reference.
  HRESULT STDMETHODCALLTYPE get_TextAngle(IInspectable** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Text(HSTRING* value) override { return hstring(_text, value); }

 private:
  const std::vector<Ref<IOcrLine>> _lines;
  const std::wstring _text;
};

// "X,Y,H:word word ..." to a line; false when the line is not of that form.
bool parse_line(const std::string& line, Ref<IOcrLine>& parsed) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return false;
  // The first colon ends the position, so later colons belong to the words: "10,20,30:at 9:30" has
  // the words "at" and "9:30".
  const std::string place = line.substr(0, colon);
  float x = 0, y = 0, h = 0;
  int used = 0;
  // %n stores how many characters were used and does not count towards the 3. Comparing it with
  // the length refuses trailing characters, so "10,20,30x:" is not a line although its three
  // numbers can be read.
  if (std::sscanf(place.c_str(), "%f,%f,%f%n", &x, &y, &h, &used) != 3 || static_cast<size_t>(used) != place.size()) {
    return false;
  }
  std::vector<Ref<IOcrWord>> words;
  std::wstring text;
  size_t at = colon + 1;
  while (at < line.size()) {
    // Runs of spaces count as one separator and trailing spaces add nothing. A line with nothing
    // after its colon is still valid and has no words.
    const size_t start = line.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t end = line.find(' ', start);
    if (end == std::string::npos) end = line.size();
    const std::wstring word = wide_of(line.substr(start, end - start));
    // The number of words so far is this word's index. "10,20,30:foo bar" puts foo at x 10 and bar
    // at x 110, both at y 20, 90 wide and 30 high.
    const Rect box{x + 100.0f * static_cast<float>(words.size()), y, 90.0f, h};
    words.push_back(make<OcrWord>(word, box));
    if (!text.empty()) text += L' ';
    text += word;
    at = end;
  }
  parsed = make<OcrLine>(std::move(words), std::move(text));
  return true;
}

// Turns a picture's text into lines. Empty lines are skipped and an empty picture gives a result
// without lines, but one malformed line fails the whole recognition and leaves `made` empty. The
// overall text joins the lines with spaces, not line breaks.
HRESULT recognize(const std::string& picture, Ref<IOcrResult>& made) {
  std::vector<Ref<IOcrLine>> lines;
  std::wstring text;
  for (const std::string& line : split_lines(picture)) {
    if (line.empty()) continue;
    Ref<IOcrLine> parsed;
    if (!parse_line(line, parsed)) return E_INVALIDARG;
    HSTRING line_text = nullptr;
    // The getter hands over a new string, which is deleted two lines below once it has been
    // copied.
    parsed->get_Text(&line_text);
    if (!text.empty()) text += L' ';
    text += wide_of(line_text);
    WindowsDeleteString(line_text);
    lines.push_back(std::move(parsed));
  }
  made = make<OcrResult>(std::move(lines), std::move(text));
  return S_OK;
}

class OcrEngine final : public Object<OcrEngine, IOcrEngine> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Media.Ocr.OcrEngine";
  explicit OcrEngine(std::wstring tag) : _tag(std::move(tag)) {}

  HRESULT STDMETHODCALLTYPE RecognizeAsync(ISoftwareBitmap* bitmap, IAsyncOperation<IOcrResult*>** operation) override {
    // The captured Ref keeps the bitmap alive even if the caller releases it at once.
    // Operation::work clears the closure after use, so the bitmap is let go before the operation
    // is.
    auto own = implementation_of<SoftwareBitmap>(bitmap);
    if (!own) return E_INVALIDARG;
    return start_operation<IOcrResult*>(
        [own](Ref<IOcrResult>& made) {
          const std::string& text = own->text();
          // The first try of a picture fails; the gray copy a reader tries next is read.
          if (text.rfind("FAIL-ONCE", 0) == 0) {
            // No attempts are counted; the format alone decides. Any format but Gray8 fails
            // however often it is tried, and a Gray8 bitmap succeeds at its first try. The marker
            // is cut off before parsing, so "FAIL-ONCE10,20,30:a" reads as "10,20,30:a".
            if (own->format() != BitmapPixelFormat::Gray8) return E_FAIL;
            return recognize(text.substr(std::strlen("FAIL-ONCE")), made);
          }
          // Must come after the longer marker, which begins with the same four letters and would
          // otherwise always fail here.
          if (text.rfind("FAIL", 0) == 0) return E_FAIL;
          return recognize(text, made);
        },
        operation);
  }
  HRESULT STDMETHODCALLTYPE get_RecognizerLanguage(ILanguage** value) override {
    if (!value) return E_POINTER;
    *value = make<Language>(_tag).detach();
    return S_OK;
  }

 private:
  const std::wstring _tag;
};

// KASANEMI_DOUBLE_OCR_LANGUAGES: comma separated tags; unset: Japanese and US English.
HRESULT recognizer_languages(std::vector<std::wstring>& tags) {
  tags.clear();
  // Read at every call and not cached, so a change to the variable takes effect with the next
  // question. Set but empty means no languages at all, unlike unset.
  const std::optional<std::wstring> value = environment(L"KASANEMI_DOUBLE_OCR_LANGUAGES");
  if (!value) {
    tags = {L"ja", L"en-US"};
    return S_OK;
  }
  if (*value == L"FAIL") return E_FAIL;
  size_t at = 0;
  while (at <= value->size()) {
    size_t end = value->find(L',', at);
    if (end == std::wstring::npos) end = value->size();
    std::wstring tag = value->substr(at, end - at);
    // For a piece made only of spaces the search finds nothing and the erase removes everything,
    // so the piece is skipped. " ja ,,en-US" gives "ja" and "en-US".
    tag.erase(0, tag.find_first_not_of(L' '));
    tag.erase(tag.find_last_not_of(L' ') + 1);
    if (!tag.empty()) tags.push_back(tag);
    at = end + 1;
  }
  return S_OK;
}

class OcrEngineStatics final : public Object<OcrEngineStatics, IActivationFactory, IOcrEngineStatics> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Media.Ocr.OcrEngine";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE get_MaxImageDimension(UINT32* value) override {
    if (!value) return E_POINTER;
    const std::optional<std::wstring> text = environment(L"KASANEMI_DOUBLE_OCR_MAX");
    if (!text) {
      *value = 10000;
      return S_OK;
    }
    wchar_t* end = nullptr;
    // Base 10, and the whole value must be a number: "2600" is accepted, "26x" stops at the x and
    // fails. The empty value needs its own test because there the end pointer also rests on the
    // terminator.
    const unsigned long number = std::wcstoul(text->c_str(), &end, 10);
    if (text->empty() || *end != L'\0') return E_FAIL;
    *value = static_cast<UINT32>(number);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AvailableRecognizerLanguages(IVectorView<ILanguage*>** value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    std::vector<std::wstring> tags;
    const HRESULT listed = recognizer_languages(tags);
    if (FAILED(listed)) return listed;
    std::vector<Ref<ILanguage>> languages;
    // The order of the list is kept, and TryCreateFromUserProfileLanguages takes the first entry
    // as the user's language.
    for (const std::wstring& tag : tags) languages.push_back(make<Language>(tag));
    *value = make<VectorView<ILanguage*>>(std::move(languages)).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsLanguageSupported(ILanguage* language, boolean* supported) override {
    if (!supported) return E_POINTER;
    *supported = false;
    std::wstring tag;
    const HRESULT found = listed_tag(language, tag);
    if (FAILED(found)) return found;
    *supported = !tag.empty();
    return S_OK;
  }
  // An unlisted language is no error: the call succeeds and leaves the engine null, so callers
  // must look at the pointer as well as the result.
  HRESULT STDMETHODCALLTYPE TryCreateFromLanguage(ILanguage* language, IOcrEngine** engine) override {
    if (!engine) return E_POINTER;
    *engine = nullptr;
    std::wstring tag;
    const HRESULT found = listed_tag(language, tag);
    if (FAILED(found)) return found;
    // The engine gets the spelling from the list, not the one asked for. A request for "JA" with
    // "ja" listed gives an engine whose language reads "ja".
    if (!tag.empty()) *engine = make<OcrEngine>(tag).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryCreateFromUserProfileLanguages(IOcrEngine** engine) override {
    if (!engine) return E_POINTER;
    *engine = nullptr;
    std::vector<std::wstring> tags;
    const HRESULT listed = recognizer_languages(tags);
    if (FAILED(listed)) return listed;
    // With an empty list this too succeeds with a null engine.
    if (!tags.empty()) *engine = make<OcrEngine>(tags.front()).detach();
    return S_OK;
  }

 private:
  // The language's tag when it is listed, else empty.
  static HRESULT listed_tag(ILanguage* language, std::wstring& tag) {
    tag.clear();
    if (!language) return E_INVALIDARG;
    HSTRING raw = nullptr;
    // Uses only the public interface, so a language object from elsewhere works here, unlike the
    // streams and bitmaps that must be this library's own.
    const HRESULT got = language->get_LanguageTag(&raw);
    if (FAILED(got)) return got;
    const std::wstring asked = wide_of(raw);
    WindowsDeleteString(raw);
    std::vector<std::wstring> tags;
    const HRESULT listed = recognizer_languages(tags);
    if (FAILED(listed)) return listed;
    for (const std::wstring& listed_one : tags) {
      if (same_tag(listed_one, asked)) tag = listed_one;
    }
    return S_OK;
  }
};

// Windows.Data.Pdf

class PdfPageRenderOptions final : public Object<PdfPageRenderOptions, IPdfPageRenderOptions> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Data.Pdf.PdfPageRenderOptions";
  HRESULT STDMETHODCALLTYPE get_SourceRect(Rect* value) override { return get(_source, value); }
  HRESULT STDMETHODCALLTYPE put_SourceRect(Rect value) override { return put(_source, value); }
  HRESULT STDMETHODCALLTYPE get_DestinationWidth(UINT32* value) override { return get(_width, value); }
  HRESULT STDMETHODCALLTYPE put_DestinationWidth(UINT32 value) override { return put(_width, value); }
  HRESULT STDMETHODCALLTYPE get_DestinationHeight(UINT32* value) override { return get(_height, value); }
  HRESULT STDMETHODCALLTYPE put_DestinationHeight(UINT32 value) override { return put(_height, value); }
  HRESULT STDMETHODCALLTYPE get_BackgroundColor(UINT32* value) override { return get(_background, value); }
  HRESULT STDMETHODCALLTYPE put_BackgroundColor(UINT32 value) override { return put(_background, value); }
  HRESULT STDMETHODCALLTYPE get_IsIgnoringHighContrast(boolean* value) override { return get(_ignoring_contrast, value); }
  HRESULT STDMETHODCALLTYPE put_IsIgnoringHighContrast(boolean value) override { return put(_ignoring_contrast, value); }
  HRESULT STDMETHODCALLTYPE get_BitmapEncoderId(GUID* value) override { return get(_encoder, value); }
  HRESULT STDMETHODCALLTYPE put_BitmapEncoderId(GUID value) override { return put(_encoder, value); }

 private:
  template <class T>
  HRESULT get(const T& field, T* value) {
    if (!value) return E_POINTER;
    std::lock_guard hold(_lock);
    *value = field;
    return S_OK;
  }
  template <class T>
  HRESULT put(T& field, const T& value) {
    std::lock_guard hold(_lock);
    field = value;
    return S_OK;
  }

  // Guards each single get or put. A reader that fetches width and then height takes the lock
  // twice and may see a change made in between.
  std::mutex _lock;
  Rect _source{0, 0, 0, 0};
  // 0 in the width or height means not set, and the page's own size is used for that side.
  UINT32 _width = 0;
  UINT32 _height = 0;
  UINT32 _background = 0xFFFFFFFF;
  boolean _ignoring_contrast = true;
  GUID _encoder{};
};

class PdfPageRenderOptionsFactory final : public Object<PdfPageRenderOptionsFactory, IActivationFactory> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Data.Pdf.PdfPageRenderOptions";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
    if (!instance) return E_POINTER;
    *instance = make<PdfPageRenderOptions>().detach();
    return S_OK;
  }
};

struct PageContent {
  float width = 0;  // points
  float height = 0;
  std::string text;
};

// The counterpart of little32: 258 is written as 02 01 00 00. The four bytes must already exist in
// the string.
void put32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The page as Windows' BMP encoder writes it: 32 bits a pixel with bit fields, bottom-up; the
// text's bytes in the blue of the first pixels from the top left, then one white pixel.
std::string page_bmp(const std::string& text, UINT32 width, UINT32 height) {
  // File header, info header and three colour masks, 66 bytes in all. The pixel offset written at
  // 10 must match, since text_of_bmp starts reading there.
  constexpr size_t kPixels = 14 + 40 + 12;
  const size_t size = kPixels + static_cast<size_t>(width) * height * 4;
  std::string bytes(size, '\0');
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(bytes, 2, static_cast<uint32_t>(size));
  put32(bytes, 10, kPixels);
  put32(bytes, 14, 40);
  put32(bytes, 18, width);
  put32(bytes, 22, height);
  bytes[26] = 1;   // planes
  bytes[28] = 32;  // bits a pixel
  put32(bytes, 30, 3);  // BI_BITFIELDS
  put32(bytes, 34, static_cast<uint32_t>(width) * height * 4);
  put32(bytes, 38, 3780);  // 96 dpi in pixels a metre
  put32(bytes, 42, 3780);
  // The masks for red, green and blue. The last one places blue in a pixel's first byte, where the
  // loop below puts the text.
  put32(bytes, 54, 0x00FF0000);
  put32(bytes, 58, 0x0000FF00);
  put32(bytes, 62, 0x000000FF);
  // Everything starts white, so the first pixel after the text already has the 0xFF in blue that
  // ends it.
  std::fill(bytes.begin() + kPixels, bytes.end(), '\xFF');
  // Text longer than the number of pixels is cut. If it fills the picture exactly or is cut, no
  // white pixel remains and the reader stops at the end of the picture.
  const size_t count = std::min(text.size(), static_cast<size_t>(width) * height);
  for (size_t i = 0; i < count; ++i) {
    const size_t x = i % width;
    const size_t y = i / width;
    // Rows are stored from the bottom, and 32-bit pixels need no padding. At width 4 and height 3,
    // byte 5 belongs to x 1, y 1, which is stored pixel (3 - 1 - 1) * 4 + 1 = 5, at offset 66 + 20
    // = 86.
    const size_t at = kPixels + ((height - 1 - y) * width + x) * 4;
    bytes[at] = text[i];
    bytes[at + 1] = 0;
    bytes[at + 2] = 0;
  }
  return bytes;
}

// A point is 1/72 inch and the pixels here are 1/96 inch, rounded to the nearest: 595 points give
// 793 and 842 give 1123.
UINT32 dip(float points) { return static_cast<UINT32>(std::lround(points * 96.0f / 72.0f)); }

class PdfPage final : public Object<PdfPage, IPdfPage, IClosable> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Data.Pdf.PdfPage";
  PdfPage(UINT32 index, PageContent content) : _index(index), _content(std::move(content)) {}

  HRESULT STDMETHODCALLTYPE RenderToStreamAsync(IRandomAccessStream* stream, IAsyncAction** action) override {
    return RenderWithOptionsToStreamAsync(stream, nullptr, action);
  }
  HRESULT STDMETHODCALLTYPE RenderWithOptionsToStreamAsync(IRandomAccessStream* stream, IPdfPageRenderOptions* options,
                                                           IAsyncAction** action) override {
    auto own = implementation_of<Stream>(stream);
    if (!own) return E_INVALIDARG;
    if (own->closed()) return kClosed;
    UINT32 width = 0, height = 0;
    if (options) {
      // The sizes are read before the work starts, so changing the options afterwards does not
      // affect this rendering.
      HRESULT read = options->get_DestinationWidth(&width);
      if (SUCCEEDED(read)) read = options->get_DestinationHeight(&height);
      if (FAILED(read)) return read;
    }
    // Each side falls back separately and proportions are not kept. For a page of 595 by 842
    // points with only a width of 1000 set, the picture is 1000 by 1123.
    if (width == 0) width = dip(_content.width);
    if (height == 0) height = dip(_content.height);
    const std::string text = _content.text;
    return start_action(
        [own, text, width, height] {
          // Tested inside the work, so a read-only stream fails through the action's status, while
          // a closed one fails at the call itself.
          if (own->mode() != FileAccessMode::ReadWrite) return E_ACCESSDENIED;
          // Replaces the whole file behind the stream. Opening that file again and decoding it
          // gives back the page's text for recognition.
          return write_file(own->path(), page_bmp(text, width, height));
        },
        action);
  }
  HRESULT STDMETHODCALLTYPE PreparePageAsync(IAsyncAction** action) override {
    return start_action([] { return S_OK; }, action);
  }
  HRESULT STDMETHODCALLTYPE get_Index(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = _index;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Size(Size* value) override {
    if (!value) return E_POINTER;
    *value = {_content.width * 96.0f / 72.0f, _content.height * 96.0f / 72.0f};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override { return S_OK; }

 private:
  const UINT32 _index;
  const PageContent _content;
};

class PdfDocument final : public Object<PdfDocument, IPdfDocument> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Data.Pdf.PdfDocument";
  explicit PdfDocument(std::vector<PageContent> pages) : _pages(std::move(pages)) {}

  HRESULT STDMETHODCALLTYPE GetPage(UINT32 index, IPdfPage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    if (index >= _pages.size()) return E_INVALIDARG;
    *page = make<PdfPage>(index, _pages[index]).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PageCount(UINT32* value) override {
    if (!value) return E_POINTER;
    *value = static_cast<UINT32>(_pages.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsPasswordProtected(boolean* value) override {
    if (!value) return E_POINTER;
    *value = false;
    return S_OK;
  }

 private:
  const std::vector<PageContent> _pages;
};

HRESULT parse_pdf(const std::string& bytes, std::vector<PageContent>& pages) {
  const std::vector<std::string> lines = split_lines(bytes);
  // split_lines gives at least one line, so front() exists even for an empty file. The header must
  // match exactly; even a trailing space makes the file unknown.
  if (lines.front() == "%FAKEPDF password") return HRESULT_FROM_WIN32(ERROR_WRONG_PASSWORD);
  if (lines.front() != "%FAKEPDF") return E_FAIL;
  pages.clear();
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Any line starting with "page " opens a new page, so such a line cannot be part of a page's
    // text.
    if (line.rfind("page ", 0) == 0) {
      PageContent page;
      if (std::sscanf(line.c_str(), "page %f %f", &page.width, &page.height) != 2 || page.width <= 0 ||
          page.height <= 0) {
        return E_FAIL;
      }
      pages.push_back(page);
    } else if (!line.empty()) {
      // Text before the first page has nowhere to go and fails the load. A file with only the
      // header is valid and has no pages.
      if (pages.empty()) return E_FAIL;
      // The break goes between lines only, so the text has no trailing one. Empty lines are
      // dropped. What is collected is the format that recognize reads after the page has been
      // rendered and decoded.
      if (!pages.back().text.empty()) pages.back().text += '\n';
      pages.back().text += line;
    }
  }
  return S_OK;
}

class PdfDocumentStatics final : public Object<PdfDocumentStatics, IActivationFactory, IPdfDocumentStatics> {
 public:
  static constexpr const wchar_t* kClassName = L"Windows.Data.Pdf.PdfDocument";
  HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadFromFileAsync(IStorageFile* file, IAsyncOperation<IPdfDocument*>** operation) override {
    // Only files from StorageFileStatics are accepted. The content is read and parsed in full
    // inside the operation, so later changes to the file do not reach a loaded document.
    auto own = implementation_of<StorageFile>(file);
    if (!own) return E_INVALIDARG;
    const std::wstring path = own->path();
    return start_operation<IPdfDocument*>(
        [path](Ref<IPdfDocument>& made) {
          std::string bytes;
          const HRESULT read = read_file(path, bytes);
          if (FAILED(read)) return read;
          std::vector<PageContent> pages;
          const HRESULT parsed = parse_pdf(bytes, pages);
          if (FAILED(parsed)) return parsed;
          made = make<PdfDocument>(std::move(pages));
          return S_OK;
        },
        operation);
  }
};

// Makes a new factory for each request and leaves its reference to the caller. The factories keep
// no state, so it does not matter which one a caller uses.
template <class Factory>
HRESULT hand_out(IActivationFactory** factory) {
  *factory = make<Factory>().detach();
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_name,
                                                                        IActivationFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  // Names are compared exactly, including case. An unknown name gives CLASS_E_CLASSNOTAVAILABLE
  // and leaves the factory null.
  const std::wstring name = wide_of(class_name);
  if (name == L"Windows.Globalization.Language") return hand_out<LanguageFactory>(factory);
  if (name == L"Windows.Media.Ocr.OcrEngine") return hand_out<OcrEngineStatics>(factory);
  if (name == L"Windows.Storage.StorageFile") return hand_out<StorageFileStatics>(factory);
  if (name == L"Windows.Graphics.Imaging.BitmapDecoder") return hand_out<BitmapDecoderStatics>(factory);
  if (name == L"Windows.Graphics.Imaging.SoftwareBitmap") return hand_out<SoftwareBitmapStatics>(factory);
  if (name == L"Windows.Data.Pdf.PdfDocument") return hand_out<PdfDocumentStatics>(factory);
  if (name == L"Windows.Data.Pdf.PdfPageRenderOptions") return hand_out<PdfPageRenderOptionsFactory>(factory);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Counts objects only. A worker thread that has just released its operation may still be in this
// code, and the module reference taken in start covers that moment.
extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() { return live_objects == 0 ? S_OK : S_FALSE; }
