
#include <cstdlib>
#include <string>
#include <vector>

#include "../support/file_size_limit.h"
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
  // False plays a host that could not show a dialog. True with an empty answer plays a user who
  // canceled, which the API reports differently.
  bool window = true;
  std::vector<std::string> answer;
  std::vector<FileFilter> filters;
  // Starts as true, so the import test's check for false proves that the call passed the flag.
  bool multiple = true;
  SaveDialogOptions save;
  // Counts open and save dialogs together and is not reset, so an unchanged count shows that a
  // later call asked nothing.
  int shown = 0;

  // Records the request before replying. The answer is withheld when there is no window, so a test
  // may leave an old answer in place and just switch the window off.
  FileChoice open_files(const std::string&, const std::vector<FileFilter>& f, bool m) override {
    ++shown;
    filters = f;
    multiple = m;
    return {window, window ? answer : Strings{}};
  }
  // Shares the answer and the counter with open_files, so a test scripts either dialog the same
  // way.
  FileChoice save_file(const SaveDialogOptions& options) override {
    ++shown;
    save = options;
    return {window, window ? answer : Strings{}};
  }
  void page_event(const std::string&, const Json&) override {}
};

// Puts the API on a bridge with the scripted host and recording openers, on top of the store
// fixture. Tests change host and open_ok between calls to choose the next outcome.
class FaqApiFixture : public FaqStoreFixture {
 protected:
  void SetUp() override {
    FaqStoreFixture::SetUp();
    api.set_host(&host);
    // The openers come in the order web address, path, show in folder. Each records its kind with
    // the target and fills in its own error text even when it succeeds, so a reply that quotes the
    // text tells which opener was used.
    api.set_opener({[this](const std::string& url, std::string& error) {
                      opened.push_back("url " + url);
                      error = "no browser";
                      return open_ok;
                    },
                    [this](const std::string& path, std::string& error) {
                      opened.push_back("path " + path);
                      error = "no handler";
                      return open_ok;
                    },
                    [this](const std::string& path, std::string& error) {
                      opened.push_back("reveal " + path);
                      error = "no file manager";
                      return open_ok;
                    }});
    api.attach(bridge);
  }
  // The arguments are a JSON array in positional order, empty by default. A Failure thrown by the
  // bridge passes through, while an ordinary refusal comes back as a record with ok false.
  Json call(const std::string& method, const Json& args = Json::array()) {
    return Json::parse(bridge.call(method, args.dump()));
  }

  FaqApi api{store};
  ScriptedHost host;
  Bridge bridge;
  // Holds one entry for each launch, the kind and then the target, as in "path /x". An empty list
  // means that nothing was started.
  Strings opened;
  // The openers read this through the fixture when they run, so changing it in the middle of a
  // test affects later calls.
  bool open_ok = true;
};

// One name is taken before attach runs. The taken method must keep its place in the list and its
// own answer, and the remaining screen methods follow it in a fixed order.
TEST_F(FaqStoreFixture, AttachAddsTheScreenMethodsAndKeepsThoseTheBridgeHas) {
  Bridge bridge;
  bridge.add({"log", {}, [](const auto&) { return Json("ok"); }});
  bridge.add({"faq_list", {}, [](const auto&) { return Json("the bridge's own"); }});
  FaqApi api(store);
  api.attach(bridge);
  EXPECT_EQ(bridge.public_methods(), (Strings{"log", "faq_list", "faq_ui", "faq_open", "faq_image", "faq_save",
                                              "faq_delete", "faq_move", "faq_text", "faq_import", "faq_export",
                                              "faq_restore"}));
  EXPECT_EQ(bridge.call("faq_list", "[]"), "\"the bridge's own\"");
  // The bridge knows this method although the public list above leaves it out, so page code has no
  // way to discover or call it.
  EXPECT_TRUE(bridge.has("_faq_window"));
  EXPECT_THROW(bridge.call("_faq_window", "[]"), Failure);  // private to the native side
}

