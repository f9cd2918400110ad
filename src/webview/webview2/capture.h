#pragma once
// Screen capture through GDI: the virtual screen (all monitors), a window's frame, and what
// the screen shows in an area. UI thread.
#include <windows.h>

#include <objidl.h>

#include <optional>

#include "webview/shell.h"

namespace kasanemi::webview::webview2 {

std::optional<ScreenArea> virtual_screen();
// `window`'s frame, else the foreground window's; no value when neither is there.
std::optional<ScreenArea> frame_of(HWND window);
std::optional<Pixels> screen_pixels_in(const ScreenArea& area);

// A picture file (PNG, as the browser's preview writes it) read from the stream's start
// through WIC; no value when it cannot be read. Inside a COM apartment.
std::optional<Pixels> pixels_of_image(IStream* image);

}  // namespace kasanemi::webview::webview2
