#include "platform/console_output.h"

#include <cstdio>

#include "platform/platform.h"

namespace kasanemi::platform {

bool write_printed_text(const std::string& text) {
  if (!has_standard_output()) return false;
  std::clearerr(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Terminals, files and pipes here all take UTF-8.
unsigned redirect_code_page() { return 65001; }

}  // namespace kasanemi::platform