TEST_F(FaqApiFixture, PageCallsReachTheStoreAndFailuresComeBackAsRecords) {
  // The outer braces are the argument array and the inner ones the record, so the bridge receives
  // [{"question": ..., "answer": ...}].
  EXPECT_EQ(call("faq_save", {{{"question", "質問"}, {"answer", "回答"}}})["id"], 1);
  const Json listed = call("faq_list");
  EXPECT_EQ(listed["hit"], 1);
  EXPECT_EQ(call("faq_list", {"zzz"})["hit"], 0);
  // Null for both filters means no filter, so the one entry is in the text.
  EXPECT_EQ(call("faq_text", {nullptr, nullptr})["text"], "FAQ（1件）\n\n1. 質問\n回答\n");
  // The only entry cannot move up. That is a plain refusal without a message, not an error.
  EXPECT_EQ(call("faq_move", {1, -1}), (Json{{"ok", false}}));
  // One bad id refuses the whole list. Entry 1 is named here too, yet the next delete still finds
  // and counts it.
  EXPECT_EQ(call("faq_delete", {{1, "two"}}),
            (Json{{"ok", false}, {"message", "ValueError: 整数ではありません: \"two\""}}));
  EXPECT_EQ(call("faq_delete", {{1}})["count"], 1);
  // The reference may be left out here: it counts as empty, and the message ends after the colon.
  // faq_save below has no such default for its record.
  EXPECT_EQ(call("faq_image")["message"], "画像が見つかりません: ");
  EXPECT_THROW(call("faq_save"), Failure);  // a required argument is missing
}

// Walks one path through three states: no page, a page file, and a folder in the page's place.
TEST_F(FaqApiFixture, TheScreenPageIsReadFromTheBuiltInFolders) {
  EXPECT_EQ(call("faq_ui"),
            (Json{{"ok", false}, {"message", "faq_ui.html が見つかりません。このアプリと同じフォルダに置いてください。"}}));
  // The page is not stored as UTF-8, but the reply must be, so the expected text below shows that
  // the bytes were converted on reading.
  const std::string page = write("app/faq_ui.html", "<p>\x8E\xBF\x96\xE2</p>");  // Shift_JIS
  EXPECT_EQ(call("faq_ui"), (Json{{"ok", true}, {"path", page}, {"html", "<p>質問</p>"}}));
  // The file has to go first, because a folder cannot be created while a file holds the name.
  std::filesystem::remove(page);
  std::filesystem::create_directories(page);
  EXPECT_EQ(call("faq_ui")["ok"], false);  // a folder of that name is no page
}

