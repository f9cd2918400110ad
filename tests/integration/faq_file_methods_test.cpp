// The FAQ's file methods called by a page with paths of its own choosing: pipes, devices,
// links, folders, settings files and other users' files. What the page names is read and
// written only within what the features need; what the user chose in a dialog stays free.
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/program_starts.h"
#include "faq/api.h"
#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

namespace fs = std::filesystem;

// Drives the FAQ's bridge methods the way a page does, with arguments as JSON text, against a real
// folder of pipes, links, devices and files of another user. A path passed in the arguments gets
// the strict rules; a null or absent path makes the method ask the host's dialog, whose preset
// answer gets looser ones. Refusals are compared as whole replies, and the store or the disk is
// then checked to show that nothing was read in or written. Files of another user are made with
// chown, so those checks run only as root.
const std::string kPng = "\x89PNG\r\n\x1a\nfake";
// The "j" after the last escape is no hex digit, so the escape ends there; a letter from a to f
// would be swallowed into it.
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg";
constexpr uid_t kOtherUser = 65534;  // nobody

// Stands in for the file dialogs: open and save both report a choice and return whatever `answer`
// holds at that moment, so a test sets it before the call. Page events are dropped.
class OneAnswerHost final : public WindowHost {
 public:
  std::vector<std::string> answer;
  FileChoice open_files(const std::string&, const std::vector<FileFilter>&, bool) override {
    return {true, answer};
  }
  FileChoice save_file(const SaveDialogOptions&) override { return {true, answer}; }
  void page_event(const std::string&, const Json&) override {}
};

class FaqFileMethods : public FaqStoreFixture {
 protected:
  // The base class goes first because it creates the folder and sets up the store that `api` was
  // built on. Attaching makes the FAQ's methods callable by name through `bridge`.
  void SetUp() override {
    FaqStoreFixture::SetUp();
    api.set_host(&host);
    api.attach(bridge);
  }
  // `args` is the array of positional arguments, so a braced `{path}` becomes a one-element array.
  // Going through dump and parse keeps to what a page can really send.
  Json call(const std::string& method, const Json& args) { return Json::parse(bridge.call(method, args.dump())); }
  // The answer must be in place before the call, and `args` must leave the path null or absent;
  // otherwise the dialog is not what decides the file.
  Json picked(const std::string& method, const std::string& path, Json args) {
    host.answer = {path};
    return call(method, std::move(args));
  }
  // No test opens the other end of the pipe. A plain blocking open for reading would therefore
  // wait forever, so a method has to find out what the file is before it opens it that way.
  std::string fifo(const std::string& name) const {
    const std::string path = at(name);
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  }
  // The target is not checked, so a link to something that does not exist can be made on purpose.
  std::string link(const std::string& name, const std::string& target) const {
    fs::create_directories(fs::path(at(name)).parent_path());
    fs::create_symlink(target, at(name));
    return at(name);
  }
  // Returns an empty string when chown is refused, which happens without root. Callers either skip
  // beforehand or test for the empty path.
  std::string theirs(const std::string& name, const std::string& bytes) const {
    const std::string path = write(name, bytes);
    if (::chown(path.c_str(), kOtherUser, kOtherUser) != 0) return {};
    return path;
  }
  static std::string uri(const std::string& type, const std::string& bytes) {
    return "data:" + type + ";base64," + base64_encode(bytes);
  }

  // `store` belongs to the base class, so it is built before `api` and destroyed after it.
  FaqApi api{store};
  OneAnswerHost host;
  Bridge bridge;
};

