/*
 * Opens a mail draft in Outlook through COM automation, binding to methods and properties by name
 * at run time. show_mail_draft creates the application object and a mail item, fills in the
 * fields, adds the attachments and displays the window. Automation holds one reference per object,
 * and its put_text and get_object both go through call. Errors in the required steps pass through
 * failed, which names the step in `error`. The draft is only shown; nothing here sends it.
 */
#include <windows.h>
#include <oleauto.h>

#include <vector>

#include "platform/mail_client.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

// Bridge calls arrive on worker threads that have no COM apartment of their own; without one
// Outlook could never be reached and every draft would silently become a file.
class ApartmentForThisCall {
 public:
  ApartmentForThisCall() : _result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ApartmentForThisCall() {
    // S_FALSE means the thread was already initialised in the same mode; it counts as a success
    // and needs its own CoUninitialize. After a failure such as RPC_E_CHANGED_MODE, uninitialising
    // would undo someone else's call.
    if (_result == S_OK || _result == S_FALSE) CoUninitialize();
  }
  ApartmentForThisCall(const ApartmentForThisCall&) = delete;
  ApartmentForThisCall& operator=(const ApartmentForThisCall&) = delete;

 private:
  HRESULT _result;
};

// One automation object, released where it was taken.
class Automation {
 public:
  Automation() = default;
  explicit Automation(IDispatch* object) : _object(object) {}
  ~Automation() {
    if (_object) _object->Release();
  }
  Automation(const Automation&) = delete;
  Automation& operator=(const Automation&) = delete;
  Automation(Automation&& other) noexcept : _object(other._object) { other._object = nullptr; }

  explicit operator bool() const { return _object != nullptr; }
  // For an empty object only: what is written through this pointer replaces the old one without
  // releasing it.
  IDispatch** out() { return &_object; }

  // Calls a method or property by name; `args` in their natural order. The result, when
  // asked for, is the caller's to clear.
  HRESULT call(const wchar_t* name, WORD kind, std::vector<VARIANT> args, VARIANT* result) const {
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = _object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());  // IDispatch takes them last first
    // A property put has to pass its new value as a named argument with this id; without it Invoke
    // rejects the call.
    DISPID put_id = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (kind == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put_id;
      params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    UINT bad_argument = 0;
    if (result) VariantInit(result);
    hr = _object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &exception, &bad_argument);
    // The callee may fill these strings when it raises an exception, and they are the caller's to
    // free. Null, as left by the initialiser, is allowed.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
  }

  HRESULT put_text(const wchar_t* name, const std::string& utf8) const {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(wide_from_utf8(utf8).c_str());
    const HRESULT hr = call(name, DISPATCH_PROPERTYPUT, {value}, nullptr);
    // Frees the BSTR whether or not the call succeeded.
    VariantClear(&value);
    return hr;
  }

  // A property or method result that is itself an automation object.
  HRESULT get_object(const wchar_t* name, WORD kind, std::vector<VARIANT> args, Automation& out) const {
    VARIANT result;
    const HRESULT hr = call(name, kind, std::move(args), &result);
    // `result` must not be cleared here: when the name lookup fails, call returns before
    // VariantInit and the VARIANT is still uninitialised.
    if (FAILED(hr)) return hr;
    if (result.vt != VT_DISPATCH || !result.pdispVal) {
      VariantClear(&result);
      return E_NOINTERFACE;
    }
    *out.out() = result.pdispVal;  // the reference moves into `out`
    return S_OK;
  }

 private:
  IDispatch* _object = nullptr;
};

VARIANT number(long value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// True means failure, so that a step can stand directly in an `if` that returns; `error` is
// untouched on success.
bool failed(HRESULT hr, const char* step, std::string& error) {
  if (SUCCEEDED(hr)) return false;
  error = std::string("Outlook: ") + step + ": " + system_message(static_cast<unsigned long>(hr));
  return true;
}

}  // namespace

bool show_mail_draft(const MailDraft& draft, std::string& error) {
  // Declared before the Automation objects and so destroyed after them: their references must be
  // released before COM is shut down on this thread.
  ApartmentForThisCall apartment;
  CLSID outlook_class{};
  if (failed(CLSIDFromProgID(L"Outlook.Application", &outlook_class), "Outlook.Application", error)) return false;
  Automation outlook;
  if (failed(CoCreateInstance(outlook_class, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(outlook.out())),
             "起動", error))
    return false;
  Automation mail;
  if (failed(outlook.get_object(L"CreateItem", DISPATCH_METHOD, {number(0)}, mail), "CreateItem", error)) return false;
  if (failed(mail.put_text(L"To", draft.to), "To", error)) return false;
  if (!draft.cc.empty() && failed(mail.put_text(L"CC", draft.cc), "CC", error)) return false;
  if (failed(mail.put_text(L"Subject", draft.subject), "Subject", error)) return false;
  if (failed(mail.put_text(L"Body", draft.body), "Body", error)) return false;
  Automation attachments;
  // Attachments are best effort: if the collection cannot be had, the draft is shown without them
  // and no error is set.
  if (!draft.attachment_paths.empty() &&
      SUCCEEDED(mail.get_object(L"Attachments", DISPATCH_PROPERTYGET, {}, attachments))) {
    for (const auto& path : draft.attachment_paths) {
      VARIANT file;
      VariantInit(&file);
      file.vt = VT_BSTR;
      file.bstrVal = SysAllocString(wide_from_utf8(path).c_str());
      VARIANT added;
      // Add returns the new attachment as an object, and clearing the VARIANT releases that
      // reference.
      if (SUCCEEDED(attachments.call(L"Add", DISPATCH_METHOD, {file}, &added))) VariantClear(&added);
      VariantClear(&file);  // an attachment Outlook refuses is left out
    }
  }
  VARIANT modal;
  VariantInit(&modal);
  modal.vt = VT_BOOL;
  // Not modal: Display returns while the draft window stays open for the user.
  modal.boolVal = VARIANT_FALSE;
  return !failed(mail.call(L"Display", DISPATCH_METHOD, {modal}, nullptr), "Display", error);
}

}  // namespace kasanemi::platform
