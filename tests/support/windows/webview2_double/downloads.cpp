/*
 * Carries one download from Chromium's progress events to a file at the place the host chose. Two
 * things can arrive in either order, the host's decision through decided and the finished file
 * through progress; finish_if_ready acts once the decision is there and the file is either saved
 * or failed. The endings meet in end, which leaves the in-progress state for good. Progress after
 * that is ignored, apart from deleting a file that was completed all the same.
 */
#include "downloads.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace kasanemi::webview2_double {

DownloadOperation::DownloadOperation(std::shared_ptr<DevTools> tools, std::string guid, std::wstring uri,
                                     std::wstring path)
    : _tools(std::move(tools)), _guid(std::move(guid)), _uri(std::move(uri)), _path(std::move(path)) {}

// Ends the operation at once, without waiting for Chromium's reply. After any ending a further
// call does nothing and still returns S_OK.
HRESULT DownloadOperation::Cancel() {
  if (_state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
  _tools->call("Browser.cancelDownload", {{"guid", _guid}});
  _cancelled = true;
  end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
  return S_OK;
}

void DownloadOperation::decided(bool cancel, const std::wstring& path) {
  _decided = true;
  _path = path;
  if (cancel) {
    Cancel();
    return;
  }
  // The file may have been complete before the host decided, and then no later progress event
  // would start the move.
  finish_if_ready();
}

void DownloadOperation::progress(const Json& params) {
  if (_state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
    // A cancelled download's file, should Chromium have finished it meanwhile, goes.
    if (params.value("state", "") == "completed" && params.contains("filePath"))
      if (const auto path = windows_path_of(params["filePath"].get<std::string>())) DeleteFileW(path->c_str());
    return;
  }
  const INT64 received = params.value("receivedBytes", 0.0);
  const INT64 total = params.value("totalBytes", 0.0);
  // A total of 0 is not taken over, so _total keeps its start value of -1 while the size is
  // unknown.
  if (total > 0) _total = total;
  if (received != _received) {
    _received = received;
    _events.raise<ICoreWebView2BytesReceivedChangedEventHandler>(
        "BytesReceivedChanged", static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  }
  const std::string state = params.value("state", "");
  if (state == "completed") {
    _saved = params.value("filePath", "");
    finish_if_ready();
  } else if (state == "canceled") {
    _failed = true;
    finish_if_ready();
  }
}

void DownloadOperation::finish_if_ready() {
  if (!_decided || _state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return;
  if (_failed) {
    end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED);
    return;
  }
  if (_saved.empty()) return;
  const auto from = windows_path_of(_saved);
  // The profile and the chosen place may lie on different volumes, where a move needs leave to
  // copy.
  if (!from || !MoveFileExW(from->c_str(), _path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
    note("download-failed " + utf8(_path));
    end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED);
    return;
  }
  note("download-saved " + utf8(_path));
  end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
}

void DownloadOperation::end(COREWEBVIEW2_DOWNLOAD_STATE state, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
  _state = state;
  _reason = reason;
  // A handler may drop the last outside reference; this one keeps the object alive until the
  // handlers are cleared.
  Ref<DownloadOperation> keep(this);
  _events.raise<ICoreWebView2StateChangedEventHandler>(
      "StateChanged", static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
  _events.clear();
}

std::wstring default_download_path(const std::wstring& suggested_name) {
  PWSTR folder = nullptr;
  std::wstring base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder))) base = folder;
  if (folder) CoTaskMemFree(folder);
  if (base.empty()) base = L".";
  CreateDirectoryW(base.c_str(), nullptr);
  const std::wstring name = suggested_name.empty() ? L"download" : suggested_name;
  // "a.tar.gz" splits at its last dot and becomes "a.tar (1).gz" when taken; ".profile" has its
  // dot at 0, counts as all stem and becomes ".profile (1)".
  const size_t dot = name.find_last_of(L'.');
  const std::wstring stem = dot == std::wstring::npos || dot == 0 ? name : name.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos || dot == 0 ? L"" : name.substr(dot);
  std::wstring path = base + L"\\" + name;
  for (int n = 1; GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES && n < 1000; ++n)
    path = base + L"\\" + stem + L" (" + std::to_wstring(n) + L")" + extension;
  return path;
}

}  // namespace kasanemi::webview2_double
