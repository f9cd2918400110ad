/*
 * Builds the texts shown when the web view cannot be loaded or the page is not found, from the
 * launcher's values and the platform's runtime help.
 */
#include "html_app/messages.h"

#include "webview/shell.h"

namespace kasanemi {

std::string shell_failure_message(const LauncherValues& v, const std::string& kind, const std::string& error) {
  const auto help = webview::runtime_help();
  return help.shell_name + "の読み込みに失敗しました。\n\nエラー内容:\n" + kind + ": " + error + "\n\n" +
         help.runtime_heading + "\n" + v.EXE_PATH + "\n\n" + help.install_sentence + "\n    " + help.install_command;
}

std::string page_missing_message(const LauncherValues& v) {
  // The last line reflects find_html, which accepts names differing in their last digits.
  return "HTML が見つかりません。\n\n" + v.HTML_PATH + "\n\nこの実行体と同じフォルダに " + v.HTML_NAME +
         " を置いてください。\n（版だけ違う名前でも構いません。一番新しい版を使います）";
}

}  // namespace kasanemi
