#include "html_app/dialogs.h"

#include <cstdio>

namespace kasanemi {

void dialog(const LauncherValues& values, platform::MessageKind kind, const std::string& message) {
  if (platform::message_box(kind, values.APP_TITLE, message)) return;
  if (platform::has_standard_output()) {
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}

int fail(const LauncherValues& values, const std::string& message) {
  dialog(values, platform::MessageKind::error, message);
  return 1;
}

}  // namespace kasanemi
