#pragma once
// Where the page's downloads go: a fixed folder, or a place the user picks. The dialog is
// never shown inside the engine's download event: it is posted and answered afterwards, one
// download at a time in the order they started. No existing file is replaced without the
// user's word: without asking, a taken name becomes "name (1).ext", "name (2).ext", ...
#include <functional>
#include <optional>
#include <string>

#include "html_app/launcher_values.h"
#include "webview/shell.h"

namespace kasanemi {

struct App;

// DOWNLOAD_DIR (created when missing) joined with the proposed file name; no value when
// there is no fixed folder or it cannot be made.
std::optional<std::string> fixed_path(const LauncherValues& values, const std::string& proposed);

// Where a download goes without asking: DOWNLOAD_DIR when it can be made, else the proposed
// folder (created when missing); the proposed name, numbered when `taken` says it is in use.
// No value when neither folder can be made.
std::optional<std::string> place_without_asking(const LauncherValues& values, const std::string& proposed,
                                                const std::function<bool(const std::string&)>& taken);

// The Save As dialog for one proposed path.
webview::SaveDialogOptions save_dialog_options(const LauncherValues& values, const std::string& proposed);

// Installs the launcher's download handling on the shell.
bool patch_downloads(App& app, webview::Shell& shell);

}  // namespace kasanemi
