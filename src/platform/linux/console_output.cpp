#include "platform/console_output.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/linux/write_all.h"
#include "platform/platform.h"

namespace kasanemi::platform {

bool write_printed_text(const std::string& text) {
  if (!has_standard_output()) return false;
  std::fflush(stdout);
  // A write to a pipe nobody reads raises SIGPIPE in the writing thread. Blocked here, it
  // stays pending and the write fails with EPIPE; the pending signal is then taken back, so
  // the process-wide disposition (which children inherit) is left alone.
  sigset_t pipe_signal, previous, pending;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  sigemptyset(&pending);
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const bool written = linux_io::write_all(STDOUT_FILENO, text);
  // A reader that closed the pipe (`| head`, `| true`) took what it wanted: the text went
  // where it was sent, so no window follows and the exit status is the usual one.
  const bool reader_gone = !written && errno == EPIPE;
  if (reader_gone && !was_pending) {
    const timespec no_wait{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written || reader_gone;
}

// Terminals, files and pipes here all take UTF-8.
unsigned redirect_code_page() { return 65001; }

}  // namespace kasanemi::platform
