// The part of an asked-for area that the screen shows, and where its pixels land in the
// picture of the whole area; the rest stays black.
#include <gtest/gtest.h>

#include "webview/screen_copy.h"

namespace kasanemi::webview {
namespace {

TEST(ScreenCopy, ThePartOnTheScreenIsShownAndTheRestIsBlack) {
  const ScreenArea screen{0, 0, 1920, 1080};
  const struct {
    const char* what;
    ScreenArea area;
    ScreenArea shown;
  } cases[] = {
      {"inside", {10, 20, 300, 200}, {10, 20, 300, 200}},
      {"over the top left corner", {-50, -10, 100, 40}, {0, 0, 50, 30}},
      {"over the bottom right corner", {1900, 1070, 40, 20}, {1900, 1070, 20, 10}},
      {"off the screen", {2000, 0, 10, 10}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    auto copy = screen_copy_of(c.area, screen);
    ASSERT_TRUE(copy) << c.what;
    EXPECT_EQ(copy->picture.width, c.area.width) << c.what;
    EXPECT_EQ(copy->picture.height, c.area.height) << c.what;
    EXPECT_EQ(copy->picture.bgra, std::string(static_cast<size_t>(c.area.width) * c.area.height * 4, '\0')) << c.what;
    EXPECT_EQ(copy->nothing_shown(), c.shown.width == 0) << c.what;
    EXPECT_EQ(copy->shown.left, c.shown.left) << c.what;
    EXPECT_EQ(copy->shown.top, c.shown.top) << c.what;
    EXPECT_EQ(copy->shown.width, c.shown.width) << c.what;
    EXPECT_EQ(copy->shown.height, c.shown.height) << c.what;
  }
}

TEST(ScreenCopy, AScreenPixelLandsAtItsPlaceInThePicture) {
  auto copy = screen_copy_of({-50, -10, 100, 40}, ScreenArea{0, 0, 1920, 1080});
  ASSERT_TRUE(copy);
  // The screen's (0, 0) is the picture's (50, 10); its last pixel is the picture's last.
  EXPECT_EQ(copy->at(0, 0) - copy->picture.bgra.data(), (10 * 100 + 50) * 4);
  EXPECT_EQ(copy->at(49, 29) - copy->picture.bgra.data(), static_cast<long>(copy->picture.bgra.size()) - 4);
}

TEST(ScreenCopy, NoPictureForAnEmptyAreaOrWithoutAScreen) {
  EXPECT_FALSE(screen_copy_of({0, 0, 0, 10}, ScreenArea{0, 0, 1920, 1080}));
  EXPECT_FALSE(screen_copy_of({0, 0, 10, -1}, ScreenArea{0, 0, 1920, 1080}));
  EXPECT_FALSE(screen_copy_of({0, 0, 10, 10}, std::nullopt));
}

}  // namespace
}  // namespace kasanemi::webview
