#include <windows.h>
#include <shlobj.h>

#include "platform/shortcuts.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

std::optional<std::string> registered_folder(ShortcutPlace place) {
  wchar_t* path = nullptr;
  const KNOWNFOLDERID& id = place == ShortcutPlace::desktop ? FOLDERID_Desktop : FOLDERID_Programs;
  std::optional<std::string> result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    result = utf8_from_wide(path);
  CoTaskMemFree(path);
  return result;
}

std::string shortcut_suffix() { return ".lnk"; }

// .lnk files through the shell's link object come with the Windows desktop layer.
bool create_shortcut(ShortcutPlace, const Shortcut&) { return false; }

namespace xdg {

// No freedesktop installer tool on Windows.
bool install_with_tool(ShortcutPlace, const Shortcut&) { return false; }

}  // namespace xdg

}  // namespace kasanemi::platform
