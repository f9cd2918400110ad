// The WebKitGTK library's version, as the library that runs says it.
#include <webkit2/webkit2.h>

#include "webview/shell.h"

namespace kasanemi::webview {

std::string runtime_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

}  // namespace kasanemi::webview
