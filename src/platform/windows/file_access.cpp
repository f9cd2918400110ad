// Files by handle: opened once, its kind asked of the handle, read from that same handle.
#include <windows.h>

#include "platform/file_access.h"
#include "platform/windows/wide.h"

namespace kasanemi::platform {

// A failed open or size query fills only error and leaves outcome at its initial value; bytes
// carries data only when outcome is ok.
FileBytes read_regular_file(const std::string& path, std::uintmax_t max_bytes) {
  FileBytes result;
  const std::wstring wide = wide_from_utf8(path);
  // Directories are caught by path first, because CreateFileW without FILE_FLAG_BACKUP_SEMANTICS
  // fails on them and would report a mere access error. A failed attribute query falls through, so
  // the open below supplies the error.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result.outcome = ReadOutcome::not_regular;
    return result;
  }
  // Opening a pipe's client end fails at once when no server waits, so this never blocks.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    result.error = system_message(GetLastError());
    return result;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result.outcome = ReadOutcome::not_regular;
  } else if (!GetFileSizeEx(file, &size)) {
    result.error = system_message(GetLastError());
  } else if (static_cast<std::uintmax_t>(size.QuadPart) > max_bytes) {
    result.outcome = ReadOutcome::too_large;
  } else {
    char buffer[65536];
    result.outcome = ReadOutcome::ok;
    while (true) {
      DWORD n = 0;
      if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
        result.outcome = ReadOutcome::unreadable;
        result.error = system_message(GetLastError());
        break;
      }
      if (n == 0) break;
      // The file stays open to other writers and may have grown since GetFileSizeEx, so the limit
      // is tested again before the append: with a limit of 100000, a second full buffer (131072
      // bytes in all) ends as too_large.
      if (result.bytes.size() + n > max_bytes) {
        result.outcome = ReadOutcome::too_large;
        break;
      }
      result.bytes.append(buffer, n);
    }
    // A read that stopped midway hands over no partial content.
    if (result.outcome != ReadOutcome::ok) result.bytes.clear();
  }
  CloseHandle(file);
  return result;
}

bool owned_by_current_user(const std::string&) { return true; }

bool make_private(const std::string&, std::string&) { return true; }

}  // namespace kasanemi::platform
