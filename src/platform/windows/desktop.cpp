/*
 * Hands files, folders and text to the Windows shell: it shows an item in Explorer, opens files
 * with their associated program, fills the clipboard, looks up file associations and writes
 * temporary files. Text comes in as UTF-8 and is converted to wide strings for the Windows calls.
 * Showing an item is a chain of three attempts, the last of which goes through open_folder to
 * shell_open. Apart from temp_folder, which has a fallback path, failure comes back as false or an
 * empty string, with a reason where the function takes `error`. No state is kept between calls.
 */
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/paths.h"
#include "platform/desktop.h"
#include "platform/windows/com.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

namespace {

// ShellExecuteExW with the default verb; false with the system's reason.
bool shell_open(const std::string& target, std::string& error) {
  // Must outlive the ShellExecuteExW call, because info.lpFile only points into it.
  const std::wstring wide = wide_from_utf8(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC makes the call finish its work before it returns, so the calling thread needs no
  // message loop and may end soon after. NO_UI suppresses the system's error dialogs, which leaves
  // `error` as the only report.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info)) return true;
  error = "ShellExecuteExW: " + system_message(GetLastError());
  return false;
}

// The shell's own call: Explorer on the folder with the item selected, reusing an open
// window on that folder where there is one.
bool select_in_explorer(const std::string& path, std::string& error) {
  // The shell calls below need COM on this thread. Declared first, the apartment outlives them.
  ComApartment apartment;
  if (!apartment.usable()) {
    error = "CoInitializeEx failed";
    return false;
  }
  PIDLIST_ABSOLUTE item = nullptr;
  HRESULT result = SHParseDisplayName(wide_from_utf8(path).c_str(), nullptr, &item, 0, nullptr);
  if (SUCCEEDED(result)) {
    // With a count of 0 the item list names the item itself: its parent folder is opened and the
    // item is selected there.
    result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    CoTaskMemFree(item);
  }
  if (SUCCEEDED(result)) return true;
  error = "SHOpenFolderAndSelectItems: " + system_message(static_cast<unsigned long>(result));
  return false;
}

// Explorer's own command line for the same, in a process of its own.
bool start_explorer_selecting(const std::string& path, std::string& error) {
  // CreateProcessW may write into the command line it is given, so this is a modifiable string and
  // not a literal or c_str().
  std::wstring command = L"explorer.exe /select,\"" + wide_from_utf8(path) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    error = "explorer /select: " + system_message(GetLastError());
    return false;
  }
  // Closing the handles does not end Explorer. True means only that the process started, not that
  // the item was found or shown.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

// Tries the shell call, then a new Explorer process, then the plain folder, and stops at the first
// that succeeds. `error` is written only when all three fail, and then holds the three reasons
// joined with " / ".
bool show_in_file_manager(const std::string& path, std::string& error) {
  std::string shell_error;
  if (select_in_explorer(path, shell_error)) return true;
  std::string explorer_error;
  if (start_explorer_selecting(path, explorer_error)) return true;
  // Without the selection, the folder is still the right place to land.
  std::string folder_error;
  if (open_folder(parent_folder(path), folder_error)) return true;
  error = shell_error + " / " + explorer_error + " / " + folder_error;
  return false;
}

bool open_folder(const std::string& folder, std::string& error) { return shell_open(folder, error); }

bool set_clipboard_text(const std::string& text) {
  const std::wstring wide = wide_from_utf8(text);
  // CF_UNICODETEXT has to end in a zero character, hence the one extra: "abc" takes 4 characters,
  // 8 bytes. Empty text still places a terminator.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  // The clipboard takes only movable global memory, which has to be locked to get a pointer for
  // the copy.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return false;
  void* target = GlobalLock(memory);
  if (!target) {
    GlobalFree(memory);
    return false;
  }
  std::memcpy(target, wide.c_str(), bytes);
  GlobalUnlock(memory);
  // Fails while another program holds the clipboard open. The block still belongs to this function
  // then and is freed here.
  if (!OpenClipboard(nullptr)) {
    GlobalFree(memory);
    return false;
  }
  EmptyClipboard();
  const bool placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  CloseClipboard();
  if (!placed) GlobalFree(memory);  // the clipboard owns it only once placed
  return placed;
}

// Looks up the type registered for the extension, taken from the last dot on: "a.tar.gz" asks for
// ".gz". No dot, no registry key, or a value that is not a plain string gives an empty result.
std::string mime_type_for_name(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos) return {};
  const std::wstring extension = wide_from_utf8(file_name.substr(dot));
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, extension.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  wchar_t value[256] = {};
  // Registry strings may be stored without a terminator. Offering one character less than the
  // zeroed buffer holds keeps a zero at the end; a value longer than that makes the query fail.
  DWORD size = sizeof value - sizeof(wchar_t);
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExW(key, L"Content Type", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return utf8_from_wide(value);
}

std::string temp_folder() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // On success the length excludes the terminator. A larger number is the size that would have
  // been needed, and the buffer then holds no usable path.
  if (length == 0 || length > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring folder(buffer, length);
  // Drops the trailing separator but keeps a drive root whole: "C:\Temp\" becomes "C:\Temp", while
  // "C:\" stays, since "C:" alone means the current folder of that drive.
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return utf8_from_wide(folder);
}

// Creates a new file in the temporary folder, writes the bytes and returns its path; the caller
// then has the file to delete. Empty `bytes` gives an empty file. Only a name that is already
// taken leads to another attempt, up to 100; other failures end the call at once.
std::string write_temp_file(const std::string& prefix, const std::string& suffix, const std::string& bytes,
                            std::string& error) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string unique;
    // sizeof counts the literal's terminator, so the divisor is 36 and the zero character is never
    // picked.
    for (int i = 0; i < 8; ++i) unique += kLetters[random() % (sizeof kLetters - 1)];
    const std::string path = path_join(temp_folder(), prefix + unique + suffix);
    // CREATE_NEW: never an existing file, so two writers cannot share one name.
    HANDLE file = CreateFileW(wide_from_utf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      error = "一時ファイルを作れませんでした: " + system_message(GetLastError());
      return {};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      // WriteFile takes a 32-bit count, so large data goes out in pieces of at most 1 GiB: 2.5 GiB
      // takes at least three writes. `done` advances by what was really written, which covers
      // short writes.
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
      if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) break;
      done += written;
    }
    const bool closed = CloseHandle(file) != 0;
    // A failed close counts as a failed write. The handle was opened without sharing, so it has to
    // be closed before the incomplete file can be deleted.
    if (done != bytes.size() || !closed) {
      error = "一時ファイルに書けませんでした: " + path;
      DeleteFileW(wide_from_utf8(path).c_str());
      return {};
    }
    return path;
  }
  error = "一時ファイルの名前を決められませんでした";
  return {};
}

