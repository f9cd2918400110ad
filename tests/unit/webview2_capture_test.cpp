// The WebView2 shell's pictures: the browser's PNG preview read back into pixels, and the
// screen read through GDI, with the parts of an area outside the screen left black.
#include <gtest/gtest.h>

#include <string>

#include "test_files.h"
#include "core/paths.h"
#include "platform/windows/com.h"
#include "webview/webview2/capture.h"

namespace kasanemi::webview::webview2 {
namespace {

// Writes the bytes into a memory stream and hands that to pixels_of_image. The TRUE ties the
// memory to the stream, so Release frees both. Nothing rewinds the stream after Write, so the
// reader gets it positioned behind the last byte.
std::optional<Pixels> read_picture(const std::string& bytes) {
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return std::nullopt;
  ULONG written = 0;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  auto pixels = pixels_of_image(stream);
  stream->Release();
  return pixels;
}

std::string fixture(const std::string& name) {
  return testing::read_file(path_from_utf8(KASANEMI_SOURCE_DIR) / "tests" / "fixtures" / "pictures" / name);
}

// Takes numbers so that zero bytes can be listed like any other; a plain string literal would end
// at the first one.
std::string bgra(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

TEST(Webview2Capture, PreviewPicturesBecomeBlueGreenRedAndAnUnusedByte) {
  platform::ComApartment com;
  ASSERT_TRUE(com.usable());
  const struct {
    const char* file;
    int width;
    int height;
    // Four bytes a pixel with no padding between rows: 3 x 2 pixels make 24 bytes, and a red pixel
    // reads 0, 0, 255, 0.
    std::string expected;
  } cases[] = {
      {"three_by_two.png", 3, 2,
       bgra({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 32, 64, 128, 0})},
      // Alpha is dropped, not multiplied in.
      {"two_by_two_alpha.png", 2, 2, bgra({0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 30, 20, 10, 0})},
  };
  for (const auto& c : cases) {
    const auto pixels = read_picture(fixture(c.file));
    ASSERT_TRUE(pixels) << c.file;
    EXPECT_EQ(pixels->width, c.width) << c.file;
    EXPECT_EQ(pixels->height, c.height) << c.file;
    EXPECT_EQ(pixels->bgra, c.expected) << c.file;
  }
  const std::string good = fixture("three_by_two.png");
  // Half a PNG still starts with a valid signature, so it has to be refused for its missing data
  // and not for its format.
  for (const std::string& bad : {std::string(), std::string("not a picture"), good.substr(0, good.size() / 2)})
    EXPECT_FALSE(read_picture(bad)) << bad.size() << " bytes";
  EXPECT_FALSE(pixels_of_image(nullptr));
}

// DefWindowProcW erases the background with the class brush, which is all the painting this window
// needs.
LRESULT CALLBACK plain_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

TEST(Webview2Capture, TheScreenIsReadWhereItIsAndBlackBeyondIt) {
  const auto screen = virtual_screen();
  ASSERT_TRUE(screen);
  // A window of one known colour on top of everything.
  WNDCLASSW type{};
  type.lpfnWndProc = plain_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"KasanemiCaptureTest";
  // Three different channel values, so swapped channels would show: red 200, green 120, blue 40
  // are expected back as 40, 120, 200, 0.
  HBRUSH brush = CreateSolidBrush(RGB(200, 120, 40));
  type.hbrBackground = brush;
  RegisterClassW(&type);
  // A popup has no frame, so the brush colour fills all 40 x 30 pixels. At the screen's left edge,
  // everything further left is off the screen.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, type.lpszClassName, L"", WS_POPUP, screen->left, screen->top, 40, 30,
                                nullptr, nullptr, type.hInstance, nullptr);
  ASSERT_TRUE(window);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  GdiFlush();
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);

  const auto frame = frame_of(window);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->left, screen->left);
  EXPECT_EQ(frame->top, screen->top);
  EXPECT_EQ(frame->width, 40);
  EXPECT_EQ(frame->height, 30);

  // 10 columns left of the screen, then 20 inside the window.
  const auto pixels = screen_pixels_in({screen->left - 10, screen->top + 5, 30, 10});
  // Removed before the checks on the pixels, so that a failed one does not leave a topmost window
  // behind.
  DestroyWindow(window);
  DeleteObject(brush);
  ASSERT_TRUE(pixels);
  ASSERT_EQ(pixels->width, 30);
  ASSERT_EQ(pixels->height, 10);
  ASSERT_EQ(pixels->bgra.size(), 30u * 10u * 4u);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 30; ++x) {
      // Pixel x = 10 in row 1 starts at byte (30 + 10) * 4 = 160.
      const std::string px = pixels->bgra.substr((static_cast<size_t>(y) * 30 + x) * 4, 4);
      EXPECT_EQ(px, x < 10 ? bgra({0, 0, 0, 0}) : bgra({40, 120, 200, 0})) << x << "," << y;
      // One wrong pixel is enough; without this a bad picture would report up to 300 failures.
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Wholly off the screen: black of the asked size.
  const auto off = screen_pixels_in({screen->left - 100, screen->top, 50, 4});
  ASSERT_TRUE(off);
  EXPECT_EQ(off->bgra, std::string(50u * 4u * 4u, '\0'));
  EXPECT_FALSE(screen_pixels_in({0, 0, 0, 5}));
}

}  // namespace
}  // namespace kasanemi::webview::webview2
