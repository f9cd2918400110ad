#pragma once
// What every engine does around its own screen grab: a picture of the asked-for area, black
// where the screen does not reach, and the part of the area the screen shows, which the
// engine fills from its pixels.
#include <cstddef>
#include <optional>

#include "webview/shell.h"

namespace kasanemi::webview {

struct ScreenCopy {
  ScreenArea area;   // what was asked for
  ScreenArea shown;  // the part on the screen, in screen coordinates; empty when there is none
  Pixels picture;    // of `area`, every pixel black (blue, green, red, an unused byte)

  bool nothing_shown() const { return shown.width <= 0 || shown.height <= 0; }
  // The picture's four bytes for the screen's pixel at (x, y), which lies in `shown`.
  char* at(int x, int y) {
    return picture.bgra.data() +
           (static_cast<std::size_t>(y - area.top) * static_cast<std::size_t>(area.width) +
            static_cast<std::size_t>(x - area.left)) * 4;
  }
};

// No value for an empty area or without a screen.
std::optional<ScreenCopy> screen_copy_of(const ScreenArea& area, const std::optional<ScreenArea>& screen);

}  // namespace kasanemi::webview
