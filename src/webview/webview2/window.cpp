/*
 * Runs two kinds of window on one message loop: a hidden one that turns posted functions into
 * messages, and the visible top window. Both hand their object to the window procedure through the
 * creation parameter; it is kept in the window's user data and read back for later messages. The
 * top window's messages become calls to the callbacks in its events. Its destruction posts the
 * quit message that ends the loop.
 */
#include "webview/webview2/window.h"

#include "platform/windows/program_icon.h"
#include "platform/windows/wide.h"

namespace kasanemi::webview::webview2 {
namespace {

constexpr const wchar_t* kTopClass = L"KasanemiWindow";
constexpr const wchar_t* kQueueClass = L"KasanemiUiQueue";
constexpr UINT kRunQueued = WM_APP + 1;

HINSTANCE this_module() { return GetModuleHandleW(nullptr); }

// Never returns 0, so sizes scaled by the result can't collapse: a failed lookup counts as 96 dpi.
UINT dpi_of(HWND window) {
  const UINT dpi = window ? GetDpiForWindow(window) : GetDpiForSystem();
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

bool register_class(const wchar_t* name, WNDPROC procedure, bool top) {
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  // A class can be registered only once per module, so a later window reuses the one already
  // there.
  if (GetClassInfoExW(this_module(), name, &type)) return true;
  type.lpfnWndProc = procedure;
  type.hInstance = this_module();
  type.lpszClassName = name;
  if (top) {
    type.style = CS_HREDRAW | CS_VREDRAW;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The system expects a colour index plus one here, which keeps index 0 distinct from a null
    // brush.
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    // The executable's own icon (resource 1), large and small.
    platform::set_class_icons(type);
  }
  return RegisterClassExW(&type) != 0;
}

// The outer rectangle: the position asked for, else centred on the primary work area.
RECT placed_rectangle(const TopWindowOptions& options) {
  // The full primary screen stands in if the work area can't be read.
  RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // For an 800 x 600 window on a work area of 1920 x 1040 at the origin, this gives left 560 and
  // top 220. A window larger than the area overhangs it equally on both sides.
  int left = work.left + (work.right - work.left - options.width) / 2;
  int top = work.top + (work.bottom - work.top - options.height) / 2;
  if (options.position) {
    left = options.position->first;
    top = options.position->second;
  }
  return RECT{left, top, left + options.width, top + options.height};
}

}  // namespace

UiQueue::UiQueue() : _thread(GetCurrentThreadId()) {
  if (!register_class(kQueueClass, &UiQueue::procedure, false)) return;
  _window = CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, this_module(), this);
}

UiQueue::~UiQueue() {
  if (_window) DestroyWindow(_window);
}

void UiQueue::post(std::function<void()> work) {
  {
    // The work is queued before its message is posted, so the message finds it there. The lock
    // guards only the deque.
    std::lock_guard lock(_lock);
    _queue.push_back(std::move(work));
  }
  if (_window) PostMessageW(_window, kRunQueued, 0, 0);
}

void UiQueue::run_queued() {
  // One piece per message: work that posts more work (or opens a dialog) never starves the loop.
  std::function<void()> work;
  {
    std::lock_guard lock(_lock);
    if (_queue.empty()) return;
    work = std::move(_queue.front());
    _queue.pop_front();
  }
  // Runs with the lock released, because the work may call `post`, which takes the same
  // non-recursive mutex.
  work();
}

LRESULT CALLBACK UiQueue::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* queue = reinterpret_cast<UiQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == kRunQueued && queue) {
    queue->run_queued();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

SIZE min_track_size(int min_width, int min_height, UINT dpi, DWORD style, DWORD ex_style) {
  // Only the client size is scaled: 400 x 300 at 144 dpi becomes 600 x 450. The frame is then
  // added for that DPI, which moves left and top below zero, hence the subtractions in the result.
  RECT frame{0, 0, MulDiv(min_width, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
             MulDiv(min_height, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI)};
  AdjustWindowRectExForDpi(&frame, style, FALSE, ex_style, dpi);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

std::unique_ptr<TopWindow> TopWindow::create(const TopWindowOptions& options, TopWindowEvents events,
                                             std::string& error) {
  if (!register_class(kTopClass, &TopWindow::procedure, true)) {
    error = "ウィンドウの種類を登録できません: " + platform::system_message(GetLastError());
    return nullptr;
  }
  std::unique_ptr<TopWindow> self(new TopWindow(options, std::move(events)));
  const RECT placed = placed_rectangle(options);
  const HWND window = CreateWindowExW(0, kTopClass, platform::wide_from_utf8(options.title).c_str(),
                                      WS_OVERLAPPEDWINDOW, placed.left, placed.top, placed.right - placed.left,
                                      placed.bottom - placed.top, nullptr, nullptr, this_module(), self.get());
  if (!window) {
    error = "ウィンドウを作れません: " + platform::system_message(GetLastError());
    return nullptr;
  }
  return self;
}

TopWindow::~TopWindow() {
  if (_window) {
    // With the pointer cleared, the messages sent during destruction go to the default procedure.
    // They can't reach this dying object, so no callback runs and no quit message is posted from
    // here.
    SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
    DestroyWindow(_window);
  }
}

void TopWindow::show() {
  if (!_window) return;
  ShowWindow(_window, SW_SHOWNORMAL);
  UpdateWindow(_window);
  SetForegroundWindow(_window);
}

void TopWindow::close() {
  // Posted rather than sent, so the call returns before `closing` runs and before the window goes.
  if (_window) PostMessageW(_window, WM_CLOSE, 0, 0);
}

RECT TopWindow::client_area() const {
  RECT area{};
  if (_window) GetClientRect(_window, &area);
  return area;
}

void TopWindow::run_loop() {
  MSG message;
  // The null filter takes messages for all windows of this thread, including a `UiQueue` made on
  // it. The test `> 0` stops on the quit message (0) and on an error (-1).
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TopWindow::report_closing() {
  if (_closing_reported) return;
  // Set before the callback, so a close triggered from inside it doesn't report again. WM_CLOSE,
  // WM_ENDSESSION and WM_DESTROY all come through here.
  _closing_reported = true;
  if (_events.closing) _events.closing();
}

LRESULT CALLBACK TopWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TopWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    // Stored now because messages such as WM_SIZE can arrive before CreateWindowExW returns, and
    // their handlers use `_window`.
    self->_window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TopWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Covers messages that come before WM_NCCREATE, such as the first WM_GETMINMAXINFO, and those
  // after the pointer is cleared.
  if (!self) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT TopWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE least = min_track_size(_options.min_width, _options.min_height, dpi_of(_window),
                                        static_cast<DWORD>(GetWindowLongPtrW(_window, GWL_STYLE)),
                                        static_cast<DWORD>(GetWindowLongPtrW(_window, GWL_EXSTYLE)));
      info->ptMinTrackSize.x = least.cx;
      info->ptMinTrackSize.y = least.cy;
      return 0;
    }
    case WM_SIZE:
      // Minimizing is not passed on, so the callback doesn't see the empty client area that comes
      // with it.
      if (wparam != SIZE_MINIMIZED && _events.resized) _events.resized(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_MOVE:
      if (_events.moved) _events.moved();
      return 0;
    case WM_SETFOCUS:
      if (_events.focused) _events.focused();
      return 0;
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's size in the new DPI's terms.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(_window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_CLOSE:
      report_closing();
      DestroyWindow(_window);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // After this returns the process may end at any moment, so the run ends here and now.
      if (wparam && _events.session_ending) {
        report_closing();
        _events.session_ending();
      }
      return 0;
    case WM_DESTROY:
      report_closing();
      // The last messages of a window that is going reach no one.
      SetWindowLongPtrW(_window, GWLP_USERDATA, 0);
      // From here `open` is false, `show` and `close` do nothing, and the destructor won't destroy
      // the window a second time.
      _window = nullptr;
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(_window, message, wparam, lparam);
  }
}

}  // namespace kasanemi::webview::webview2