// An answer's link is someone else's text: web and mail links leave for their programs, a file
// or folder opens once the reader has seen its full target, a program is only ever shown in its
// folder, and another computer is not reached before the reader agrees.
TEST_F(FaqApiFixture, LinksLeaveForTheirProgramsOnlyAsFarAsTheReaderAgreed) {
  // The cases spell this variable both as %NAME% and as $NAME, and both must expand on every
  // platform.
  platform::set_env("FAQ_TEST_DOCS", utf8_from_path(dir / "docs"));
  const std::string pdf = generic(write("docs/手順書.pdf", "%PDF")), docs = generic(at("docs"));
  // The mixed-case ending checks that programs are recognised whatever the case. A shortcut counts
  // as a program too, since it can start one.
  const std::string script = generic(write("docs/Setup.Bat", "@echo off")), shortcut = generic(write("docs/a.lnk", "L"));
  write("app/docs/readme.txt", "読んでください");
  // Relative links are resolved against the application folder, so docs/readme.txt means this file
  // and not one in the docs folder above.
  const std::string readme = generic(here) + "/docs/readme.txt";
  const std::string home = generic(platform::home_dir());
  // Builds the reply that asks the reader first: ok is false, ask is true, and the full target
  // appears both in its own field and at the end of the question.
  const auto ask = [](const std::string& question, const std::string& target) {
    return Json{{"ok", false}, {"ask", true}, {"target", target}, {"message", question + target}};
  };
  const std::string file_q = "このファイルを開きますか？ ", folder_q = "このフォルダを開きますか？ ",
                    program_q = "回答からプログラムやスクリプトは開きません。入っているフォルダを表示しますか？ ",
                    network_q = "ほかのコンピューターにある場所です。開きますか？ ";
  const Json ok{{"ok", true}};
  // Longer than a message may quote: the refusal below repeats just the first 80 of these 200
  // characters.
  const std::string long_text = std::string(200, 'z');
  // Each row gives a link, whether the reader has agreed, the reply, and the launch expected,
  // where empty means none. For example, $FAQ_TEST_DOCS/Setup.Bat first returns the program
  // question and starts nothing; with true it is shown in its folder and still not run. The
  // share's x.exe gets the network question, so the place is judged before the kind of file. Names
  // under .invalid are reserved and do not resolve, so the share the reader agreed to ends in a
  // refusal.
  const struct {
    std::string link;
    bool confirmed;
    Json result;
    std::string opened;
  } cases[] = {
      {"  HTTPS://example.invalid/a  ", false, ok, "url HTTPS://example.invalid/a"},
      {"http://example.invalid", false, ok, "url http://example.invalid"},
      {"mailto:a@example.invalid", false, ok, "url mailto:a@example.invalid"},
      {"%FAQ_TEST_DOCS%/手順書.pdf", false, ask(file_q, pdf), ""},
      {"%FAQ_TEST_DOCS%/手順書.pdf", true, ok, "path " + pdf},
      {"file://" + std::string(pdf.starts_with("/") ? "" : "/") + pdf, true, ok, "path " + pdf},
      {"$FAQ_TEST_DOCS", false, ask(folder_q, docs), ""},
      {"$FAQ_TEST_DOCS", true, ok, "path " + docs},
      {"~", true, ok, "path " + home},
      {"docs/readme.txt", true, ok, "path " + readme},
      {"./docs\\readme.txt", false, ask(file_q, readme), ""},
      {"docs/../docs/readme.txt", true, ok, "path " + readme},
      {"$FAQ_TEST_DOCS/Setup.Bat", false, ask(program_q, script), ""},
      {"$FAQ_TEST_DOCS/Setup.Bat", true, ok, "reveal " + script},
      {"$FAQ_TEST_DOCS/a.lnk", true, ok, "reveal " + shortcut},
      {"//fileserver.invalid/share/a.pdf", false, ask(network_q, "//fileserver.invalid/share/a.pdf"), ""},
      {"\\\\fileserver.invalid\\share\\x.exe", false, ask(network_q, "//fileserver.invalid/share/x.exe"), ""},
      {"file://fileserver.invalid/share/a.pdf", false, ask(network_q, "//fileserver.invalid/share/a.pdf"), ""},
      {"//fileserver.invalid/share/a.pdf", true,
       {{"ok", false}, {"message", "開けるリンクではありません: //fileserver.invalid/share/a.pdf"}}, ""},
      {"", false, {{"ok", false}, {"message", "リンクが空です"}}, ""},
      {" \u3000 ", true, {{"ok", false}, {"message", "リンクが空です"}}, ""},
      {"docs/missing.txt", true, {{"ok", false}, {"message", "開けるリンクではありません: docs/missing.txt"}}, ""},
      {long_text, true, {{"ok", false}, {"message", "開けるリンクではありません: " + std::string(80, 'z')}}, ""},
      {"javascript:alert(1)", true, {{"ok", false}, {"message", "開けるリンクではありません: javascript:alert(1)"}}, ""},
  };
  for (const auto& c : cases) {
    // Launches from the previous row would otherwise be counted against this one.
    opened.clear();
    EXPECT_EQ(call("faq_open", {c.link, c.confirmed}), c.result) << c.link;
    // Checked for refusals and questions as well: a correct reply is not enough if something was
    // started along with it.
    EXPECT_EQ(opened, c.opened.empty() ? Strings{} : Strings{c.opened}) << c.link;
  }
  // With the openers failing, the text after the colon shows the route taken: the web address goes
  // to the browser, the home folder is opened as a path, and the script is shown in its folder.
  open_ok = false;
  EXPECT_EQ(call("faq_open", {"https://example.invalid"}), (Json{{"ok", false}, {"message", "開けません: no browser"}}));
  EXPECT_EQ(call("faq_open", {"~", true}), (Json{{"ok", false}, {"message", "開けません: no handler"}}));
  EXPECT_EQ(call("faq_open", {script, true}), (Json{{"ok", false}, {"message", "開けません: no file manager"}}));
}

