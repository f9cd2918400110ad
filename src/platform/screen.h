#pragma once
// The primary screen. Each function initialises the toolkit when needed and gives no value
// when there is no display. UI thread only.
#include <optional>

namespace kasanemi::platform {

// In device pixels, as the system reports them to the process.
struct DesktopMetrics {
  int left = 0, top = 0, right = 0, bottom = 0;  // work area: the screen without panels
  int full_width = 0, full_height = 0;
  int dpi = 96;
};
std::optional<DesktopMetrics> desktop_metrics();

// The primary screen's size in the units the web-view window is sized in.
struct ScreenSize {
  int width = 0;
  int height = 0;
};
std::optional<ScreenSize> shell_screen();

}  // namespace kasanemi::platform
