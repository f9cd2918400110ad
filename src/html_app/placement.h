#pragma once
// The window's first size and place: 1280 x 820 where there is room, never below the
// minimum size, one centimetre in from the top-left corner of the work area.
#include <optional>
#include <utility>

#include "html_app/launcher_values.h"
#include "platform/screen.h"

namespace kasanemi {

struct WindowPlace {
  int width = 1280;
  int height = 820;
  std::optional<std::pair<int, int>> position;  // none: the shell centres the window
};

// The decision from facts already read (testable without a screen).
WindowPlace place_window(const LauncherValues& values, std::optional<platform::ScreenSize> screen,
                         std::optional<platform::DesktopMetrics> metrics);

// Reads the screen and decides. UI thread.
WindowPlace window_place(const LauncherValues& values);

inline std::optional<platform::DesktopMetrics> desktop_metrics_now() { return platform::desktop_metrics(); }

}  // namespace kasanemi
