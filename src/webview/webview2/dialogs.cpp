/*
 * Shows the open and save dialogs and carries texts between the program's UTF-8 and the system's
 * UTF-16. Both functions create a dialog, set options, title and filters, block in Show, and read
 * the result only after Show succeeds. The helpers above them prepare filters and options and turn
 * a chosen shell item into a path.
 */
#include "webview/webview2/dialogs.h"

#include <shobjidl.h>

#include "platform/windows/com.h"
#include "platform/windows/wide.h"

namespace kasanemi::webview::webview2 {
namespace {

using platform::ComRef;

// The filters in the dialog's form; the wide texts live as long as the list.
class FilterList {
 public:
  explicit FilterList(const std::vector<FileFilter>& filters) {
    for (const auto& filter : filters) {
      std::string spec;
      // Patterns are joined with semicolons: "*.png" and "*.jpg" become "*.png;*.jpg".
      for (const auto& pattern : filter.patterns) spec += (spec.empty() ? "" : ";") + pattern;
      _texts.emplace_back(platform::wide_from_utf8(filter.name), platform::wide_from_utf8(spec));
    }
    // Pointers are taken only once _texts is complete. Growing the vector moves its strings, and a
    // short string keeps its characters inside itself, so earlier pointers would dangle.
    for (const auto& [name, spec] : _texts) _specs.push_back({name.c_str(), spec.c_str()});
  }
  void apply(IFileDialog* dialog) const {
    if (_specs.empty()) return;
    dialog->SetFileTypes(static_cast<UINT>(_specs.size()), _specs.data());
    // The index counts from 1, so this picks the first filter.
    dialog->SetFileTypeIndex(1);
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> _texts;
  std::vector<COMDLG_FILTERSPEC> _specs;
};

std::optional<std::string> file_path_of(IShellItem* item) {
  wchar_t* path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  std::string utf8 = platform::utf8_from_wide(path);
  // The shell allocates the path and leaves freeing it to the caller.
  CoTaskMemFree(path);
  return utf8;
}

void add_options(IFileDialog* dialog, FILEOPENDIALOGOPTIONS extra) {
  // Adds to the options the dialog already has, since SetOptions replaces the whole set.
  // FOS_FORCEFILESYSTEM limits the choice to items with a file system path, which file_path_of
  // needs.
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  dialog->SetOptions(options | FOS_FORCEFILESYSTEM | extra);
}

// The extension of the first filter's first pattern ("*.txt" → "txt"): a name typed without
// one gets it, as the system's own programs do.
std::wstring default_extension(const std::vector<FileFilter>& filters) {
  if (filters.empty() || filters.front().patterns.empty()) return {};
  const std::string& pattern = filters.front().patterns.front();
  // A wildcard after the leading "*." leaves no usable extension: "*.*" gives nothing, while
  // "*.tar.gz" gives "tar.gz".
  if (!pattern.starts_with("*.") || pattern.find_first_of("*?", 2) != std::string::npos) return {};
  return platform::wide_from_utf8(pattern.substr(2));
}

}  // namespace

std::optional<std::vector<std::string>> open_files(HWND owner, const std::string& title,
                                                   const std::vector<FileFilter>& filters, bool multiple) {
  ComRef<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, dialog.out())))
    return std::nullopt;
  FILEOPENDIALOGOPTIONS extra = FOS_FILEMUSTEXIST;
  if (multiple) extra |= FOS_ALLOWMULTISELECT;
  add_options(dialog.get(), extra);
  dialog->SetTitle(platform::wide_from_utf8(title).c_str());
  const FilterList list(filters);
  list.apply(dialog.get());
  // Cancelling arrives here as a failure code too, so it looks the same to the caller as a dialog
  // that could not open.
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComRef<IShellItemArray> items;
  if (FAILED(dialog->GetResults(reinterpret_cast<IShellItemArray**>(items.out())))) return std::nullopt;
  DWORD count = 0;
  items->GetCount(&count);
  std::vector<std::string> chosen;
  for (DWORD i = 0; i < count; ++i) {
    ComRef<IShellItem> item;
    // An item that cannot be read or has no path is skipped, so the list may be shorter than the
    // selection, even empty.
    if (FAILED(items->GetItemAt(i, reinterpret_cast<IShellItem**>(item.out())))) continue;
    if (auto path = file_path_of(item.get())) chosen.push_back(std::move(*path));
  }
  return chosen;
}

std::optional<std::string> save_file(HWND owner, const SaveDialogOptions& options) {
  ComRef<IFileSaveDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog, dialog.out())))
    return std::nullopt;
  add_options(dialog.get(), FOS_OVERWRITEPROMPT);
  dialog->SetTitle(platform::wide_from_utf8(options.title).c_str());
  const FilterList list(options.filters);
  list.apply(dialog.get());
  // Without a plain extension in the first filter, a typed name is left as it is.
  if (const std::wstring extension = default_extension(options.filters); !extension.empty())
    dialog->SetDefaultExtension(extension.c_str());
  if (!options.folder.empty()) {
    ComRef<IShellItem> folder;
    // A folder that cannot be resolved, for instance a deleted one, is no error; the dialog then
    // picks its own starting place.
    if (SUCCEEDED(SHCreateItemFromParsingName(platform::wide_from_utf8(options.folder).c_str(), nullptr, IID_IShellItem,
                                              folder.out())))
      dialog->SetFolder(folder.get());
  }
  dialog->SetFileName(platform::wide_from_utf8(options.file_name).c_str());
  if (FAILED(dialog->Show(owner))) return std::nullopt;
  ComRef<IShellItem> item;
  if (FAILED(dialog->GetResult(reinterpret_cast<IShellItem**>(item.out())))) return std::nullopt;
  return file_path_of(item.get());
}

}  // namespace kasanemi::webview::webview2
