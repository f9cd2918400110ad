// What the system reports about the screen, and the window place the launcher makes of it,
// on the test bed's display. The Windows test script runs these once at 96 dpi and once at
// 144 dpi (150 %) and says which in KASANEMI_TEST_DPI; the display's own size comes from the
// X server, outside the system under test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "../unit/test_desktop_driver.h"
#include "html_app/launcher_values.h"
#include "html_app/placement.h"
#include "platform/screen.h"

namespace kasanemi {
namespace {

struct Display {
  int width = 0;
  int height = 0;
  int dpi = 0;  // 0: not told
};

std::optional<Display> test_display() {
  const auto driver = testing::DesktopDriver::find();
  if (!driver) return std::nullopt;
  if (!driver->run("xdotool getdisplaygeometry > " + driver->unix_path("geometry.txt"))) return std::nullopt;
  Display display;
  std::istringstream(driver->read("geometry.txt")) >> display.width >> display.height;
  if (display.width <= 0 || display.height <= 0) return std::nullopt;
  if (const char* dpi = std::getenv("KASANEMI_TEST_DPI")) display.dpi = std::atoi(dpi);
  return display;
}

// A program aware of each monitor's DPI sees the screen in device pixels at every scale; one
// that is not would see 1280x720 at 150 % and be handed a blurred, stretched window.
TEST(Screen, MetricsAreTheDisplaysDevicePixelsAndItsDpi) {
  const auto display = test_display();
  if (!display) GTEST_SKIP() << "the display's own size cannot be read here (no xdotool)";
  const auto metrics = platform::desktop_metrics();
  ASSERT_TRUE(metrics.has_value());
  EXPECT_EQ(metrics->full_width, display->width);
  EXPECT_EQ(metrics->full_height, display->height);
  // The test bed has no taskbar: the work area is the whole screen.
  EXPECT_EQ(metrics->left, 0);
  EXPECT_EQ(metrics->top, 0);
  EXPECT_EQ(metrics->right, display->width);
  EXPECT_EQ(metrics->bottom, display->height);
  if (display->dpi != 0) {
    EXPECT_EQ(metrics->dpi, display->dpi);
  }

  const auto screen = platform::shell_screen();
  ASSERT_TRUE(screen.has_value());
  EXPECT_EQ(screen->width, display->width);
  EXPECT_EQ(screen->height, display->height);
}

// One centimetre in from the work area's corner is 38 pixels at 96 dpi and 57 at 144.
TEST(Screen, WindowPlaceAtTheDisplaysDpi) {
  const auto display = test_display();
  if (!display) GTEST_SKIP() << "the display's own size cannot be read here (no xdotool)";
  if (display->width != 1920 || display->height != 1080 || (display->dpi != 96 && display->dpi != 144))
    GTEST_SKIP() << "expectations are for 1920x1080 at 96 or 144 dpi, not " << display->width << "x"
                 << display->height << " at " << display->dpi;
  const WindowPlace place = window_place(LauncherValues{});
  const int margin = display->dpi == 96 ? 38 : 57;
  EXPECT_EQ(place.width, 1280);
  EXPECT_EQ(place.height, 820);
  EXPECT_EQ(place.position, std::make_optional(std::pair{margin, margin}));
}

}  // namespace
}  // namespace kasanemi
