/*
 * Tells whether a file-system entry belongs to the account this process runs as, by comparing the
 * user SID in the process token with the owner SID in the entry's security descriptor. Both SIDs
 * are pointers into buffers held during the check, so those buffers have to outlive the
 * comparison. A step that fails yields false.
 */
#include "platform/file_owner.h"

#include <windows.h>

#include <aclapi.h>

#include <string>

#include "platform/windows/wide.h"

namespace kasanemi::platform {
namespace {

// The user of this process's token, in memory of the caller's; empty when it cannot be read.
std::string token_user() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // With no buffer this call only reports the size needed; its failure is expected, and a size
  // still 0 marks a real one.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

}  // namespace

bool owned_by_current_user(const std::string& path) {
  const std::string user = token_user();
  if (user.empty()) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring wide = wide_from_utf8(path);
  // The entry itself, not what a link points at.
  HANDLE file = CreateFileW(wide.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD got = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                    nullptr, &descriptor);
  CloseHandle(file);
  if (got != ERROR_SUCCESS) return false;
  const auto* mine = reinterpret_cast<const TOKEN_USER*>(user.data());
  const bool same = owner && EqualSid(owner, mine->User.Sid);
  // owner points into descriptor, so it is freed only after EqualSid.
  LocalFree(descriptor);
  return same;
}

}  // namespace kasanemi::platform
