/*
 * Measures the primary screen in pixels: desktop_metrics adds the work area and the system DPI and
 * returns nullopt if that area cannot be read, while shell_screen does so when a side is not
 * positive.
 */
#include <windows.h>

#include "platform/screen.h"

namespace kasanemi::platform {

std::optional<DesktopMetrics> desktop_metrics() {
  RECT work{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return std::nullopt;
  DesktopMetrics metrics;
  metrics.left = work.left;
  metrics.top = work.top;
  metrics.right = work.right;
  metrics.bottom = work.bottom;
  metrics.full_width = GetSystemMetrics(SM_CXSCREEN);
  metrics.full_height = GetSystemMetrics(SM_CYSCREEN);
  const UINT dpi = GetDpiForSystem();
  // 96 DPI is the Windows scale of 100%.
  metrics.dpi = dpi ? static_cast<int>(dpi) : 96;
  return metrics;
}

std::optional<ScreenSize> shell_screen() {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  if (width <= 0 || height <= 0) return std::nullopt;
  return ScreenSize{width, height};
}

}  // namespace kasanemi::platform
