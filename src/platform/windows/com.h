#pragma once
// COM on the calling thread for the length of a scope, and interface pointers released
// when they go out of scope. Plain COM: the toolchain has no WRL or ATL.
#include <objbase.h>

#include <atomic>

namespace kasanemi::platform {

class ComApartment {
 public:
  ComApartment() : started_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(started_)) CoUninitialize();  // S_FALSE too: every successful call is balanced
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

  // A thread already in the multithreaded apartment can still make the calls.
  bool usable() const { return SUCCEEDED(started_) || started_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT started_;
};

template <class Interface>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() { reset(); }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  Interface* get() const { return pointer_; }
  Interface* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // For calls that hand out a new reference.
  void** out() {
    reset();
    return reinterpret_cast<void**>(&pointer_);
  }
  // The same, typed, for calls that hand out the interface itself.
  Interface** put() {
    reset();
    return &pointer_;
  }
  void reset() {
    if (pointer_) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  Interface* pointer_ = nullptr;
};

// The identifier of IAgileObject: an agile object lists it among its identifiers, and the
// system then calls it from any thread as it is.
inline constexpr IID agile_object_id = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

// IUnknown for an object whose interfaces form one line of descent ending in `Interface`
// (ICoreWebView2_4 down to ICoreWebView2): each identifier given answers with the same
// pointer. Counted references, the object deleted with the last.
template <class Interface, const IID&... interface_ids>
class ComUnknown : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || (IsEqualIID(id, interface_ids) || ...)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++_count; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --_count;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComUnknown() = default;
  virtual ~ComUnknown() = default;

 private:
  std::atomic<ULONG> _count{1};
};

}  // namespace kasanemi::platform
