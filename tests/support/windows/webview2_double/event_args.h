/*
 * Carries what one browser event has to say to the host's handlers and brings their answer back.
 * The view or the browser makes one object for a raise, fills it through the constructor and
 * passes it to Events::raise, whose handlers read it through the COM getters. Cancel, Handled and
 * NewWindow are the writable parts: the raising code reads them afterwards through plain C++
 * accessors outside the COM interface. A navigation start is answered when the raise returns,
 * while a new window request can be held open by a deferral, so its object has to outlive the
 * raise.
 */
#pragma once
// The event arguments the double raises, each as the reference page of its interface
// describes it (learn.microsoft.com, microsoft-edge/webview2/reference/win32/<interface>).
#include "objects.h"

namespace kasanemi::webview2_double {

// icorewebview2navigationstartingeventargs: the URI as the engine has it, whether a user
// gesture or a host API started it, Cancel to stop the navigation before it begins.
class NavigationStartingArgs final
    : public ComUnknown<ICoreWebView2NavigationStartingEventArgs, IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The id is the one the later NavigationCompletedArgs carries, which lets a host pair the two
  // events. A redirect raises a further start with the same id and redirected set.
  NavigationStartingArgs(std::wstring uri, bool user, bool redirected, UINT64 id)
      : _uri(std::move(uri)), _user(user), _redirected(redirected), _id(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_flag(_user, value); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return give_flag(_redirected, value); }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_flag(_cancel, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    // Any nonzero BOOL counts as true, so 2 cancels just as TRUE does. With several handlers the
    // last write is what cancelled() gives.
    _cancel = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value<UINT64>(_id, id); }
  bool cancelled() const { return _cancel; }

 private:
  std::wstring _uri;
  bool _user, _redirected;
  UINT64 _id;
  bool _cancel = false;
};

// icorewebview2navigationcompletedeventargs: IsSuccess is FALSE for failed, stopped and
// cancelled navigations, with the error status.
class NavigationCompletedArgs final
    : public ComUnknown<ICoreWebView2NavigationCompletedEventArgs, IID_ICoreWebView2NavigationCompletedEventArgs> {
 public:
  // Success and status are separate: a page answered with HTTP 404 arrives as success false with
  // status UNKNOWN.
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
      : _success(success), _status(status), _id(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return give_flag(_success, value); }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    return give_value<COREWEBVIEW2_WEB_ERROR_STATUS>(_status, status);
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give_value<UINT64>(_id, id); }

 private:
  bool _success;
  COREWEBVIEW2_WEB_ERROR_STATUS _status;
  UINT64 _id;
};

// icorewebview2webmessagereceivedeventargs: Source is the sending document's URI; the
// message as JSON, and as a string only when it was one (E_INVALIDARG otherwise).
class WebMessageArgs final
    : public ComUnknown<ICoreWebView2WebMessageReceivedEventArgs, IID_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  WebMessageArgs(std::wstring source, std::string json) : _source(std::move(source)), _json(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override { return give_text(_source, value); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override { return give_text(wide(_json), value); }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    // Parsing with exceptions off turns bad JSON into a discarded value, which is no string either
    // and so gets the same E_INVALIDARG. With "hi" held, quotes included, the result is hi; with
    // {"a":1} or 7 the call fails and the caller's pointer stays null.
    const Json parsed = Json::parse(_json, nullptr, false);
    if (!parsed.is_string()) return E_INVALIDARG;
    return give_text(wide(parsed.get<std::string>()), value);
  }

 private:
  std::wstring _source;
  std::string _json;
};

// icorewebview2newwindowrequestedeventargs: Handled without a NewWindow means no window.
class NewWindowArgs final
    : public ComUnknown<ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, bool user, Decision decision)
      : _uri(std::move(uri)), _user(user), _decision(decision) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(_uri, uri); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
    // Takes its own reference and drops the one held before; null clears the window, which makes
    // has_window() false again.
    _window = Ref<ICoreWebView2>(window);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) override {
    // give() adds a reference that the caller has to release. With no window set the answer is a
    // null pointer and S_OK.
    if (!window) return E_POINTER;
    *window = _window.give();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    _handled = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give_flag(_handled, handled); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return give_flag(_user, value); }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // The deferral counts in the state that this copy of the decision shares with the raising
    // code, so the decision waits for it. The temporary Ref drops its reference at the end of the
    // statement, which leaves the caller with the one from give().
    if (!deferral) return E_POINTER;
    *deferral = _decision.defer().give();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
  bool handled() const { return _handled; }
  bool has_window() const { return static_cast<bool>(_window); }

 private:
  std::wstring _uri;
  bool _user;
  Decision _decision;
  Ref<ICoreWebView2> _window;
  bool _handled = false;
};

// icorewebview2processfailedeventargs
class ProcessFailedArgs final
    : public ComUnknown<ICoreWebView2ProcessFailedEventArgs, IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : _kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    return give_value<COREWEBVIEW2_PROCESS_FAILED_KIND>(_kind, kind);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND _kind;
};

// icorewebview2browserprocessexitedeventargs
class BrowserExitedArgs final
    : public ComUnknown<ICoreWebView2BrowserProcessExitedEventArgs, IID_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit BrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : _kind(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    return give_value<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND>(_kind, kind);
  }
  // The browser is a host process, which has no Windows process id.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override { return give_value<UINT32>(0, id); }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND _kind;
};

}  // namespace kasanemi::webview2_double
