/*
 * Tries to load WebView2Loader.dll, looks up two of its exports and asks one of them for the
 * installed runtime's version. The outcome is one LoaderState, built by the first call and kept
 * for the life of the process. Each early return leaves runtime_found false and puts the reason in
 * failure.
 */
#include "webview/webview2/loader.h"

#include <windows.h>

#include "core/paths.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace kasanemi::webview::webview2 {

namespace {

using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

LoaderState probe(const std::string& bundle_folder) {
  LoaderState state;
  // Only the program's own copies: never one found through the search path.
  HMODULE loader = nullptr;
  // Stands when both folders are empty and no load is tried, so the message still has a system
  // text. Otherwise the last folder's error is the one reported.
  DWORD error = ERROR_MOD_NOT_FOUND;
  for (const std::string& folder : {parent_folder(platform::executable_path()), bundle_folder}) {
    if (folder.empty()) continue;
    const std::wstring dll = platform::wide_from_utf8(path_join(folder, "WebView2Loader.dll"));
    loader = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader) break;
    error = GetLastError();
  }
  if (!loader) {
    state.failure = "WebView2Loader.dll を読み込めません: " + platform::system_message(error);
    return state;
  }
  const auto version_of = reinterpret_cast<VersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
  if (!version_of) {
    state.failure = "WebView2Loader.dll が古すぎます（GetAvailableCoreWebView2BrowserVersionString がありません）";
    return state;
  }
  const auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
  if (!create) {
    state.failure = "WebView2Loader.dll が古すぎます（CreateCoreWebView2EnvironmentWithOptions がありません）";
    return state;
  }
  // Set before the runtime is looked for, so it is filled in even when runtime_found stays false.
  // The DLL is not freed, which keeps this pointer valid.
  state.create_environment = create;
  LPWSTR version = nullptr;
  // A null folder asks for the installed runtime; the version comes back in task memory that must
  // be freed here.
  const HRESULT result = version_of(nullptr, &version);
  if (FAILED(result) || !version) {
    state.failure = "WebView2 ランタイムが見つかりません" +
                    (FAILED(result) ? ": " + platform::system_message(static_cast<unsigned long>(result)) : "");
    if (version) CoTaskMemFree(version);
    return state;
  }
  // No version floor: whether this runtime gives what the shell needs is asked of the browser.
  state.runtime_version = platform::utf8_from_wide(version);
  CoTaskMemFree(version);
  state.runtime_found = true;
  return state;
}

}  // namespace

const LoaderState& loader_state(const std::string& bundle_folder) {
  // Only the first call's folder counts: if that call passes none, only the executable's folder is
  // ever tried.
  static const LoaderState state = probe(bundle_folder);
  return state;
}

}  // namespace kasanemi::webview::webview2
