#include "platform/windows/program_icon.h"

namespace kasanemi::platform {

HICON program_icon(int size) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_DEFAULTCOLOR | LR_SHARED));
}

// The title bar and the taskbar ask for the small size; Alt+Tab and the taskbar at large
// scale for the large one: each gets the picture drawn for it, not a shrunken one.
void set_class_icons(WNDCLASSEXW& type) {
  type.hIcon = program_icon(GetSystemMetrics(SM_CXICON));
  type.hIconSm = program_icon(GetSystemMetrics(SM_CXSMICON));
}

}  // namespace kasanemi::platform
