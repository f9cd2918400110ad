#include <cstdlib>
#include <string>
#include <vector>

#include "core/paths.h"
#include "faq/api.h"
#include "faq_fixture.h"
#include "platform/platform.h"

namespace kasanemi::faq {
namespace {

using Strings = std::vector<std::string>;

// Dialogs answered from a script, with what they were asked.
class ScriptedHost final : public WindowHost {
 public:
  bool window = true;
  std::vector<std::string> answer;
  std::vector<webview::FileFilter> filters;
  bool multiple = true;
  webview::SaveDialogOptions save;
  int shown = 0;

  FileChoice open_files(const std::string&, const std::vector<webview::FileFilter>& f, bool m) override {
    ++shown;
    filters = f;
    multiple = m;
    return {window, window ? answer : Strings{}};
  }
  FileChoice save_file(const webview::SaveDialogOptions& options) override {
    ++shown;
    save = options;
    return {window, window ? answer : Strings{}};
  }
  void page_event(const std::string&, const Json&) override {}
};

class FaqApiFixture : public FaqStoreFixture {
 protected:
  void SetUp() override {
    FaqStoreFixture::SetUp();
    api.set_host(&host);
    api.set_opener({[this](const std::string& url, std::string& error) {
                      opened.push_back("url " + url);
                      error = "no browser";
                      return open_ok;
                    },
                    [this](const std::string& path, std::string& error) {
                      opened.push_back("path " + path);
                      error = "no handler";
                      return open_ok;
                    }});
    api.attach(bridge);
  }
  Json call(const std::string& method, const Json& args = Json::array()) {
    return Json::parse(bridge.call(method, args.dump()));
  }