TEST_F(FaqFileMethods, ImportNamedByThePageReadsOnlyTheUsersOwnMarkdownOrText) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  // Both settings files hold a "## Q" heading, so they would add a question if they were ever
  // parsed. That gives the empty-store check below its force.
  const std::string settings = write("app/feedback.ini", "[smtp]\npassword = hunter2\n## Q\n");
  const std::string launcher_ini = write("app/kasanemi.ini", "[launcher]\n## Q\n");
  const std::string others = theirs("shared/theirs.md", "## 他人の質問\n");
  const std::string big = at("big.md");
  std::ofstream(big).close();
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(big, IMPORT_MAX + 1);
  fs::create_directories(dir / "folder.md");
  // For a link the rules look at the target while the message names the path as given: notes.md
  // has an allowed extension but leads to an .ini, so it is refused for its extension under the
  // name notes.md. The explicit length 8 for binary.md keeps the bytes from the NUL on: five for
  // "## Q" and its newline, then three more.
  const struct {
    std::string path;
    std::string refusal;
  } cases[] = {
      {fifo("pipe.md"), "読み込めません: ふつうのファイルではありません: " + at("pipe.md")},
      {"/dev/zero", "取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: /dev/zero"},
      {link("zero.md", "/dev/zero"), "取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: " + at("zero.md")},
      {at("folder.md"), "読み込めません: ふつうのファイルではありません: " + at("folder.md")},
      {settings, "取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: " + settings},
      {launcher_ini, "取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: " + launcher_ini},
      {link("notes.md", settings), "取り込めるのは Markdown かテキストのファイル（.md・.markdown・.txt）だけです: " + at("notes.md")},
      {others, "ほかの利用者のファイルは取り込めません: " + others},
      {link("mine.md", others), "ほかの利用者のファイルは取り込めません: " + at("mine.md")},
      {write("secret.txt", "## 設定\nsmtp_password = hunter2\n"),
       "パスワードなどの秘密が書かれているようなので取り込みません: " + at("secret.txt")},
      {write("binary.md", std::string("## Q\n\0\x01\x02", 8)), "テキストのファイルではないので取り込みません: " + at("binary.md")},
      {big, "読み込めません: 大きすぎます（64MB まで）: " + big},
      {at("missing.md"), "読み込めません: No such file or directory: " + at("missing.md")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("faq_import", {c.path}), (Json{{"ok", false}, {"message", c.refusal}})) << c.path;
  EXPECT_TRUE(questions().empty());  // nothing of them reached the store

  // The user's own text, Shift_JIS or UTF-8, goes in.
  EXPECT_EQ(call("faq_import", {write("own.txt", "## \x8E\xBF\x96\xE2\n\x89\xF1\x93\x9A\n")})["added"], 1);
  // The file was written as Shift_JIS bytes, yet the question comes back as UTF-8.
  EXPECT_EQ(questions(), (std::vector<std::string>{"質問"}));
}

TEST_F(FaqFileMethods, ImportFromTheDialogTakesWhatTheUserChoseButStillNoPipeOrEndlessFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  EXPECT_EQ(picked("faq_import", fifo("pipe.md"), {nullptr})["message"],
            "読み込めません: ふつうのファイルではありません: " + at("pipe.md"));
  // Refused for not being a regular file, whereas the same path named by the page is refused for
  // its extension.
  EXPECT_EQ(picked("faq_import", "/dev/zero", {nullptr})["message"], "読み込めません: ふつうのファイルではありません: /dev/zero");
  EXPECT_EQ(picked("faq_import", theirs("shared/theirs.md", "## 共有の質問\n"), {nullptr})["added"], 1);
  // A line starting with "password:" does not stop a file the user picked; the check for secrets
  // applies to paths named by the page.
  EXPECT_EQ(picked("faq_import", write("pw.md", "## パスワードを忘れた\npassword: 窓口に聞く\n"), {nullptr})["added"], 1);
}

TEST_F(FaqFileMethods, ImportsFromPipesInParallelAllComeBack) {
  const std::string pipe = fifo("pipe.md");
  std::vector<std::future<Json>> calls;
  // Odd calls name the pipe themselves and even ones get it from the dialog, so both ways in are
  // under load together. The async policy gives each call a thread of its own.
  for (int i = 0; i < 16; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] {
      return i % 2 ? call("faq_import", {pipe}) : picked("faq_import", pipe, {nullptr});
    }));
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(c.get()["ok"], false);
  }
}

