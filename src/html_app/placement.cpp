/*
 * Fits the wanted window size to the screen and, when the work area is known, picks a top-left
 * corner inside it. place_window computes from its arguments alone, and window_place feeds it the
 * current readings. With no usable screen size the wanted size stays, and with no metrics a share
 * of the screen limits it.
 */
#include "html_app/placement.h"

#include <algorithm>

#include "core/numbers.h"

namespace kasanemi {
namespace {

constexpr int kMinWidth = 760;
constexpr int kMinHeight = 480;
constexpr int kSmallestMargin = 8;

}  // namespace

WindowPlace place_window(const LauncherValues& v, std::optional<platform::ScreenSize> screen,
                         std::optional<platform::DesktopMetrics> metrics) {
  WindowPlace place{v.WANT_W, v.WANT_H, std::nullopt};
  if (!screen || screen->width <= 0 || screen->height <= 0) return place;
  const int sw = screen->width;
  const int sh = screen->height;
  if (!metrics) {
    // Without the work area, a share of the screen, centred by the shell.
    place.width = std::min(v.WANT_W, std::max(kMinWidth, static_cast<int>(sw * 0.9)));
    place.height = std::min(v.WANT_H, std::max(kMinHeight, static_cast<int>(sh * 0.85)));
    return place;
  }
  // The work area as a share of the whole screen, carried over to the shell's units.
  const double kx = static_cast<double>(sw) / metrics->full_width;
  const double ky = static_cast<double>(sh) / metrics->full_height;
  const int area_x = static_cast<int>(metrics->left * kx);
  const int area_y = static_cast<int>(metrics->top * ky);
  const int area_w = static_cast<int>((metrics->right - metrics->left) * kx);
  const int area_h = static_cast<int>((metrics->bottom - metrics->top) * ky);
  // At 96 dpi, a 1 cm margin and kx of 1 this is 96 / 2.54 = 37.8, rounded to 38.
  int margin = static_cast<int>(round_half_even(metrics->dpi / 2.54 * v.WINDOW_MARGIN_CM * kx));
  margin = std::max(kSmallestMargin, std::min({margin, area_w / 8, area_h / 8}));
  place.width = std::max(kMinWidth, std::min(v.WANT_W, area_w - 2 * margin));
  place.height = std::max(kMinHeight, std::min(v.WANT_H, area_h - 2 * margin));
  // The margin gives way before the right edge is crossed: an area 780 wide from 0 with a 760
  // window gives x = 20, not 38. If the window is wider than the area, area_x wins.
  const int x = std::max(area_x, std::min(area_x + margin, area_x + area_w - place.width));
  const int y = std::max(area_y, std::min(area_y + margin, area_y + area_h - place.height));
  place.position = std::pair{x, y};
  return place;
}

WindowPlace window_place(const LauncherValues& v) {
  return place_window(v, platform::shell_screen(), platform::desktop_metrics());
}

}  // namespace kasanemi
