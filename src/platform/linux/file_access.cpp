// Files by descriptor: opened once, examined with fstat, read from that same descriptor, so
// that what is checked is what is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_access.h"

namespace kasanemi::platform {

FileBytes read_regular_file(const std::string& path, std::uintmax_t max_bytes) {
  FileBytes result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result.error = std::strerror(errno);
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    result.outcome = ReadOutcome::not_regular;
  } else if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
    result.outcome = ReadOutcome::too_large;
  } else {
    // The size may grow while it is read: the bound holds for what is read, not what was seen.
    char buffer[65536];
    result.outcome = ReadOutcome::ok;
    while (true) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        result.outcome = ReadOutcome::unreadable;
        result.error = std::strerror(errno);
        break;
      }
      if (result.bytes.size() + static_cast<std::size_t>(n) > max_bytes) {
        result.outcome = ReadOutcome::too_large;
        break;
      }
      result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    if (result.outcome != ReadOutcome::ok) result.bytes.clear();
  }
  ::close(fd);
  return result;
}

bool owned_by_current_user(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid();
}

bool make_private(const std::string& path, std::string& error) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    error = std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  if (S_ISLNK(info.st_mode)) return true;
  const mode_t mode = S_ISDIR(info.st_mode) ? 0700 : 0600;
  if ((info.st_mode & 07777) == mode) return true;
  if (::chmod(path.c_str(), mode) != 0) {
    error = std::string(std::strerror(errno)) + ": " + path;
    return false;
  }
  return true;
}

}  // namespace kasanemi::platform
