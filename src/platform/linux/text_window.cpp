// The text window in GTK 3: a monospace text view in scroll bars, a status line and two
// buttons, run in a main loop of its own so that the caller simply waits for it.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>

#include "platform/text_window.h"

namespace kasanemi::platform {
namespace {

// Noto Sans Mono CJK JP stands in for Consolas: its Latin letters are exactly half as wide as
// its kana and kanji, so lines align as in a terminal (a Latin-only font leaves Japanese, and
// the blanks beside it, to a proportional fallback). 10 points at 1.2 pixels per point is 12
// pixels: a whole 6-pixel cell, where 13.3 pixels would round a kanji to 13 and a letter to 7
// and let the columns drift. "monospace" is the last resort.
constexpr const char* kTextCss =
    "textview { font-family: \"Noto Sans Mono CJK JP\", monospace; font-size: 12px; }";
constexpr const char* kStatusCss = "label { color: #1f4e79; }";
constexpr int kTextMargin = 4;

struct TextWindow {
  std::string text;
  GMainLoop* loop = nullptr;
  GtkWidget* status = nullptr;
};

void style(GtkWidget* widget, const char* css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void finish(TextWindow* w) {
  if (g_main_loop_is_running(w->loop)) g_main_loop_quit(w->loop);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  finish(static_cast<TextWindow*>(data));
  return TRUE;  // destroyed by the caller once the loop has ended
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  finish(static_cast<TextWindow*>(data));
  return TRUE;
}

// The clipboard keeps its own copy: it may be asked for the text after the window is gone.
void give_text(GtkClipboard*, GtkSelectionData* selection, guint, gpointer data) {
  const auto* text = static_cast<const std::string*>(data);
  gtk_selection_data_set_text(selection, text->c_str(), static_cast<gint>(text->size()));
}

void drop_text(GtkClipboard*, gpointer data) { delete static_cast<std::string*>(data); }

// Empty on success, else why the clipboard would not take the text.
std::string put_on_clipboard(GtkWidget* widget, const std::string& text) {
  GtkClipboard* clipboard = gtk_widget_get_clipboard(widget, GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return "no clipboard on this display";
  gtk_clipboard_clear(clipboard);
  GtkTargetList* list = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_text_targets(list, 0);
  gint count = 0;
  GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
  gtk_target_list_unref(list);
  auto* copy = new std::string(text);
  std::string failure;
  if (gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), give_text, drop_text, copy)) {
    // Handed to a clipboard manager at once, where there is one, so it outlives the process.
    gtk_clipboard_set_can_store(clipboard, targets, count);
    gtk_clipboard_store(clipboard);
  } else {
    delete copy;
    failure = "the display refused clipboard ownership";
  }
  gtk_target_table_free(targets, count);
  return failure;
}

void on_copy(GtkButton* button, gpointer data) {
  auto* w = static_cast<TextWindow*>(data);
  const std::string failure = put_on_clipboard(GTK_WIDGET(button), w->text);
  gtk_label_set_text(GTK_LABEL(w->status), failure.empty() ? "コピーしました" : ("コピーできません: " + failure).c_str());
}

void on_close(GtkButton*, gpointer data) { finish(static_cast<TextWindow*>(data)); }

GtkWidget* button(const char* label, int width_chars) {
  GtkWidget* b = gtk_button_new_with_label(label);
  if (GtkWidget* child = gtk_bin_get_child(GTK_BIN(b)); child && GTK_IS_LABEL(child))
    gtk_label_set_width_chars(GTK_LABEL(child), width_chars);
  return b;
}

// The text area's size in pixels for columns x lines of its own font. A line is measured
// with a Japanese character in it: the fallback font for those makes such lines taller.
void text_area_pixels(GtkWidget* view, int columns, int lines, int& width, int& height) {
  PangoLayout* layout = gtk_widget_create_pango_layout(view, std::string(std::max(1, columns), '0').c_str());
  int unused = 0;
  pango_layout_get_pixel_size(layout, &width, &unused);
  pango_layout_set_text(layout, "0あ", -1);
  pango_layout_get_pixel_size(layout, &unused, &height);
  g_object_unref(layout);
  width += 2 * kTextMargin;
  height *= std::max(1, lines);
}

GdkRectangle screen_area(GtkWidget* window) {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display = gtk_widget_get_display(window);
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  return area;
}

}  // namespace

bool show_text_window(const std::string& title, const std::string& text, int columns, int lines) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  TextWindow w;
  {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    w.text = valid;
    g_free(valid);
  }
  w.loop = g_main_loop_new(nullptr, FALSE);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &w);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), &w);

  GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(frame), 12);
  gtk_container_add(GTK_CONTAINER(window), frame);

  GtkWidget* view = gtk_text_view_new();
  style(view, kTextCss);
  gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(view), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), kTextMargin);
  gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), kTextMargin);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), w.text.c_str(),
                           static_cast<gint>(w.text.size()));

  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_ALWAYS, GTK_POLICY_ALWAYS);
  gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scroller), FALSE);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  int area_w = 0, area_h = 0;
  text_area_pixels(view, columns, lines, area_w, area_h);
  gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), area_w);
  gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), area_h);
  gtk_container_add(GTK_CONTAINER(scroller), view);
  gtk_box_pack_start(GTK_BOX(frame), scroller, TRUE, TRUE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_margin_top(row, 8);
  w.status = gtk_label_new("");
  style(w.status, kStatusCss);
  gtk_label_set_xalign(GTK_LABEL(w.status), 0);
  gtk_label_set_ellipsize(GTK_LABEL(w.status), PANGO_ELLIPSIZE_END);
  GtkWidget* copy = button("コピー", 12);
  GtkWidget* close = button("閉じる", 10);
  gtk_widget_set_margin_end(copy, 8);
  g_signal_connect(copy, "clicked", G_CALLBACK(on_copy), &w);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close), &w);
  gtk_box_pack_start(GTK_BOX(row), w.status, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), copy, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(frame), row, FALSE, FALSE, 0);

  // Centred across, a third of the way down, from the size the layout asks for.
  gtk_widget_show_all(frame);
  GtkRequisition size{};
  gtk_widget_get_preferred_size(window, nullptr, &size);
  const GdkRectangle screen = screen_area(window);
  gtk_window_move(GTK_WINDOW(window), screen.x + std::max(0, (screen.width - size.width) / 2),
                  screen.y + std::max(0, (screen.height - size.height) / 3));

  gtk_widget_grab_focus(close);
  gtk_widget_show(window);
  gtk_window_present(GTK_WINDOW(window));
  g_main_loop_run(w.loop);

  gtk_widget_destroy(window);
  while (gtk_events_pending()) gtk_main_iteration();
  g_main_loop_unref(w.loop);
  return true;
}

}  // namespace kasanemi::platform
