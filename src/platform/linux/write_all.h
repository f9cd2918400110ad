#pragma once
// Whole writes to a file descriptor, for the Linux platform files.
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kasanemi::platform::linux_io {

// Writes everything, retrying short and interrupted writes; errno tells why it stopped early.
inline bool write_all(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace kasanemi::platform::linux_io
