#pragma once
// A download as the host sees it (icorewebview2downloadoperation,
// icorewebview2downloadstartingeventargs). Chromium saves it under its id in the profile;
// the double moves it to ResultFilePath once both the file and the host's decision are there.
#include "objects.h"

namespace kasanemi::webview2_double {

class DownloadOperation final : public ComUnknown<ICoreWebView2DownloadOperation, IID_ICoreWebView2DownloadOperation> {
 public:
  DownloadOperation(std::shared_ptr<DevTools> tools, std::string guid, std::wstring uri, std::wstring path);

  KASANEMI_DOUBLE_EVENT(BytesReceivedChanged, ICoreWebView2BytesReceivedChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(EstimatedEndTimeChanged, ICoreWebView2EstimatedEndTimeChangedEventHandler)
  KASANEMI_DOUBLE_EVENT(StateChanged, ICoreWebView2StateChangedEventHandler)
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give_text(_uri, uri); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override { return give_number(_total, value); }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override { return give_number(_received, value); }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override { return give_text(L"", value); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return give_text(_path, path); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    return give_value<COREWEBVIEW2_DOWNLOAD_STATE>(_state, state);
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* reason) override {
    return give_value<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(_reason, reason);
  }
  HRESULT STDMETHODCALLTYPE Cancel() override;
  HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override { return give_flag(false, value); }

  // The host's decision, and Chromium's progress (Browser.downloadProgress).
  void decided(bool cancel, const std::wstring& path);
  void progress(const Json& params);

 private:
  ~DownloadOperation() override = default;
  static HRESULT give_number(INT64 number, INT64* out) {
    if (!out) return E_POINTER;
    *out = number;
    return S_OK;
  }
  void finish_if_ready();
  void end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

  std::shared_ptr<DevTools> _tools;
  std::string _guid;
  std::wstring _uri;
  std::wstring _path;
  INT64 _total = -1;
  INT64 _received = 0;
  COREWEBVIEW2_DOWNLOAD_STATE _state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON _reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  bool _decided = false;
  bool _cancelled = false;
  std::string _saved;  // Chromium's file, a host path, once complete
  bool _failed = false;
  Events _events;
};

// Cancel before the handlers have decided hides no dialog and saves nothing; Handled hides
// the browser's download dialog; ResultFilePath is where the file goes (an existing file
// there is replaced); a deferral holds the download until it is complete.
class DownloadStartingArgs final
    : public ComUnknown<ICoreWebView2DownloadStartingEventArgs, IID_ICoreWebView2DownloadStartingEventArgs> {
 public:
  DownloadStartingArgs(Ref<DownloadOperation> operation, std::wstring path, Decision decision)
      : _operation(std::move(operation)), _path(std::move(path)), _decision(decision) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    if (!operation) return E_POINTER;
    *operation = _operation.give();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override { return give_flag(_cancel, cancel); }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    _cancel = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override { return give_text(_path, path); }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    if (!path) return E_INVALIDARG;
    _path = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override { return give_flag(_handled, handled); }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    _handled = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    if (!deferral) return E_POINTER;
    *deferral = _decision.defer().give();
    return S_OK;
  }
  bool cancelled() const { return _cancel; }
  bool handled() const { return _handled; }
  const std::wstring& path() const { return _path; }

 private:
  Ref<DownloadOperation> _operation;
  std::wstring _path;
  Decision _decision;
  bool _cancel = false;
  bool _handled = false;
};

// The default place of a download: the user's Downloads folder, under a name not yet taken.
std::wstring default_download_path(const std::wstring& suggested_name);

}  // namespace kasanemi::webview2_double
