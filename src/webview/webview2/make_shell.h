#pragma once
// The WebView2 shell on a given environment-creating function: the loader's, or in tests
// the loader's without a runtime behind it. UI thread.
#include <memory>

#include "webview/shell.h"
#include "webview/webview2/loader.h"

namespace kasanemi::webview::webview2 {

std::unique_ptr<Shell> make_shell(CreateEnvironmentFunction create);

}  // namespace kasanemi::webview::webview2
