#include "webview/shell.h"

#include "webview/webview2/loader.h"

namespace kasanemi::webview {

LoadResult load_shell() {
  LoadResult result;
  const auto& loader = webview2::loader_state();
  if (!loader.runtime_found) {
    result.error_kind = "RuntimeError";
    result.error = loader.failure;
    return result;
  }
  // The window on WebView2 is the next piece of the Windows shell; until it lands a present
  // runtime is reported the same way as a missing one, never as a blank window.
  result.error_kind = "NotImplementedError";
  result.error = "WebView2 の窓はこの版ではまだ使えません（ランタイム " + loader.runtime_version + "）";
  return result;
}

// Private mode makes a fresh profile in the temporary folder and removes it at the end.
ThrowawayProfileText throwaway_profile_text() {
  return {"使い捨て（毎回 %TEMP% に作成し、終了時に破棄）", "使い捨て（起動のたびに %TEMP% へ作成）"};
}

RuntimeHelp runtime_help() {
  return {"表示部品（WebView2）", "使用中の実行体:",
          "WebView2 ランタイムが入っていない場合は、次のページから入れてください:",
          "https://go.microsoft.com/fwlink/p/?LinkId=2124703"};
}

}  // namespace kasanemi::webview
