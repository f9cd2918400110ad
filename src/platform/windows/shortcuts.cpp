// Shortcuts as shell links (.lnk) written through the shell's own link object.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "core/paths.h"
#include "platform/console_output.h"
#include "platform/shortcuts.h"
#include "platform/windows/com.h"
#include "platform/windows/command_line.h"
#include "platform/windows/link_info.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

constexpr int kLongPath = 32768;

// The link is saved beside its final name first, so an existing shortcut is replaced whole
// or not at all.
std::wstring temporary_name_beside(const std::wstring& link_path) {
  std::random_device seed;
  const auto unique = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(seed() & 0xFFFFFF);
  return link_path + L"." + unique + L".tmp";
}

// This program's code page is UTF-8, so the shell wrote the link's ANSI path in UTF-8; it is
// written again in the system's code page, which other programs read it in, with its UTF-16
// form beside it. A link that cannot be rewritten stays as the shell wrote it.
void write_ansi_paths_in_system_code_page(const std::wstring& link_path) {
  const unsigned system = redirect_code_page();
  if (GetACP() == system) return;
  const std::filesystem::path path(link_path);
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto rewritten = with_system_link_info(bytes, GetACP(), system);
  if (!rewritten) return;
  const std::wstring beside = link_path + L".ansi";
  {
    std::ofstream out(std::filesystem::path(beside), std::ios::binary | std::ios::trunc);
    out.write(rewritten->data(), static_cast<std::streamsize>(rewritten->size()));
    if (!out.flush()) {
      out.close();
      DeleteFileW(beside.c_str());
      return;
    }
  }
  if (!MoveFileExW(beside.c_str(), link_path.c_str(), MOVEFILE_REPLACE_EXISTING)) DeleteFileW(beside.c_str());
}

bool save_link(const Shortcut& shortcut) {
  ComApartment apartment;
  if (!apartment.usable()) return false;
  ComRef<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
    return false;
  const std::wstring target = wide_from_utf8(shortcut.target);
  if (FAILED(link->SetPath(target.c_str()))) return false;
  if (!shortcut.arguments.empty() && FAILED(link->SetArguments(wide_from_utf8(shortcut.arguments).c_str())))
    return false;
  if (FAILED(link->SetWorkingDirectory(wide_from_utf8(shortcut.working_folder).c_str()))) return false;
  if (FAILED(link->SetDescription(wide_from_utf8(shortcut.description).c_str()))) return false;
  // The target's first icon; a failure here leaves the shell's default, which is no reason to stop.
  link->SetIconLocation(target.c_str(), 0);

  ComRef<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return false;
  const std::wstring final_path = wide_from_utf8(shortcut.link_path);
  const std::wstring temporary = temporary_name_beside(final_path);
  if (FAILED(file->Save(temporary.c_str(), TRUE))) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  write_ansi_paths_in_system_code_page(temporary);
  if (!MoveFileExW(temporary.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// The second route: PowerShell with the WScript.Shell object, for machines where the shell's
// link object is not reachable from here. Policy may block it, so it only follows the first.
void save_with_powershell(const Shortcut& shortcut) {
  constexpr DWORD kWaitMs = 60'000;
  std::wstring command = L"powershell -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command " +
                         command_line_argument(wide_from_utf8(powershell::shortcut_command(shortcut)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &startup, &process))
    return;
  // Its exit status is not looked at: only the file counts.
  WaitForSingleObject(process.hProcess, kWaitMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

std::string text_from(const std::vector<wchar_t>& buffer) {
  return utf8_from_wide(std::wstring_view(buffer.data()));
}

}  // namespace

std::optional<std::string> registered_folder(ShortcutPlace place) {
  wchar_t* path = nullptr;
  const KNOWNFOLDERID& id = place == ShortcutPlace::desktop ? FOLDERID_Desktop : FOLDERID_Programs;
  std::optional<std::string> result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path)
    result = utf8_from_wide(path);
  CoTaskMemFree(path);
  return result;
}

bool make_standard_folder(ShortcutPlace place) {
  if (place != ShortcutPlace::menu) return false;
  wchar_t* path = nullptr;
  const bool made = SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, KF_FLAG_CREATE, nullptr, &path)) && path;
  CoTaskMemFree(path);
  return made;
}

std::string shortcut_suffix() { return ".lnk"; }

bool create_shortcut(ShortcutPlace, const Shortcut& shortcut) {
  if (save_link(shortcut) && is_regular_file(shortcut.link_path)) return true;
  save_with_powershell(shortcut);
  return is_regular_file(shortcut.link_path);
}

std::optional<Shortcut> read_shortcut(const std::string& link_path) {
  ComApartment apartment;
  if (!apartment.usable()) return std::nullopt;
  ComRef<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out())))
    return std::nullopt;
  ComRef<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out()))) return std::nullopt;
  if (FAILED(file->Load(wide_from_utf8(link_path).c_str(), STGM_READ))) return std::nullopt;

  Shortcut shortcut;
  shortcut.link_path = link_path;
  shortcut.name = file_stem(file_name(link_path));
  std::vector<wchar_t> buffer(kLongPath, L'\0');
  // The path as stored, no search for a moved target: from the item list, whose names are
  // UTF-16, else from the link's path field, which a reader takes in its own code page.
  PIDLIST_ABSOLUTE items = nullptr;
  const bool from_items = SUCCEEDED(link->GetIDList(&items)) && items && SHGetPathFromIDListW(items, buffer.data());
  CoTaskMemFree(items);
  if (!from_items) {
    buffer.assign(kLongPath, L'\0');
    if (FAILED(link->GetPath(buffer.data(), kLongPath, nullptr, SLGP_RAWPATH))) return std::nullopt;
  }
  shortcut.target = text_from(buffer);
  buffer.assign(kLongPath, L'\0');
  if (SUCCEEDED(link->GetWorkingDirectory(buffer.data(), kLongPath))) shortcut.working_folder = text_from(buffer);
  buffer.assign(kLongPath, L'\0');
  if (SUCCEEDED(link->GetDescription(buffer.data(), INFOTIPSIZE))) shortcut.description = text_from(buffer);
  buffer.assign(kLongPath, L'\0');
  if (SUCCEEDED(link->GetArguments(buffer.data(), kLongPath))) shortcut.arguments = text_from(buffer);
  return shortcut;
}

namespace xdg {

// No freedesktop installer tool on Windows.
bool install_with_tool(ShortcutPlace, const Shortcut&) { return false; }

}  // namespace xdg

}  // namespace kasanemi::platform
