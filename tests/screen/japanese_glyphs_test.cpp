// Japanese in the system's own dialogs is drawn as Japanese, not as boxes: two message boxes
// whose texts differ in one character are read back from the screen, and their text areas
// must differ. A missing font draws every character as the same box, so the two would match.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

namespace kasanemi {
namespace {

struct Picture {
  std::string pixels;  // the text area as 32-bit pixels, top row first
  int inked = 0;       // pixels that are not the background's colour
};

// Shows a box, reads its text area as a program reading the screen would, then answers it.
Picture box_text_picture(const std::wstring& text, const std::wstring& title) {
  Picture picture;
  std::thread box([&] { MessageBoxW(nullptr, text.c_str(), title.c_str(), MB_OK); });
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    window = FindWindowW(L"#32770", title.c_str());
    if (!window) Sleep(50);
  }
  if (window) {
    Sleep(500);  // painted
    HWND label = GetDlgItem(window, 0xFFFF);
    RECT area{};
    GetClientRect(label, &area);
    const int width = area.right;
    const int height = area.bottom;
    HDC source = GetDC(label);
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && width > 0 && height > 0) {
      HGDIOBJ previous = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
      GdiFlush();
      picture.pixels.assign(static_cast<const char*>(bits), static_cast<std::size_t>(width) * height * 4);
      SelectObject(memory, previous);
      const auto* words = static_cast<const std::uint32_t*>(bits);
      for (int i = 0; i < width * height; ++i) picture.inked += (words[i] & 0xFFFFFF) != (words[0] & 0xFFFFFF);
    }
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(label, source);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
  }
  box.join();
  return picture;
}

TEST(Screen, JapaneseInMessageBoxesIsDrawnAsJapanese) {
  const std::wstring title = L"kasanemi-glyphs-" + std::to_wstring(GetCurrentProcessId());
  const Picture first = box_text_picture(L"表示部品を起動できませんでした。重", title);
  const Picture second = box_text_picture(L"表示部品を起動できませんでした。見", title);
  ASSERT_FALSE(first.pixels.empty()) << "no box appeared";
  ASSERT_EQ(first.pixels.size(), second.pixels.size());
  EXPECT_GT(first.inked, 0) << "nothing drawn";
  EXPECT_TRUE(first.pixels != second.pixels) << "two different characters look the same: boxes, not Japanese";
}

}  // namespace
}  // namespace kasanemi