  FaqApi api{store};
  ScriptedHost host;
  Bridge bridge;
  Strings opened;
  bool open_ok = true;
};

TEST_F(FaqStoreFixture, AttachAddsTheScreenMethodsAndKeepsThoseTheBridgeHas) {
  Bridge bridge;
  bridge.add({"log", {}, [](const auto&) { return Json("ok"); }});
  bridge.add({"faq_list", {}, [](const auto&) { return Json("the bridge's own"); }});
  FaqApi api(store);
  api.attach(bridge);
  EXPECT_EQ(bridge.public_methods(), (Strings{"log", "faq_list", "faq_ui", "faq_open", "faq_image", "faq_save",
                                              "faq_delete", "faq_move", "faq_text", "faq_import", "faq_export"}));
  EXPECT_EQ(bridge.call("faq_list", "[]"), "\"the bridge's own\"");
  EXPECT_TRUE(bridge.has("_faq_window"));
  EXPECT_THROW(bridge.call("_faq_window", "[]"), Failure);  // private to the native side
}

TEST_F(FaqApiFixture, PageCallsReachTheStoreAndFailuresComeBackAsRecords) {
  EXPECT_EQ(call("faq_save", {{{"question", "質問"}, {"answer", "回答"}}})["id"], 1);
  const Json listed = call("faq_list");
  EXPECT_EQ(listed["hit"], 1);
  EXPECT_EQ(call("faq_list", {"zzz"})["hit"], 0);
  EXPECT_EQ(call("faq_text", {nullptr, nullptr})["text"], "FAQ（1件）\n\n1. 質問\n回答\n");
  EXPECT_EQ(call("faq_move", {1, -1}), (Json{{"ok", false}}));
  EXPECT_EQ(call("faq_delete", {{1, "two"}}),
            (Json{{"ok", false}, {"message", "ValueError: 整数ではありません: \"two\""}}));
  EXPECT_EQ(call("faq_delete", {{1}})["count"], 1);
  EXPECT_EQ(call("faq_image")["message"], "画像が見つかりません: ");
  EXPECT_THROW(call("faq_save"), Failure);  // a required argument is missing
}

TEST_F(FaqApiFixture, TheScreenPageIsReadFromTheBuiltInFolders) {
  EXPECT_EQ(call("faq_ui"),
            (Json{{"ok", false}, {"message", "faq_ui.html が見つかりません。このアプリと同じフォルダに置いてください。"}}));
  const std::string page = write("app/faq_ui.html", "<p>\x8E\xBF\x96\xE2</p>");  // Shift_JIS
  EXPECT_EQ(call("faq_ui"), (Json{{"ok", true}, {"path", page}, {"html", "<p>質問</p>"}}));
  std::filesystem::remove(page);
  std::filesystem::create_directories(page);
  EXPECT_EQ(call("faq_ui")["ok"], false);  // a folder of that name is no page
}

TEST_F(FaqApiFixture, LinksGoToTheBrowserOrTheDefaultProgram) {
  platform::set_env("FAQ_TEST_DOCS", utf8_from_path(dir / "docs"));
  write("docs/手順書.pdf", "%PDF");
  const std::string home = std::getenv("HOME");
  const std::string long_text = std::string(200, 'z');
  const struct {
    std::string link;
    Json result;
    std::string opened;
  } cases[] = {
      {"  HTTPS://example.invalid/a  ", {{"ok", true}}, "url HTTPS://example.invalid/a"},
      {"http://example.invalid", {{"ok", true}}, "url http://example.invalid"},
      {"file:///tmp", {{"ok", true}}, "url file:///tmp"},
      {"%FAQ_TEST_DOCS%/手順書.pdf", {{"ok", true}}, "path " + (dir / "docs/手順書.pdf").string()},
      {"$FAQ_TEST_DOCS", {{"ok", true}}, "path " + (dir / "docs").string()},
      {"~", {{"ok", true}}, "path " + home},
      {"", {{"ok", false}, {"message", "リンクが空です"}}, ""},
      {" \u3000 ", {{"ok", false}, {"message", "リンクが空です"}}, ""},
      {"mailto:a@example.invalid", {{"ok", false}, {"message", "開けるリンクではありません: mailto:a@example.invalid"}}, ""},
      {long_text, {{"ok", false}, {"message", "開けるリンクではありません: " + std::string(80, 'z')}}, ""},
      {"javascript:alert(1)", {{"ok", false}, {"message", "開けるリンクではありません: javascript:alert(1)"}}, ""},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(call("faq_open", {c.link}), c.result) << c.link;
    EXPECT_EQ(opened, c.opened.empty() ? Strings{} : Strings{c.opened}) << c.link;
  }
  open_ok = false;
  EXPECT_EQ(call("faq_open", {"https://example.invalid"}), (Json{{"ok", false}, {"message", "開けません: no browser"}}));
  EXPECT_EQ(call("faq_open", {"~"}), (Json{{"ok", false}, {"message", "開けません: no handler"}}));
}

TEST_F(FaqApiFixture, ImportAsksForAFileOnlyWhenNoneIsGiven) {
  const std::string md = write("in.md", "## 取り込む質問\n回答\n");
  host.answer = {md};
  EXPECT_EQ(call("faq_import")["added"], 1);
  EXPECT_EQ(host.shown, 1);
  EXPECT_FALSE(host.multiple);
  ASSERT_EQ(host.filters.size(), 2u);
  EXPECT_EQ(host.filters[0].name, "FAQ (*.md;*.markdown;*.txt)");
  EXPECT_EQ(host.filters[0].patterns, (Strings{"*.md", "*.markdown", "*.txt"}));
  EXPECT_EQ(host.filters[1].name, "すべてのファイル (*.*)");

  EXPECT_EQ(call("faq_import", {md, true})["updated"], 1);
  EXPECT_EQ(host.shown, 1);  // a given path shows no dialog

  host.answer.clear();
  EXPECT_EQ(call("faq_import"), (Json{{"ok", false}, {"canceled", true}}));
  host.window = false;
  EXPECT_EQ(call("faq_import"), (Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
  EXPECT_EQ(store.list_items()["total"], 1);
}

TEST_F(FaqApiFixture, ExportProposesATimestampedNameInTheExeFolder) {
  add("書き出す質問", "", "分類A");
  add("別の質問", "", "分類B");
  const std::string out = (dir / "chosen.md").string();
  host.answer = {out};
  EXPECT_EQ(call("faq_export", {"", "分類B"})["count"], 1);
  EXPECT_EQ(host.save.file_name, "FAQ_20240501_093000.md");
  EXPECT_EQ(host.save.folder, here);
  EXPECT_TRUE(host.save.filters.empty());
  EXPECT_NE(read(out).find("## 別の質問\n分類: 分類B\n"), std::string::npos);

  const std::string given = (dir / "given.md").string();
  EXPECT_EQ(call("faq_export", {"", "", given})["count"], 2);
  EXPECT_EQ(host.shown, 1);

  host.answer.clear();
  std::filesystem::remove(out);
  EXPECT_EQ(call("faq_export"), (Json{{"ok", false}, {"canceled", true}}));
  EXPECT_FALSE(std::filesystem::exists(out));
  host.window = false;
  EXPECT_EQ(call("faq_export"), (Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));

  FaqApi windowless(store);
  EXPECT_EQ(windowless.export_file("", "", nullptr),
            (Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));
  EXPECT_EQ(windowless.import_file(nullptr, false),
            (Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
}

TEST(FaqComponentLoader, LoadsOneComponentPerProcess) {
  const auto first = import_faq();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, import_faq());
}

}  // namespace
}  // namespace kasanemi::faq
