// The text window on the test bed's display at 96 and at 144 dpi: as wide as its text, with a
// horizontal scroll bar only when a line does not fit, and never wider than the screen.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

#include "platform/text_window.h"
#include "platform/windows/wide.h"

namespace kasanemi {
namespace {

struct Seen {
  RECT outer{};
  RECT text_area{};
  LONG_PTR text_style = 0;
  int widest_line = 0;  // in the text area's own font
  bool found = false;
};

int widest_line(HWND edit, const std::wstring& text) {
  HDC dc = GetDC(edit);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)));
  int widest = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    SIZE size{};
    if (end > start && GetTextExtentPoint32W(dc, text.data() + start, static_cast<int>(end - start), &size))
      widest = std::max<int>(widest, size.cx);
    start = end + 1;
  }
  SelectObject(dc, previous);
  ReleaseDC(edit, dc);
  return widest;
}

// Shows the window, looks at it from this thread as any program could, then closes it.
Seen show_and_measure(const std::string& title, const std::string& text) {
  Seen seen;
  std::thread shown([&] { platform::show_text_window(title, text, 88, 10); });
  HWND window = nullptr;
  for (int i = 0; i < 200 && !window; ++i) {
    window = FindWindowW(L"KasanemiTextWindow", platform::wide_from_utf8(title).c_str());
    if (!window) Sleep(50);
  }
  if (window) {
    seen.found = true;
    GetWindowRect(window, &seen.outer);
    HWND edit = GetDlgItem(window, 100);
    GetClientRect(edit, &seen.text_area);
    seen.text_style = GetWindowLongPtrW(edit, GWL_STYLE);
    seen.widest_line = widest_line(edit, platform::wide_from_utf8(text));
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  shown.join();
  return seen;
}

TEST(Screen, TheTextWindowIsAsWideAsItsText) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const int dpi = static_cast<int>(GetDpiForSystem());
  const std::string title = "kasanemi-text-size-" + std::to_string(GetCurrentProcessId());

  const std::string version = "カサネミ v1.21\n\n実行体（exe／1フォルダ版）:\nC:\\Users\\山田 太郎\\デスクトップ\\新しいフォルダー (2)\\カサネミ.exe";
  const Seen short_text = show_and_measure(title, version);
  ASSERT_TRUE(short_text.found) << "the text window did not appear";
  EXPECT_EQ(short_text.text_style & WS_HSCROLL, 0) << "a scroll bar although every line fits";
  EXPECT_GE(short_text.text_area.right - short_text.text_area.left, short_text.widest_line);
  // Its width is the text's and the frame's, not the screen's.
  const int slack = MulDiv(200, dpi, 96);
  EXPECT_LE(short_text.outer.right - short_text.outer.left, short_text.widest_line + slack)
      << "at " << dpi << " dpi";

  const Seen long_line = show_and_measure(title, "短い行\n" + std::string(400, '='));
  ASSERT_TRUE(long_line.found);
  EXPECT_NE(long_line.text_style & WS_HSCROLL, 0) << "a line wider than the window needs the scroll bar";
  EXPECT_LE(long_line.outer.right - long_line.outer.left, work.right - work.left);
}

}  // namespace
}  // namespace kasanemi
