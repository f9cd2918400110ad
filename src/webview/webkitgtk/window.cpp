#include "webview/webkitgtk/window.h"

#include <utility>

namespace kasanemi::webview::webkitgtk {

TopWindow::TopWindow(const WindowOptions& options, GtkWidget* content, TopWindowEvents events)
    : _events(std::move(events)), _window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  gtk_window_set_title(GTK_WINDOW(_window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(_window), options.width, options.height);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(_window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (options.position)
    gtk_window_move(GTK_WINDOW(_window), options.position->first, options.position->second);
  else
    gtk_window_set_position(GTK_WINDOW(_window), GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(_window), content);

  g_signal_connect(_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                     static_cast<TopWindow*>(self)->report_closing();
                     return FALSE;
                   }),
                   this);
  g_signal_connect(_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* top = static_cast<TopWindow*>(self);
                     top->report_closing();
                     top->_window = nullptr;
                     if (top->_events.destroyed) top->_events.destroyed();
                   }),
                   this);
}

void TopWindow::show() {
  if (_window) gtk_widget_show_all(_window);
}

void TopWindow::close() {
  if (_window) gtk_window_close(GTK_WINDOW(_window));
}

void TopWindow::report_closing() {
  if (_closing_reported) return;
  _closing_reported = true;
  if (_events.closing) _events.closing();
}

}  // namespace kasanemi::webview::webkitgtk
