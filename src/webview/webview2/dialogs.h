#pragma once
// The system's file dialogs (IFileOpenDialog, IFileSaveDialog), modal on an owner window.
// UI thread, inside a COM apartment. No value: cancelled, or the dialog could not be shown.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "webview/shell.h"

namespace kasanemi::webview::webview2 {

std::optional<std::vector<std::string>> open_files(HWND owner, const std::string& title,
                                                   const std::vector<FileFilter>& filters, bool multiple);

std::optional<std::string> save_file(HWND owner, const SaveDialogOptions& options);

}  // namespace kasanemi::webview::webview2
