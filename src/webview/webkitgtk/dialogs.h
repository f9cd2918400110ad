#pragma once
// The system's file choosers (GtkFileChooserNative), modal on an owner window. Each runs a
// loop of its own, one inside the other, so the shell can end them all when the run must end.
// UI thread. No value: cancelled, closed by close_all(), or the shell is ending.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/shell.h"

namespace kasanemi::webview::webkitgtk {

class Dialogs {
 public:
  // No dialog without an owner window.
  std::optional<std::vector<std::string>> open_files(GtkWindow* owner, const std::string& title,
                                                     const std::vector<FileFilter>& filters, bool multiple);
  // `owner` may be null: the dialog then stands alone.
  std::optional<std::string> save_file(GtkWindow* owner, const SaveDialogOptions& options);

  // Ends every open dialog, the innermost first; none opens after it.
  void close_all();

 private:
  gint run(GtkFileChooserNative* dialog);

  std::vector<GtkNativeDialog*> _open;
  bool _closing = false;
};

}  // namespace kasanemi::webview::webkitgtk
