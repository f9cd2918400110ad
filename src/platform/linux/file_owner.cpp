/*
 * Compares the owner reported by lstat with the effective user id, failure counting as false.
 */
#include "platform/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kasanemi::platform {

bool owned_by_current_user(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

}  // namespace kasanemi::platform
