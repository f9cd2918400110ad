// The scripts a shell puts into the page: whatever the launcher hands in (method names, an
// event's name, a style sheet) goes in as a literal, never as script of its own.
#include <gtest/gtest.h>

#include <string>

#include "webview/page_scripts.h"

namespace kasanemi::webview {
namespace {

TEST(PageScripts, ValuesGoInAsLiterals) {
  EXPECT_EQ(bridge_script("((m) => m)(__KASANEMI_METHODS__);", {"log", "save_text"}),
            R"(((m) => m)(["log","save_text"]);)");
  EXPECT_EQ(style_script("s.textContent = __KASANEMI_STYLE__;", "a::after { content: '\"'; }\n"),
            R"(s.textContent = "a::after { content: '\"'; }\n";)");
  EXPECT_EQ(page_event_script("x\"));alert(1);//", R"({"a":1})"),
            R"(window.dispatchEvent(new CustomEvent("x\"));alert(1);//", {detail: {"a":1}}));)");
}

TEST(PageScripts, AScriptWithoutItsPlaceIsLeftAsItIs) {
  EXPECT_EQ(bridge_script("(() => {})();", {"log"}), "(() => {})();");
}

}  // namespace
}  // namespace kasanemi::webview
