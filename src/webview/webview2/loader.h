#pragma once
// WebView2Loader.dll, loaded at run time from the executable's folder (its static library
// needs the MSVC runtime and does not link with mingw-w64). UI thread.
#include <windows.h>

#include <string>

struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

namespace kasanemi::webview::webview2 {

using CreateEnvironmentFunction =
    HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* completed);

struct LoaderState {
  bool runtime_found = false;                              // an installed runtime was found
  std::string runtime_version;                             // the installed runtime's version when found
  std::string failure;                                     // why not, for the shell-failure message
  CreateEnvironmentFunction create_environment = nullptr;  // set whenever the loader has it
};

// Loads the loader once (beside the executable, else in `bundle_folder`) and asks it for the
// installed runtime's version. Later calls get the first call's answer.
const LoaderState& loader_state(const std::string& bundle_folder = {});

}  // namespace kasanemi::webview::webview2
