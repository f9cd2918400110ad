/*
 * Shows file choosers and turns the user's answer into plain strings. Both openers build a dialog,
 * set its options and pass it to run, which blocks in a nested loop and keeps the dialog listed
 * while it is open. close_all works on that list and sets a flag that turns the waiting runs into
 * cancels and makes later calls return nothing.
 */
#include "webview/webkitgtk/dialogs.h"

#include <algorithm>

namespace kasanemi::webview::webkitgtk {
namespace {

// Each filter as the chooser shows it: its name and its patterns.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
    // The chooser takes over the new filter, so it is not released here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

}  // namespace

std::optional<std::vector<std::string>> Dialogs::open_files(GtkWindow* owner, const std::string& title,
                                                            const std::vector<FileFilter>& filters, bool multiple) {
  if (!owner || _closing) return std::nullopt;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  add_filters(chooser, filters);
  std::optional<std::vector<std::string>> chosen;
  if (run(dialog) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      chosen->emplace_back(static_cast<char*>(it->data));
      // GTK hands over the strings and the list, so both are freed after copying.
      g_free(it->data);
    }
    g_slist_free(files);
  }
  g_object_unref(dialog);
  return chosen;
}

std::optional<std::string> Dialogs::save_file(GtkWindow* owner, const SaveDialogOptions& options) {
  if (_closing) return std::nullopt;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (!options.folder.empty()) gtk_file_chooser_set_current_folder(chooser, options.folder.c_str());
  gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  std::optional<std::string> chosen;
  if (run(dialog) == GTK_RESPONSE_ACCEPT) {
    char* name = gtk_file_chooser_get_filename(chooser);
    // Null when the selected file has no local path; the result then has no value.
    if (name) chosen = name;
    g_free(name);
  }
  g_object_unref(dialog);
  return chosen;
}

void Dialogs::close_all() {
  // Set before hiding, because each run reads it once its loop has returned.
  _closing = true;
  for (auto it = _open.rbegin(); it != _open.rend(); ++it) gtk_native_dialog_hide(*it);
}

gint Dialogs::run(GtkFileChooserNative* dialog) {
  auto* native = GTK_NATIVE_DIALOG(dialog);
  _open.push_back(native);
  const gint response = gtk_native_dialog_run(native);
  // Taken off the list before the caller releases the dialog, so close_all finds no released one.
  std::erase(_open, native);
  return _closing ? GTK_RESPONSE_CANCEL : response;
}

}  // namespace kasanemi::webview::webkitgtk
