/*
 * Shows a message with an OK button and waits until it is dismissed; false means that Windows
 * could not show the box.
 */
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

bool message_box(MessageKind kind, const std::string& title, const std::string& text) {
  const UINT icon = kind == MessageKind::error ? MB_ICONERROR : MB_ICONINFORMATION;
  return MessageBoxW(nullptr, wide_from_utf8(text).c_str(), wide_from_utf8(title).c_str(),
                     MB_OK | icon | MB_SETFOREGROUND) != 0;
}

}  // namespace kasanemi::platform
