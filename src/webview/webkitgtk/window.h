#pragma once
// The GTK side of the WebKitGTK shell: the top-level window that holds the web view. Nothing
// here knows the web view beyond it being the window's one child. UI thread.
#include <gtk/gtk.h>

#include <functional>

#include "webview/shell.h"

namespace kasanemi::webview::webkitgtk {

struct TopWindowEvents {
  // The window is about to go (the user, window.close() or the program): once, before it is
  // destroyed.
  std::function<void()> closing;
  // The window has been destroyed; the shell's loop ends.
  std::function<void()> destroyed;
};

class TopWindow {
 public:
  // Made hidden around `content`, with the title, size, smallest size and place of `options`
  // (centred when it has none).
  TopWindow(const WindowOptions& options, GtkWidget* content, TopWindowEvents events);
  TopWindow(const TopWindow&) = delete;
  TopWindow& operator=(const TopWindow&) = delete;

  GtkWindow* gtk_window() const { return _window ? GTK_WINDOW(_window) : nullptr; }
  void show();
  // Asks the window to close as the user would (reaches `closing`, then destroys it).
  void close();

 private:
  void report_closing();

  TopWindowEvents _events;
  GtkWidget* _window = nullptr;
  bool _closing_reported = false;
};

}  // namespace kasanemi::webview::webkitgtk