TEST_F(FaqFileMethods, ImagesComeOnlyFromTheImageFolderAndOnlyWhenTheyArePictures) {
  write("app/img/a.png", kPng);
  write("app/img/photo.png", kJpeg);  // named PNG, holds a JPEG: shown as what it is
  write("app/img/notes.txt", "not a picture");
  write("app/img/fake.png", "plain text, named like a picture");
  write("outside/x.png", kPng);
  // This link stays inside the image folder, so only its target's .txt extension can get it
  // refused. The next two lead outside by a linked file and by a linked folder.
  link("app/img/to_text.png", at("app/img/notes.txt"));
  link("app/img/out.png", at("outside/x.png"));
  link("app/linked_folder", at("outside"));
  fifo("app/img/pipe.png");
  const std::string shared = theirs("app/img/colleague.png", kPng);
  const std::string img = generic(here) + "/img/";
  // Messages show the full path with ".." resolved but links kept: "../outside/x.png" is reported
  // as the outside file itself, "img/out.png" under its name in the image folder.
  const struct {
    std::string ref;
    Json result;
  } cases[] = {
      {"img/a.png", {{"ok", true}, {"path", img + "a.png"}, {"data", uri("image/png", kPng)}}},
      {"img/photo.png", {{"ok", true}, {"path", img + "photo.png"}, {"data", uri("image/jpeg", kJpeg)}}},
      {"img/to_text.png", {{"ok", false}, {"message", "画像として扱えない拡張子です: .txt"}}},
      {"img/fake.png", {{"ok", false}, {"message", "画像ではないファイルです: " + img + "fake.png"}}},
      {"img/out.png", {{"ok", false}, {"message", "画像フォルダの外にある画像は読みません: " + img + "out.png"}}},
      {"linked_folder/x.png",
       {{"ok", false}, {"message", "画像フォルダの外にある画像は読みません: " + generic(here) + "/linked_folder/x.png"}}},
      {"../outside/x.png", {{"ok", false}, {"message", "画像フォルダの外にある画像は読みません: " + generic(at("outside/x.png"))}}},
      {generic(at("outside/x.png")),
       {{"ok", false}, {"message", "画像フォルダの外にある画像は読みません: " + generic(at("outside/x.png"))}}},
      {"img/pipe.png", {{"ok", false}, {"message", "画像が見つかりません: " + img + "pipe.png"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(call("faq_image", {c.ref}), c.result) << c.ref;
  // A colleague's picture in a shared image folder is the FAQ's own.
  if (!shared.empty()) {
    EXPECT_EQ(call("faq_image", {"img/colleague.png"})["ok"], true);
  }

  // Export embeds the same pictures and leaves every other reference as written.
  std::string answer;
  // Puts every reference on a line of its own in one answer, so a single export shows which are
  // embedded and which stay as written.
  for (const auto& c : cases) answer += "![](" + c.ref + ")\n";
  call("faq_save", {{{"question", "画像"}, {"answer", answer}}});
  ASSERT_EQ(call("faq_export", {"", "", at("out.md")})["ok"], true);
  const std::string text = read(at("out.md"));
  EXPECT_NE(text.find("![](" + uri("image/png", kPng) + ")\n![](" + uri("image/jpeg", kJpeg) + ")\n![](img/to_text.png)\n"
                      "![](img/fake.png)\n![](img/out.png)\n![](linked_folder/x.png)\n![](../outside/x.png)\n"),
            std::string::npos)
      << text;
}

TEST_F(FaqFileMethods, ExportNamedByThePageWritesOnlyNewFilesAndNeverThroughALinkedFolder) {
  add("質問", "回答");
  const std::string victim = write("victim.md", "大事な中身\n");
  fs::create_directories(dir / "elsewhere");
  link("linked", at("elsewhere"));
  // An existence test that follows links would call this name free, and creating the file would
  // then make made_by_link.md in the other folder. The link itself has to count as an existing
  // file.
  link("dangling.md", at("elsewhere/made_by_link.md"));
  const struct {
    std::string path;
    std::string refusal;
  } refusals[] = {
      {victim, "同じ名前のファイルがすでにあります。別の名前にしてください: " + victim},
      {at("linked/evil.md"), "リンクになっているフォルダを通しては書き出せません: " + at("linked")},
      {at("linked/../linked/evil.md"), "リンクになっているフォルダを通しては書き出せません: " + at("linked")},
      {at("dangling.md"), "同じ名前のファイルがすでにあります。別の名前にしてください: " + at("dangling.md")},
  };
  for (const auto& r : refusals)
    EXPECT_EQ(call("faq_export", {"", "", r.path}), (Json{{"ok", false}, {"message", r.refusal}})) << r.path;
  EXPECT_EQ(read(victim), "大事な中身\n");
  // Catches a write that went through either link, even if the reply was a refusal.
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

  EXPECT_EQ(call("faq_export", {"", "", at("new.md")})["ok"], true);
  EXPECT_TRUE(read(at("new.md")).starts_with("# FAQ"));
  // What the user chose in the save dialog, which asked about replacing, is replaced.
  EXPECT_EQ(picked("faq_export", victim, {"", ""})["ok"], true);
  EXPECT_TRUE(read(victim).starts_with("# FAQ"));
  // Only the new files and no temporary one are left.
  std::vector<std::string> names;
  // Lists only the top level, where a temporary file left beside an export would show up. The
  // iterator's order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"app", "dangling.md", "elsewhere", "linked", "new.md", "victim.md"}));
}

TEST_F(FaqFileMethods, LinksFloodedFromThePageStartNoProgramOnceTheFewAreUsed) {
  // The default routes, behind the process's count; it is used up first so that nothing starts.
  while (program_starts().take()) {
  }
  // Even calls ask for a folder and odd ones for a web address, so both kinds are shown to draw on
  // the same used-up count.
  std::vector<std::future<Json>> calls;
  for (int i = 0; i < 64; ++i)
    calls.push_back(std::async(std::launch::async, [&, i] {
      // A folder opens only once the reader has said yes: the flood says it for every call.
      return call("faq_open", {i % 2 ? "https://example.invalid/" + std::to_string(i) : generic(here), true});
    }));
  for (auto& c : calls)
    EXPECT_EQ(c.get(), (Json{{"ok", false}, {"message", std::string("開けません: ") + TOO_MANY_STARTS}}));
}

}  // namespace
}  // namespace kasanemi::faq
