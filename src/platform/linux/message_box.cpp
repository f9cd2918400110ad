#include <gtk/gtk.h>

#include "platform/platform.h"

namespace kasanemi::platform {

namespace {

// GTK 3 message dialogs no longer draw their kind's icon, so the image is put back beside the
// text, where the dialog kept a place for it.
void show_kind_icon(GtkWidget* dialog, MessageKind kind) {
  GtkWidget* text_area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = text_area ? gtk_widget_get_parent(text_area) : nullptr;
  if (!row || !GTK_IS_BOX(row)) return;
  GtkWidget* icon = gtk_image_new_from_icon_name(kind == MessageKind::error ? "dialog-error" : "dialog-information",
                                                 GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), icon, 0);
  gtk_widget_show(icon);
}

}  // namespace

bool message_box(MessageKind kind, const std::string& title, const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(
      nullptr, GTK_DIALOG_MODAL, kind == MessageKind::error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
      GTK_BUTTONS_OK, "%s", text.c_str());
  show_kind_icon(dialog, kind);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

}  // namespace kasanemi::platform
