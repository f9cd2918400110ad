/*
 * Builds the Japanese texts shown when the shell, its engine or the page fails. The shell and
 * engine messages differ in their headline and advice and share failure_body for the rest, while
 * runtime_help supplies the wording about the runtime.
 */
#include "html_app/messages.h"

#include "webview/shell.h"

namespace kasanemi {

namespace {

std::string failure_body(const LauncherValues& v, const std::string& kind, const std::string& error,
                         const std::string& advice) {
  const auto help = webview::runtime_help();
  // Starts with a blank line because callers put it straight after their headline sentence. The
  // advice comes from the caller, and the install command below it is the same in every case.
  return "\n\nエラー内容:\n" + kind + ": " + error + "\n\n" + help.runtime_heading + "\n" + v.EXE_PATH + "\n\n" +
         advice + "\n    " + help.install_command;
}

}  // namespace

std::string shell_failure_message(const LauncherValues& v, const std::string& kind, const std::string& error) {
  const auto help = webview::runtime_help();
  return help.shell_name + "の読み込みに失敗しました。" + failure_body(v, kind, error, help.install_sentence);
}

std::string engine_failure_message(const LauncherValues& v, const std::string& kind, const std::string& error,
                                   bool runtime_too_old) {
  const auto help = webview::runtime_help();
  // An outdated runtime gets the update sentence, any other engine failure the install sentence.
  if (runtime_too_old)
    return help.shell_name + "が古いため、起動できませんでした。" + failure_body(v, kind, error, help.update_sentence);
  return help.shell_name + "を起動できませんでした。" + failure_body(v, kind, error, help.install_sentence);
}

std::string page_lost_message(const std::string& detail) {
  return "表示が止まったため、画面を作り直しました。画面に出ていた比較の結果は失われました。\n"
         "お手数ですが、比べるファイルをもう一度読み込んでください。\n\n（" + detail + "）";
}

std::string page_missing_message(const LauncherValues& v) {
  return "HTML が見つかりません。\n\n" + v.HTML_PATH + "\n\nこの実行体と同じフォルダに " + v.HTML_NAME +
         " を置いてください。\n（版だけ違う名前でも構いません。一番新しい版を使います）";
}

}  // namespace kasanemi
