#pragma once
// Where the page's downloads go: a fixed folder, or a place the user picks. The dialog is
// never shown inside the engine's download event: it is posted and answered afterwards.
#include <optional>
#include <string>

#include "html_app/launcher_values.h"
#include "webview/shell.h"

namespace kasanemi {

struct App;

// DOWNLOAD_DIR (created when missing) joined with the proposed file name; no value when
// there is no fixed folder or it cannot be made.
std::optional<std::string> fixed_path(const LauncherValues& values, const std::string& proposed);

// The Save As dialog for one proposed path.
webview::SaveDialogOptions save_dialog_options(const LauncherValues& values, const std::string& proposed);

// Installs the launcher's download handling on the shell.
bool patch_downloads(App& app, webview::Shell& shell);

}  // namespace kasanemi
