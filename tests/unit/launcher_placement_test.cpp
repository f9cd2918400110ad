/*
 * Checks the window size and position that place_window derives from the screen size and the
 * desktop's work area. Each row supplies both inputs, either of which may be absent, and the
 * result is compared field by field.
 */
#include <gtest/gtest.h>

#include "html_app/placement.h"

namespace kasanemi {
namespace {

using platform::DesktopMetrics;
using platform::ScreenSize;

struct PlacementCase {
  const char* what;
  std::optional<ScreenSize> screen;
  std::optional<DesktopMetrics> metrics;
  int width, height;
  std::optional<std::pair<int, int>> position;
};

// The first four numbers are the edges of the work area, followed by the full desktop size and the
// dpi.
DesktopMetrics metrics(int left, int top, int right, int bottom, int full_w, int full_h, int dpi) {
  return {left, top, right, bottom, full_w, full_h, dpi};
}

// The margin is dpi / 2.54, rounded: 38 at 96 dpi, 57 at 144. It is at least 8 and at most an
// eighth of the shorter side, 1040 / 8 = 130. On the laptop the height is 728 - 2 * 38 = 652.
// Where the desktop reports 1920 for a 1280 screen, lengths are divided by 1.5 first, so 57
// becomes 38 again. Without metrics the size is 90% by 85% of the screen, rounded down and capped
// at 1280 by 820, with no position.
TEST(LauncherPlacement, FitsTheWorkAreaOneCentimetreIn) {
  const PlacementCase cases[] = {
      {"full HD, taskbar below", ScreenSize{1920, 1080}, metrics(0, 0, 1920, 1040, 1920, 1080, 96), 1280, 820,
       std::pair{38, 38}},
      {"laptop 1366x768", ScreenSize{1366, 768}, metrics(0, 0, 1366, 728, 1366, 768, 96), 1280, 652,
       std::pair{38, 38}},
      {"144 dpi", ScreenSize{1920, 1080}, metrics(0, 0, 1920, 1032, 1920, 1080, 144), 1280, 820, std::pair{57, 57}},
      {"scaled shell units", ScreenSize{1280, 720}, metrics(0, 0, 1920, 1032, 1920, 1080, 144), 1204, 612,
       std::pair{38, 38}},
      {"800x600: minimums win", ScreenSize{800, 600}, metrics(0, 0, 800, 560, 800, 600, 96), 760, 484,
       std::pair{38, 38}},
      {"taskbar on the left", ScreenSize{1920, 1080}, metrics(60, 0, 1920, 1080, 1920, 1080, 96), 1280, 820,
       std::pair{98, 38}},
      {"panel at the top", ScreenSize{1920, 1080}, metrics(0, 30, 1920, 1080, 1920, 1080, 96), 1280, 820,
       std::pair{38, 68}},
      {"narrower than the minimum: left edge", ScreenSize{700, 600}, metrics(0, 0, 700, 600, 700, 600, 96), 760,
       524, std::pair{0, 38}},
      {"margin cut to an eighth", ScreenSize{1920, 1040}, metrics(0, 0, 1920, 1040, 1920, 1040, 960), 1280, 780,
       std::pair{130, 130}},
      {"margin raised to 8", ScreenSize{1920, 1080}, metrics(0, 0, 1920, 1080, 1920, 1080, 10), 1280, 820,
       std::pair{8, 8}},
      {"no metrics 1024x768", ScreenSize{1024, 768}, std::nullopt, 921, 652, std::nullopt},
      {"no metrics 1600x900", ScreenSize{1600, 900}, std::nullopt, 1280, 765, std::nullopt},
      {"no screen", std::nullopt, metrics(0, 0, 1920, 1040, 1920, 1080, 96), 1280, 820, std::nullopt},
      {"empty screen", ScreenSize{0, 1080}, std::nullopt, 1280, 820, std::nullopt},
  };
  // Default values for every row; the expected upper limit of 1280 by 820 holds for these.
  const LauncherValues values;
  for (const auto& c : cases) {
    const WindowPlace place = place_window(values, c.screen, c.metrics);
    EXPECT_EQ(place.width, c.width) << c.what;
    EXPECT_EQ(place.height, c.height) << c.what;
    EXPECT_EQ(place.position, c.position) << c.what;
  }
}

}  // namespace
}  // namespace kasanemi
