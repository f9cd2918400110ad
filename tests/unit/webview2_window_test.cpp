// The WebView2 shell's Win32 window without a browser in it: where it is placed, how small
// it may get, what a DPI change does, what it tells the browser, and that closing it (by the user, the program or the
// end of the session) ends the loop once. Work posted from other threads runs on the loop's
// thread in order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/windows/wide.h"
#include "webview/webview2/window.h"

namespace kasanemi::webview::webview2 {
namespace {

// Checks the top-level window by driving it with real Win32 calls and messages and comparing what
// the system reports with what the window's callbacks recorded. Each test that opens a window
// describes it through the placement helper, creates it with callbacks that write into a local
// record, and shows it where needed. The record is declared before the window because the
// callbacks hold references to it and must not outlive it. The last two tests also run the message
// loop, which returns only once the window has been closed.
struct Recorded {
  int moved = 0;
  int focused = 0;
  int closing = 0;
  int session_ending = 0;
  std::vector<std::pair<int, int>> sizes;
};

// Wires each event to a counter or list in the caller's record. A failed creation is reported here
// with its reason, but the function still returns the empty pointer, because a fatal assertion
// cannot be used in a function that returns a value; callers therefore assert the window again
// before using it.
std::unique_ptr<TopWindow> make_window(const TopWindowOptions& options, Recorded& seen) {
  TopWindowEvents events;
  events.resized = [&seen](int width, int height) { seen.sizes.emplace_back(width, height); };
  events.moved = [&seen] { ++seen.moved; };
  events.focused = [&seen] { ++seen.focused; };
  events.closing = [&seen] { ++seen.closing; };
  events.session_ending = [&seen] { ++seen.session_ending; };
  std::string error;
  auto window = TopWindow::create(options, std::move(events), error);
  EXPECT_TRUE(window) << error;
  return window;
}

// Without a position the window is expected centred in the work area. Width and height are the
// outer size, while the minimum applies to the client area.
TopWindowOptions placed(std::optional<std::pair<int, int>> position) {
  TopWindowOptions options;
  options.title = "カサネミ  1.0 試験";
  options.width = 900;
  options.height = 650;
  options.min_width = 760;
  options.min_height = 480;
  options.position = position;
  return options;
}

// Screen coordinates of the whole window, frame included.
RECT outer(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

TEST(Webview2Window, IsPlacedWithItsTitleAndHiddenUntilShown) {
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  const struct {
    const char* label;
    std::optional<std::pair<int, int>> position;
    POINT expected;
  } cases[] = {
      {"at a position", std::make_pair(40, 30), {40, 30}},
      {"centred",
       std::nullopt,
       {work.left + (work.right - work.left - 900) / 2, work.top + (work.bottom - work.top - 650) / 2}},
  };
  // Centring example: in a work area from 0,0 to 1920,1040 the 900 by 650 window is expected at
  // 510,195.
  for (const auto& c : cases) {
    Recorded seen;
    auto window = make_window(placed(c.position), seen);
    ASSERT_TRUE(window) << c.label;
    // Creation must leave the window hidden; only the call to show it may make it visible.
    EXPECT_FALSE(IsWindowVisible(window->handle())) << c.label;
    window->show();
    EXPECT_TRUE(IsWindowVisible(window->handle())) << c.label;
    const RECT r = outer(window->handle());
    EXPECT_EQ(r.left, c.expected.x) << c.label;
    EXPECT_EQ(r.top, c.expected.y) << c.label;
    EXPECT_EQ(r.right - r.left, 900) << c.label;
    EXPECT_EQ(r.bottom - r.top, 650) << c.label;
    wchar_t title[64] = {};
    GetWindowTextW(window->handle(), title, 64);
    EXPECT_EQ(platform::utf8_from_wide(title), "カサネミ  1.0 試験") << c.label;
    // The program's own icon in the title bar and the taskbar, not the system's default one.
    EXPECT_NE(GetClassLongPtrW(window->handle(), GCLP_HICON), 0) << c.label;
    EXPECT_NE(GetClassLongPtrW(window->handle(), GCLP_HICONSM), 0) << c.label;
  }
}

TEST(Webview2Window, CannotGetSmallerThanItsMinimumAndReportsItsSizes) {
  Recorded seen;
  auto window = make_window(placed(std::make_pair(0, 0)), seen);
  ASSERT_TRUE(window);
  window->show();
  const UINT dpi = GetDpiForWindow(window->handle());
  ASSERT_GT(dpi, 0u);
  // Asks for an outer size well below the minimum, so the window has to enlarge it.
  SetWindowPos(window->handle(), nullptr, 0, 0, 200, 100, SWP_NOZORDER | SWP_NOMOVE);
  RECT client{};
  GetClientRect(window->handle(), &client);
  // The minimum is in units of 96 DPI and scales with the window: at 144 DPI, 760 becomes 1140 and
  // 480 becomes 720. A client rectangle starts at 0,0, so its right and bottom are its width and
  // height.
  EXPECT_EQ(client.right, MulDiv(760, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI));
  EXPECT_EQ(client.bottom, MulDiv(480, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI));
  ASSERT_FALSE(seen.sizes.empty());
  // The last size reported must be the enlarged one, not the size asked for.
  EXPECT_EQ(seen.sizes.back(), std::make_pair(static_cast<int>(client.right), static_cast<int>(client.bottom)));
  // Larger sizes pass unchanged, and the client area reported is the one the window has.
  SetWindowPos(window->handle(), nullptr, 0, 0, 1000, 700, SWP_NOZORDER | SWP_NOMOVE);
  const RECT r = outer(window->handle());
  EXPECT_EQ(r.right - r.left, 1000);
  EXPECT_EQ(r.bottom - r.top, 700);
  GetClientRect(window->handle(), &client);
  EXPECT_EQ(seen.sizes.back(), std::make_pair(static_cast<int>(client.right), static_cast<int>(client.bottom)));
  EXPECT_EQ(window->client_area().right, client.right);
}

TEST(Webview2Window, MinimumTrackSizeGrowsWithTheDpi) {
  const DWORD style = WS_OVERLAPPEDWINDOW;
  const SIZE at96 = min_track_size(760, 480, 96, style, 0);
  const SIZE at192 = min_track_size(760, 480, 192, style, 0);
  // The client part doubles, and the frame around it does not get thinner.
  EXPECT_GT(at96.cx, 760);
  EXPECT_GT(at96.cy, 480);
  // Taking off the client part leaves the frame: if 760 needs 776 at 96 DPI, the frame is 16, and
  // at 192 DPI the width must be at least 1520 + 16 = 1536.
  EXPECT_GE(at192.cx - 2 * 760, at96.cx - 760);
  EXPECT_GE(at192.cy - 2 * 480, at96.cy - 480);
}

TEST(Webview2Window, TakesTheRectangleADpiChangeSuggests) {
  Recorded seen;
  auto window = make_window(placed(std::make_pair(0, 0)), seen);
  ASSERT_TRUE(window);
  window->show();
  // 1350 by 975 is the original 900 by 650 times 1.5, matching the change from 96 to 144 DPI.
  RECT suggested{100, 80, 100 + 1350, 80 + 975};
  // The message carries the new DPI in both words of wParam and a pointer to the rectangle in
  // lParam. Sending rather than posting it keeps the local rectangle valid while it is handled,
  // and the result can be checked at once.
  SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT r = outer(window->handle());
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 80);
  EXPECT_EQ(r.right - r.left, 1350);
  EXPECT_EQ(r.bottom - r.top, 975);
  RECT client{};
  GetClientRect(window->handle(), &client);
  EXPECT_EQ(seen.sizes.back(), std::make_pair(static_cast<int>(client.right), static_cast<int>(client.bottom)));
}

TEST(Webview2Window, TellsWhenItMovesAndWhenItGetsTheFocus) {
  Recorded seen;
  auto window = make_window(placed(std::make_pair(10, 10)), seen);
  ASSERT_TRUE(window);
  window->show();
  // Creating and showing the window may already have counted moves, so only an increase from here
  // is checked.
  const int moves = seen.moved;
  SetWindowPos(window->handle(), nullptr, 60, 70, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  EXPECT_GT(seen.moved, moves);
  const int focuses = seen.focused;
  // Focus is taken away first, because setting it on a window that already has it would send no
  // message.
  SetFocus(nullptr);
  SetFocus(window->handle());
  EXPECT_GT(seen.focused, focuses);
}

TEST(Webview2Window, EveryWayOfClosingEndsTheLoopOnce) {
  const struct {
    const char* label;
    void (*close)(TopWindow&);
    int session_ending;
  } cases[] = {
      {"the program", [](TopWindow& w) { w.close(); }, 0},
      {"the user", [](TopWindow& w) { PostMessageW(w.handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
      {"the session ends",
       [](TopWindow& w) {
         // The system asks first, and the window must agree; the second message, with TRUE, says
         // the session really ends and is the one expected to be counted.
         EXPECT_TRUE(SendMessageW(w.handle(), WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF));
         SendMessageW(w.handle(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
         // The shell ends the process here; the test closes the window instead.
         w.close();
       },
       1},
  };
  for (const auto& c : cases) {
    Recorded seen;
    auto window = make_window(placed(std::nullopt), seen);
    ASSERT_TRUE(window) << c.label;
    window->show();
    c.close(*window);
    // The close request comes before the loop starts, so the loop must still end for a request
    // made or queued earlier; otherwise the test would hang here.
    TopWindow::run_loop();
    EXPECT_EQ(seen.closing, 1) << c.label;
    EXPECT_EQ(seen.session_ending, c.session_ending) << c.label;
    EXPECT_FALSE(window->open()) << c.label;
    EXPECT_EQ(window->handle(), nullptr) << c.label;
  }
}

TEST(Webview2Window, WorkPostedFromOtherThreadsRunsOnTheLoopsThreadInOrder) {
  // Made on the thread that will run the loop, which is the one it must recognise as the UI
  // thread.
  UiQueue queue;
  ASSERT_TRUE(queue.usable());
  EXPECT_TRUE(queue.on_ui_thread());
  Recorded seen;
  auto window = make_window(placed(std::nullopt), seen);
  ASSERT_TRUE(window);
  const DWORD ui_thread = GetCurrentThreadId();
  std::vector<int> order;
  bool all_on_ui = true;
  bool worker_on_ui = true;
  std::thread worker([&] {
    worker_on_ui = queue.on_ui_thread();
    // The index is captured by value, since the loop variable has moved on by the time the work
    // runs.
    for (int i = 0; i < 50; ++i)
      queue.post([&, i] {
        order.push_back(i);
        all_on_ui = all_on_ui && GetCurrentThreadId() == ui_thread;
      });
    // Work that posts work runs after everything posted before it.
    queue.post([&] {
      // Closing is queued from inside the last item, so all 51 entries, 0 to 50, are recorded
      // before the loop can end.
      queue.post([&] { window->close(); });
      order.push_back(50);
    });
  });
  TopWindow::run_loop();
  // Joining before the checks makes the worker's own answer safe to read.
  worker.join();
  EXPECT_FALSE(worker_on_ui);
  EXPECT_TRUE(all_on_ui);
  // Fatal, because the loop below indexes all 51 entries.
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(seen.closing, 1);
}

}  // namespace
}  // namespace kasanemi::webview::webview2