bool open_with_default_program(const std::string& path, std::string& error) { return shell_open(path, error); }

std::string default_program_call() { return "ShellExecuteW"; }

// Returns the name of the opener that was started, or an empty string with the reason in `error`.
// The name confirms the start of explorer.exe, not that the file opened.
std::string start_opener(const std::string& path, std::string& error) {
  // explorer.exe opens a file with its associated program in a process of its own.
  const std::wstring command = L"explorer.exe \"" + wide_from_utf8(path) + L"\"";
  std::wstring mutable_command = command;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, mutable_command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    error = "explorer: " + system_message(GetLastError());
    return {};
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return "explorer";
}

// Goes from MIME type to extension, from there to the associated executable, and returns the file
// name without its folder. A step that finds nothing ends the search with an empty string.
std::string default_program_name(const std::string& mime_type) {
  // Registered MIME types name their extension under MIME\Database\Content Type.
  const std::wstring key_name = L"MIME\\Database\\Content Type\\" + wide_from_utf8(mime_type);
  wchar_t extension[64] = {};
  DWORD size = sizeof extension - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key_name.c_str(), L"Extension", RRF_RT_REG_SZ, nullptr, extension, &size) !=
      ERROR_SUCCESS)
    return {};
  wchar_t program[MAX_PATH] = {};
  // Counted in characters, terminator included, unlike the byte count RegGetValueW takes above.
  DWORD length = MAX_PATH;
  if (FAILED(AssocQueryStringW(ASSOCF_NONE, ASSOCSTR_EXECUTABLE, extension, nullptr, program, &length))) return {};
  return file_name(utf8_from_wide(program));
}

}  // namespace kasanemi::platform
