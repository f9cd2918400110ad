#pragma once
// Screen capture on GTK: the X11 root window (all monitors), a window's frame, what the screen
// shows in an area, and the web view's own snapshot. Without X (Wayland) the screen gives no
// value. UI thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>

#include "webview/shell.h"

namespace kasanemi::webview::webkitgtk {

std::optional<ScreenArea> root_screen();
// `own`'s frame (may be null), else the active window's; no value when neither is there.
std::optional<ScreenArea> frame_of(GtkWindow* own);
std::optional<Pixels> screen_pixels_in(const ScreenArea& area);

// The visible part of the view's page, handed to `done` on the UI thread once; no value when
// the engine fails.
void snapshot_of(WebKitWebView* view, std::function<void(std::optional<Pixels>)> done);

}  // namespace kasanemi::webview::webkitgtk
