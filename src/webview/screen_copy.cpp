/*
 * Prepares an all-black picture of a requested area and finds, by intersecting two rectangles, the
 * part the screen can fill.
 */
#include "webview/screen_copy.h"

#include <algorithm>
#include <string>

namespace kasanemi::webview {

std::optional<ScreenCopy> screen_copy_of(const ScreenArea& area, const std::optional<ScreenArea>& screen) {
  if (!screen || area.width <= 0 || area.height <= 0) return std::nullopt;
  ScreenCopy copy;
  copy.area = area;
  copy.picture = {area.width, area.height,
                  std::string(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4, '\0')};
  const int left = std::max(area.left, screen->left);
  const int top = std::max(area.top, screen->top);
  const int right = std::min(area.left + area.width, screen->left + screen->width);
  const int bottom = std::min(area.top + area.height, screen->top + screen->height);
  // An area 100 wide at left -10 on a screen spanning 0 to 1920 gives left 0, right 90 and width
  // 90.
  if (right > left && bottom > top) copy.shown = {left, top, right - left, bottom - top};
  return copy;
}

}  // namespace kasanemi::webview
