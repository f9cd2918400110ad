// GDK works in logical (scaled) pixels; device pixels are those times the monitor's scale.
#include <gtk/gtk.h>

#include <cmath>

#include "platform/screen.h"

namespace kasanemi::platform {
namespace {

GdkMonitor* primary_monitor() {
  // Unlike gtk_init, this returns false when no display can be opened instead of ending the
  // program.
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some display systems name no primary monitor, so the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

int screen_dpi() {
  GdkScreen* screen = gdk_screen_get_default();
  const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;  // Xft.dpi, -1 when unset
  return resolution > 0 ? static_cast<int>(std::lround(resolution)) : 96;
}

}  // namespace

std::optional<DesktopMetrics> desktop_metrics() {
  GdkMonitor* monitor = primary_monitor();
  if (!monitor) return std::nullopt;
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  GdkRectangle work{}, full{};
  gdk_monitor_get_workarea(monitor, &work);
  gdk_monitor_get_geometry(monitor, &full);
  if (full.width <= 0 || full.height <= 0) return std::nullopt;
  DesktopMetrics m;
  // Both rectangles are in desktop coordinates, so taking off the monitor's origin makes the work
  // area relative to that monitor. With the monitor at x 1920, the work area at x 1970 and scale
  // 2, left is 100.
  m.left = (work.x - full.x) * scale;
  m.top = (work.y - full.y) * scale;
  m.right = m.left + work.width * scale;
  m.bottom = m.top + work.height * scale;
  m.full_width = full.width * scale;
  m.full_height = full.height * scale;
  // Scaled like the edges above: 96 at scale 2 gives 192.
  m.dpi = screen_dpi() * scale;
  return m;
}

std::optional<ScreenSize> shell_screen() {
  GdkMonitor* monitor = primary_monitor();
  if (!monitor) return std::nullopt;
  GdkRectangle full{};
  gdk_monitor_get_geometry(monitor, &full);
  // Stays in logical pixels, unlike desktop_metrics: a monitor 3840 device pixels wide at scale 2
  // gives 1920.
  return ScreenSize{full.width, full.height};
}

}  // namespace kasanemi::platform
