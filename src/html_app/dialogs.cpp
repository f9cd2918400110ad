/*
 * Tries the message box first and prints the text, with a line end added, only when that call
 * returns false; the message kind is lost in print.
 */
#include "html_app/dialogs.h"

#include "platform/console_output.h"

namespace kasanemi {

void dialog(const LauncherValues& values, platform::MessageKind kind, const std::string& message) {
  if (platform::message_box(kind, values.APP_TITLE, message)) return;
  platform::write_printed_text(message + "\n");
}

int fail(const LauncherValues& values, const std::string& message) {
  dialog(values, platform::MessageKind::error, message);
  return 1;
}

}  // namespace kasanemi
