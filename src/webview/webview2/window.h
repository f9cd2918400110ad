#pragma once
// The Win32 side of the WebView2 shell: the top-level window, the queue of work posted to the
// UI thread and the message loop. Nothing here knows the browser, so all of it runs (and is
// tested) without a WebView2 runtime. UI thread, except `UiQueue::post`.
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kasanemi::webview::webview2 {

// Work handed to the UI thread from any thread, run by its message loop in posting order.
class UiQueue {
 public:
  // Makes the queue's message-only window on the calling thread, which becomes the UI thread.
  UiQueue();
  ~UiQueue();
  UiQueue(const UiQueue&) = delete;
  UiQueue& operator=(const UiQueue&) = delete;

  bool usable() const { return _window != nullptr; }
  bool on_ui_thread() const { return GetCurrentThreadId() == _thread; }
  // Any thread. Queued work that the loop never reaches is dropped with the queue.
  void post(std::function<void()> work);

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_queued();

  HWND _window = nullptr;
  DWORD _thread = 0;
  std::mutex _lock;
  std::deque<std::function<void()>> _queue;
};

struct TopWindowOptions {
  std::string title;
  int width = 800;  // physical pixels, as the placement measured the work area
  int height = 600;
  int min_width = 0;  // at 96 dpi; scaled to the window's own DPI
  int min_height = 0;
  std::optional<std::pair<int, int>> position;  // none: centred on the work area
};

struct TopWindowEvents {
  // The client area's new size, after every change (the browser's controller fills it).
  std::function<void(int width, int height)> resized;
  // The window has moved on the screen (the browser places its pop-ups from it).
  std::function<void()> moved;
  // The window got the keyboard focus (the browser takes it over).
  std::function<void()> focused;
  // The window is about to go (user, window.close() or the program): once, before it is destroyed.
  std::function<void()> closing;
  // The user's session is ending: whatever must be written has to be written now.
  std::function<void()> session_ending;
};

// Smallest outer size for a minimum client size at `dpi`, frame included.
SIZE min_track_size(int min_width, int min_height, UINT dpi, DWORD style, DWORD ex_style);

class TopWindow {
 public:
  // Created hidden; no value when the system refuses the window (the reason in `error`).
  static std::unique_ptr<TopWindow> create(const TopWindowOptions& options, TopWindowEvents events, std::string& error);
  ~TopWindow();
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;

  HWND handle() const { return _window; }
  void show();
  // Asks the window to close as the user would (reaches `closing`, then destroys it).
  void close();
  bool open() const { return _window != nullptr; }
  RECT client_area() const;

  // Runs the thread's message loop until the top window has been destroyed.
  static void run_loop();

 private:
  TopWindow(TopWindowOptions options, TopWindowEvents events)
      : _options(std::move(options)), _events(std::move(events)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  void report_closing();

  TopWindowOptions _options;
  TopWindowEvents _events;
  HWND _window = nullptr;
  bool _closing_reported = false;
};

}  // namespace kasanemi::webview::webview2