// Goes through the import's four ways in: a chosen file, a given path, a canceled dialog and a
// dialog that could not be shown.
TEST_F(FaqApiFixture, ImportAsksForAFileOnlyWhenNoneIsGiven) {
  const std::string md = write("in.md", "## 取り込む質問\n回答\n");
  host.answer = {md};
  EXPECT_EQ(call("faq_import")["added"], 1);
  EXPECT_EQ(host.shown, 1);
  EXPECT_FALSE(host.multiple);
  // Stops the test here if the count is wrong, because the next lines index into the list.
  ASSERT_EQ(host.filters.size(), 2u);
  EXPECT_EQ(host.filters[0].name, "FAQ (*.md;*.markdown;*.txt)");
  EXPECT_EQ(host.filters[0].patterns, (Strings{"*.md", "*.markdown", "*.txt"}));
  EXPECT_EQ(host.filters[1].name, "すべてのファイル (*.*)");

  // The second argument asks for overwriting, so the question added above is updated instead of
  // skipped.
  EXPECT_EQ(call("faq_import", {md, true})["updated"], 1);
  EXPECT_EQ(host.shown, 1);  // a given path shows no dialog

  // An empty choice from a working dialog is a cancel. It carries no message, so the page has
  // nothing to report.
  host.answer.clear();
  EXPECT_EQ(call("faq_import"), (Json{{"ok", false}, {"canceled", true}}));
  host.window = false;
  EXPECT_EQ(call("faq_import"), (Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
  // Neither the cancel nor the missing dialog changed the store: the one entry is from the first
  // import.
  EXPECT_EQ(store.list_items()["total"], 1);
}

TEST_F(FaqApiFixture, ExportProposesATimestampedNameInTheExeFolder) {
  add("書き出す質問", "", "分類A");
  add("別の質問", "", "分類B");
  const std::string out = at("chosen.md");
  host.answer = {out};
  // The arguments are the search text, the category and then the path. With no path the dialog is
  // shown, and the category picks one of the two entries.
  EXPECT_EQ(call("faq_export", {"", "分類B"})["count"], 1);
  // The name is built from the store's clock, which the fixture holds at 2024-05-01 09:30:00.
  EXPECT_EQ(host.save.file_name, "FAQ_20240501_093000.md");
  EXPECT_EQ(host.save.folder, here);
  EXPECT_TRUE(host.save.filters.empty());
  EXPECT_NE(read(out).find("## 別の質問\n分類: 分類B\n"), std::string::npos);

  // A path as third argument goes straight to writing, so the dialog count stays at 1. Empty
  // filters let both entries through.
  const std::string given = at("given.md");
  EXPECT_EQ(call("faq_export", {"", "", given})["count"], 2);
  EXPECT_EQ(host.shown, 1);

  host.answer.clear();
  // Removes the file of the first export, so that finding none afterwards proves the canceled call
  // wrote nothing.
  std::filesystem::remove(out);
  EXPECT_EQ(call("faq_export"), (Json{{"ok", false}, {"canceled", true}}));
  EXPECT_FALSE(std::filesystem::exists(out));
  host.window = false;
  EXPECT_EQ(call("faq_export"), (Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));

  // No host was ever set on this one. It must answer as if the dialog could not be shown, not
  // reach through a missing host.
  FaqApi windowless(store);
  EXPECT_EQ(windowless.export_file("", "", nullptr),
            (Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}}));
  EXPECT_EQ(windowless.import_file(nullptr, false),
            (Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}}));
}

