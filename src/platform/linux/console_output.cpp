#include "platform/console_output.h"

#include <unistd.h>

#include <cstdio>

#include "platform/linux/write_all.h"
#include "platform/platform.h"

namespace kasanemi::platform {

bool write_printed_text(const std::string& text) {
  if (!has_standard_output()) return false;
  std::fflush(stdout);
  bool reader_gone = false;
  const bool written = linux_io::write_all_to_pipe(STDOUT_FILENO, text, reader_gone);
  // A reader that closed the pipe (`| head`, `| true`) took what it wanted: the text went
  // where it was sent, so no window follows and the exit status is the usual one.
  return written || reader_gone;
}

// Terminals, files and pipes here all take UTF-8.
unsigned redirect_code_page() { return 65001; }

}  // namespace kasanemi::platform
