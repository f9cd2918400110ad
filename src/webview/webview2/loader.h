#pragma once
// WebView2Loader.dll, loaded at run time from the executable's folder or the bundle folder
// (its static library needs the MSVC runtime and does not link with mingw-w64). UI thread.
#include <string>

namespace kasanemi::webview::webview2 {

struct LoaderState {
  bool runtime_found = false;
  std::string runtime_version;  // the installed runtime's version when found
  std::string failure;          // why not, for the shell-failure message
};

// Loads the loader once and asks it for the installed runtime's version.
const LoaderState& loader_state();

}  // namespace kasanemi::webview::webview2