// The page names the file; the program's own files never take an export, and what is written
// is a whole Markdown file or nothing.
TEST_F(FaqApiFixture, ExportTargetsFromThePageAreChecked) {
  add("質問1", "回答1");
  add("質問2", "回答2");
  const std::string db = store.db_file();
  // This file has an allowed ending, so what must protect it is the folder it lies in.
  const std::string seed = write("app/初期FAQ.md", "## 種\n");
  const std::string dotfile = write(".bashrc", "export KEEP=1\n");
  std::filesystem::create_directories(dir / "folder.md");
  write("real.md", "古い中身\n");
  // Windows lets only some accounts make links; the cases with links need them.
  std::error_code no_links;
  // The error_code form reports a refusal by the system without throwing. The second link is tried
  // only after the first succeeded, so no_links speaks for both.
  std::filesystem::create_symlink(path_from_utf8(db), dir / "link_to_db.md", no_links);
  if (!no_links) std::filesystem::create_symlink(dir / "real.md", dir / "link_to_real.md", no_links);
  write("old.md", "古い中身\n");
  const std::string app_folder = "アプリのフォルダにある既存のファイルは置き換えられません。別の名前を選んでください: ";
  struct Case {
    std::string path;
    std::string refusal;  // empty: written
    std::string written;  // where the bytes land when written
  };
  // The rows separate the checks. The database and the dotfile fail on their ending; the seed file
  // passes that and fails because it already exists in the application folder, also when reached
  // through "..". FAQ_new.md in that folder is written, so existing files are what is protected
  // there. OUT.MD shows that the ending may be in capitals. Refusals quote the path as the page
  // gave it, not a resolved form.
  std::vector<Case> cases = {
      {db, "書き出し先は .md・.markdown のファイルにしてください: " + db, ""},
      {db + "-wal", "書き出し先は .md・.markdown のファイルにしてください: " + db + "-wal", ""},
      {dotfile, "書き出し先は .md・.markdown のファイルにしてください: " + dotfile, ""},
      {at("out.txt"), "書き出し先は .md・.markdown のファイルにしてください: " + at("out.txt"), ""},
      {seed, app_folder + seed, ""},
      {here + "/../app/初期FAQ.md", app_folder + here + "/../app/初期FAQ.md", ""},
      {at("folder.md"), "フォルダには書き出せません: " + at("folder.md"), ""},
      {here + "/FAQ_new.md", "", here + "/FAQ_new.md"},
      {at("OUT.MD"), "", at("OUT.MD")},
      // Without the dialog nothing is replaced.
      {at("old.md"), "同じ名前のファイルがすでにあります。別の名前にしてください: " + at("old.md"), ""},
      {at("x.markdown"), "", at("x.markdown")},
  };
  // A link is judged by what it points to: link_to_db.md has a good ending itself but is refused
  // for the ending of the database behind it, and link_to_real.md is refused because its target
  // exists.
  if (!no_links) {
    cases.push_back({at("link_to_db.md"), "書き出し先は .md・.markdown のファイルにしてください: " + at("link_to_db.md"), ""});
    cases.push_back({at("link_to_real.md"),
                     "同じ名前のファイルがすでにあります。別の名前にしてください: " + at("link_to_real.md"), ""});
  }
  for (const auto& c : cases) {
    const Json result = call("faq_export", {"", "", c.path});
    if (c.refusal.empty()) {
      EXPECT_EQ(result["ok"], true) << c.path << " " << result.dump();
      EXPECT_EQ(result["message"], "2件を書き出しました") << c.path;
      // Reads the place where the bytes should be, so an export that reports success but writes
      // elsewhere fails here.
      EXPECT_TRUE(read(c.written).starts_with("# FAQ（カサネミ）\n")) << c.path;
    } else {
      EXPECT_EQ(result, (Json{{"ok", false}, {"message", c.refusal}})) << c.path;
    }
  }
  EXPECT_EQ(read(seed), "## 種\n");
  EXPECT_EQ(read(dotfile), "export KEEP=1\n");
  if (!no_links) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link_to_real.md"));  // the link still points at its file
  }
  EXPECT_EQ(questions(), (Strings{"質問1", "質問2"}));  // the database still works
  // Listing only shows that the database can be read; a save shows that it can still be written.
  EXPECT_EQ(call("faq_save", {{{"question", "質問3"}}})["ok"], true);
}

