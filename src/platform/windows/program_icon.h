#pragma once
// The program's own icon (resource 1 of the executable), for its window classes.
#include <windows.h>

namespace kasanemi::platform {

// The icon drawn for `size` × `size` pixels, shared (never destroyed); null when the
// executable carries none.
HICON program_icon(int size);

// Fills a window class's large and small icons, each at the system's size for it.
void set_class_icons(WNDCLASSEXW& type);

}  // namespace kasanemi::platform
