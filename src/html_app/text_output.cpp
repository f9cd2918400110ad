#include "html_app/text_output.h"

#include <cstdio>

#include "html_app/dialogs.h"

namespace kasanemi {
namespace {

void show_text(const LauncherValues& v, const std::string& text) {
  if (platform::has_standard_output()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return;
  }
  dialog(v, platform::MessageKind::information, text);
}

}  // namespace

// Short forms until the full texts and the text window land.
void show_help(const LauncherValues& v, const std::optional<std::string>& offending) {
  std::string text;
  if (offending) text += "そのオプションは使えません：" + *offending + "\n\n";
  text += v.APP_TITLE + " " + v.APP_VERSION + "\n使い方: " + v.EXE_NAME + " [--help | --version | --install]";
  show_text(v, text);
}

void show_version(const LauncherValues& v) {
  show_text(v, v.APP_TITLE + " " + v.APP_VERSION + "\n設定: " + v.CONFIG_STATE);
}

}  // namespace kasanemi
