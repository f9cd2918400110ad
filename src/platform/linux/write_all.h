#pragma once
// Whole writes to a file descriptor, for the Linux platform files.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace kasanemi::platform::linux_io {

// Writes everything, retrying short and interrupted writes; errno tells why it stopped early.
inline bool write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The same into a pipe whose reader may be gone. A write to such a pipe raises SIGPIPE in the
// writing thread; blocked here, it stays pending and the write fails with EPIPE; the pending
// signal is then taken back, so the process-wide disposition (which children inherit) is left
// alone. `reader_gone` tells that case apart.
inline bool write_all_to_pipe(int fd, std::string_view bytes, bool& reader_gone) {
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const bool written = write_all(fd, bytes);
  reader_gone = !written && errno == EPIPE;
  if (reader_gone && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written;
}

}  // namespace kasanemi::platform::linux_io