TEST_F(FaqApiFixture, AFailedExportLeavesTheOldFileWholeAndNoTemporaryFile) {
  // The 4096-byte answer alone is larger than the 1024-byte limit below, so the export is bound to
  // fail during writing.
  add("質問", std::string(4096, 'a'));
  const std::string old = write("out/old.md", "古い中身\n");
  // Declared outside the block, so the checks below run after the limit object has gone out of
  // scope.
  Json result;
  {
    // A full disk: writes past 1 KB fail.
    kasanemi::testing::FileSizeLimit full_disk(1024);
    if (!full_disk.active()) GTEST_SKIP() << "no per-process limit on file sizes to stand for a full disk";
    // Replacing is what the save dialog asked the user about.
    host.answer = {old};
    // No path is given, so the scripted save dialog supplies old.md. Named by the page, the
    // existing file would be refused before any write was tried.
    result = call("faq_export", {"", ""});
  }

  EXPECT_EQ(result["ok"], false);
  EXPECT_TRUE(result["message"].get<std::string>().starts_with("書き出せません: ")) << result.dump();
  EXPECT_EQ(read(old), "古い中身\n");
  // Counts the entries of the folder, with {} standing for the end iterator. Exactly 1 means
  // old.md and no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
  {
    // A new file the page named: nothing of it stays behind either.
    kasanemi::testing::FileSizeLimit full_disk(1024);
    result = call("faq_export", {"", "", at("out/new.md")});
  }
  EXPECT_TRUE(result["message"].get<std::string>().starts_with("書き出せません: ")) << result.dump();
  // Still 1, so neither new.md nor a partial copy of it was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
  // An export does not create the folder it is pointed at; the call fails and the folder stays
  // absent.
  EXPECT_EQ(call("faq_export", {"", "", at("missing/x.md")})["ok"], false);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(FaqApiFixture, DatabaseFailuresReachThePageWithAJapaneseSentenceFirst) {
  // Setup accepts the path without reading the file, so the failure shows up in the calls that
  // follow.
  store.setup({.db_path = write("not_a_db.db", std::string(4096, 'x'))});
  // The whole record is compared, so it also shows that a file which is no database at all gets no
  // damaged flag and no offer of a backup.
  EXPECT_EQ(call("faq_list"), (Json{{"ok", false},
                                    {"message", "データベースファイルではありません（SqliteError: file is not a database）"}}));
  EXPECT_EQ(call("faq_save", {{{"question", "q"}}})["message"],
            "データベースファイルではありません（SqliteError: file is not a database）");
}

// The screen's listing is written as text; it must be exactly the list record's JSON.
TEST_F(FaqApiFixture, TheListingTextIsTheListRecordItself) {
  // Covers what a hand-written JSON writer can get wrong: quotes, backslashes, control characters,
  // characters beyond the basic plane, several kinds of invalid UTF-8, and the empty string.
  const std::string texts[] = {"普通の質問", "quote \" and \\ backslash / slash", "controls \b\f\n\r\t \x01\x1f\x7f",
                               "絵文字 \xF0\x9F\x98\x80", "broken \xFF byte", "overlong \xC0\xAF", "surrogate \xED\xA0\x80",
                               "cut \xE3\x81", "", "<script>&amp;</script>"};
  // Goes through the store so that the file and its tables exist before the direct inserts below.
  add("最初", "", "分類");
  {
    // Inserts with plain SQL, so the broken bytes reach the table without the store handling them
    // first.
    Database db(store.db_file(), 5000);
    Statement insert(db, "INSERT INTO faq (question, answer, category, sort, created_at, updated_at) "
                         "VALUES (?1, ?2, ?3, ?4, 't', 'u')");
    std::int64_t sort = 10;
    for (const auto& text : texts) {
      insert.bind(1, "q " + text).bind(2, text).bind(3, text).bind(4, sort++).run();
      // SQLite refuses new bindings on a statement that has run until it is reset.
      insert.reset();
    }
  }
  for (const Json& args : {Json::array(), Json::array({"q"}), Json::array({"", "分類"}), Json::array({"zzz"}),
                           Json::array({"byte"})}) {
    const std::string q = args.size() > 0 ? text_of(args[0]) : "", category = args.size() > 1 ? text_of(args[1]) : "";
    // The default dump throws on invalid UTF-8. The replace handler writes U+FFFD instead, and the
    // listing text must make the same substitutions, byte for byte.
    const std::string expected = store.list_items(q, category).dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(bridge.call("faq_list", args.dump(-1, ' ', false, Json::error_handler_t::replace)), expected)
        << args.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // One entry from add and ten from the texts make 11. Parsing also proves that the output is
  // valid UTF-8, since the parser rejects anything else.
  EXPECT_EQ(Json::parse(bridge.call("faq_list", "[]"))["hit"], 11);
}

// Comparing the pointers is the point: a second load must hand back the very component of the
// first, not an equal copy.
TEST(FaqComponentLoader, LoadsOneComponentPerProcess) {
  const auto first = import_faq();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, import_faq());
}

}  // namespace
}  // namespace kasanemi::faq
