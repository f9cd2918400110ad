// The boxes the user reads when the web engine does not start: which step failed and the
// system's reason come first; the advice says "install" or "update" as the case is.
#include <gtest/gtest.h>

#include "html_app/messages.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

TEST(LauncherMessages, AnEngineThatDoesNotStartIsToldWithItsReasonAndTheRightAdvice) {
  LauncherValues v;
  v.EXE_PATH = "C:\\Users\\山田 太郎\\デスクトップ\\新しいフォルダー (2)\\カサネミ.exe";
  const auto help = webview::runtime_help();
  const std::string reason = "WebView2 の環境を作れません: アクセスが拒否されました。 (0x80070005)";
  const std::string failed = engine_failure_message(v, "WebView2Error", reason, false);
  EXPECT_EQ(failed, help.shell_name + "を起動できませんでした。\n\nエラー内容:\nWebView2Error: " + reason + "\n\n" +
                        help.runtime_heading + "\n" + v.EXE_PATH + "\n\n" + help.install_sentence + "\n    " +
                        help.install_command);
  const std::string old = engine_failure_message(v, "RuntimeError", "古い", true);
  EXPECT_TRUE(old.starts_with(help.shell_name + "が古いため、起動できませんでした。\n")) << old;
  EXPECT_NE(old.find(help.update_sentence + "\n    " + help.install_command), std::string::npos) << old;
  EXPECT_EQ(old.find(help.install_sentence), std::string::npos) << "the not-installed advice is not repeated";
  EXPECT_NE(help.update_sentence, help.install_sentence);
}

TEST(LauncherMessages, APageLostToTheEngineSaysTheComparisonIsGone) {
  const std::string text = page_lost_message("ページが応答しなくなったため、読み込み直しました");
  EXPECT_TRUE(text.starts_with("表示が止まったため、画面を作り直しました。画面に出ていた比較の結果は失われました。\n")) << text;
  EXPECT_TRUE(text.ends_with("（ページが応答しなくなったため、読み込み直しました）")) << text;
}

}  // namespace
}  // namespace kasanemi
