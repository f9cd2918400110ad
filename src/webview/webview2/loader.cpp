#include "webview/webview2/loader.h"

#include <windows.h>

#include "core/paths.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "webview/shell.h"

namespace kasanemi::webview::webview2 {

namespace {

std::string g_bundle_folder;  // written once during start-up, before the first probe

using VersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, LPWSTR* version);

// The copy beside the executable, else the one among the built-in files (a package's
// _internal folder, a single-file package's unpacked folder); never one found through the
// search path.
HMODULE load_loader(DWORD& error) {
  std::string folders[] = {parent_folder(platform::executable_path()), g_bundle_folder};
  error = ERROR_MOD_NOT_FOUND;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    const std::wstring dll = platform::wide_from_utf8(path_join(folder, "WebView2Loader.dll"));
    if (GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    if (HMODULE loader = LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return loader;
    error = GetLastError();
  }
  return nullptr;
}

LoaderState probe() {
  LoaderState state;
  DWORD error = 0;
  HMODULE loader = load_loader(error);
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
  LPWSTR version = nullptr;
  const HRESULT result = version_of(nullptr, &version);
  if (FAILED(result) || !version) {
    state.failure = "WebView2 ランタイムが見つかりません: " +
                    platform::system_message(static_cast<unsigned long>(result));
    if (version) CoTaskMemFree(version);
    return state;
  }
  state.runtime_found = true;
  state.runtime_version = platform::utf8_from_wide(version);
  CoTaskMemFree(version);
  return state;
}

}  // namespace

const LoaderState& loader_state() {
  static const LoaderState state = probe();
  return state;
}

}  // namespace kasanemi::webview::webview2

namespace kasanemi::webview {

void set_bundle_folder(const std::string& folder) { webview2::g_bundle_folder = folder; }

}  // namespace kasanemi::webview
