// The draft file opened by the desktop's default program or its opener, run in a child
// process whose desktop settings are its own. The freedesktop route: Linux only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "../unit/feedback_support.h"
#include "feedback/desk.h"
#include "feedback_peers.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// The desk is static so that the returned reference stays valid after the call. Its here folder is
// the one where the parent has put feedback.ini, which is how the mail method of a case reaches
// the child.
Desk& desk_in(const fs::path& here) {
  static Desk desk;
  FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22", {{"実行の形", "スクリプト"}});
  where.here = here.string();
  desk.setup(where);
  return desk;
}

// The child's half: runs only when the parent test starts it with its folder.
TEST(FeedbackDraftChild, DISABLED_SendsWithTheDraftRoute) {
  const char* folder = std::getenv("FB_DRAFT_DIR");
  ASSERT_NE(folder, nullptr);
  const fs::path dir(folder);
  const Json result = desk_in(dir / "exe").send(
      {{"title", "下書き"}, {"body", "本文です"}, {"images", {{{"name", "画面.png"}, {"data", "QUJD"}}}}});
  // The result goes back to the parent through this file, since the two processes share nothing
  // but the folder.
  std::ofstream(dir / "result.json") << result.dump();
}

// One combination of the configured mail method and what the child's desktop offers. The method
// goes into feedback.ini; the two flags shape the files and the PATH that the child sees.
struct DraftCase {
  std::string method;
  bool handler;  // a default program for mail files is registered
  bool opener;   // the desktop's opener command is on the path
};

// Runs the child half with desktop settings of its own and gives its send result.
Json send_in_child(const fs::path& dir, const DraftCase& c) {
  fs::create_directories(dir / "data/applications");
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "home");
  const auto script = [&](const std::string& name) {
    write_file(dir / "bin" / name, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / (name + ".args")).string() + "'\n");
    fs::permissions(dir / "bin" / name, fs::perms::owner_all);
  };
  script("fake-mailer");
  if (c.opener) script("xdg-open");
  // The desktop entry is written in every case; only mimeapps.list below decides whether it is the
  // default for message/rfc822.
  write_file(dir / "data/applications/fake-mailer.desktop",
             "[Desktop Entry]\nType=Application\nName=Fake Mailer\nExec=" + (dir / "bin/fake-mailer").string() +
                 " %f\nMimeType=message/rfc822;\n");
  write_file(dir / "config/mimeapps.list",
             c.handler ? "[Default Applications]\nmessage/rfc822=fake-mailer.desktop\n" : "[Default Applications]\n");
  write_file(dir / "exe/feedback.ini", "[settings]\nmail_method = " + c.method +
                                           "\nmail_to = a@example.com\nmail_from = 窓口 <desk@example.com>\n"
                                           "send_teams = no\nsave_dir = " + (dir / "save").string() + "\n");
  // This list replaces the whole environment, so the desktop settings of the user running the
  // tests do not reach the child. Without an opener, PATH holds only the case's bin folder, which
  // hides an xdg-open installed on the system; with one, bin comes first and the fake wins.
  const std::vector<std::string> env = {
      "FB_DRAFT_DIR=" + dir.string(),
      "HOME=" + (dir / "home").string(),
      "PATH=" + (dir / "bin").string() + (c.opener ? ":/usr/bin:/bin" : ""),
      "XDG_DATA_HOME=" + (dir / "data").string(),
      "XDG_CONFIG_HOME=" + (dir / "config").string(),
      "XDG_DATA_DIRS=/usr/share",
      "XDG_CONFIG_DIRS=" + (dir / "config").string(),
      "GIO_USE_VFS=local",
  };
  // The pointers refer into the strings of env, which must stay unchanged until the spawn.
  // posix_spawn needs a null pointer at the end of both lists.
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // The same test binary is started again, with a filter that admits only the child test; without
  // the filter the child would run the parent test too and start further children.
  std::vector<std::string> argv = {self, "--gtest_also_run_disabled_tests",
                                   "--gtest_filter=FeedbackDraftChild.DISABLED_SendsWithTheDraftRoute"};
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output has to be redirected first, because the next action copies descriptor 1 to
  // standard error. Both then end up in child.out, which is printed if the child fails.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "child.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  EXPECT_EQ(posix_spawn(&pid, self.c_str(), &actions, nullptr, args.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // Polls for up to 600 times 100 ms, about a minute, so that a hanging child cannot block the
  // test run.
  for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A child already reaped in the loop makes this call return -1, so only one that is still
  // running is killed. The killed child then fails the check on a normal exit.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << peers::read_file(dir / "child.out");
  return Json::parse(peers::read_file(dir / "result.json"));
}

// The program that the draft went to, once it has been started.
std::string opened_by(const fs::path& dir) {
  // The program may still be starting when send has returned, so its record is awaited for up to
  // about ten seconds.
  for (int i = 0; i < 100; ++i) {
    for (const char* name : {"fake-mailer", "xdg-open"}) {
      const fs::path args = dir / (std::string(name) + ".args");
      // The shell creates the file before printf fills it, so an empty record means that the
      // program has not finished writing.
      if (fs::exists(args) && !peers::read_file(args).empty()) return name + (" " + peers::read_file(args));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // On a timeout the empty string fails the caller's comparison.
  return "";
}

TEST(FeedbackDraftRoute, DraftFileGoesToTheDefaultProgramOrTheOpener) {
  // A registered default program is used even though an opener is there too, the opener steps in
  // when no default exists, and with neither the send fails.
  const struct {
    DraftCase c;
    std::string route;   // what the message holds between "開きました" and "。内容を"
    std::string opener;  // which program got the file; empty: none
  } cases[] = {
      {{"下書き", true, true}, "（fake-mailer）", "fake-mailer"},
      {{"eml", false, true}, "／xdg-open 経由", "xdg-open"},
      {{"ファイル", false, false}, "", ""},
  };
  for (const auto& [c, route, opener] : cases) {
    TempFolder dir;
    const Json result = send_in_child(dir.path(), c);
    const std::string folder = result["folder"];
    const std::string draft = folder + "/問合せ.eml";
    // Checked in all three cases: the draft must be on disk even when nothing could open it.
    ASSERT_TRUE(fs::exists(draft)) << result.dump(2);
    const std::string message = result["mail"]["message"];
    if (!opener.empty()) {
      EXPECT_EQ(result["ok"], true);
      EXPECT_EQ(message, "メールの下書きを開きました" + route +
                             "。内容を確かめて送信してください。／窓が出てこないときは、この下書きを直接開いてください: " + draft);
      // The script prints one argument per line, so this also proves that the draft's path was the
      // only argument.
      EXPECT_EQ(opened_by(dir.path()), opener + " " + draft + "\n");
    } else {
      EXPECT_EQ(result["ok"], false);
      // The stars leave the system's own error texts open; the ending with the draft's path is
      // then checked literally.
      EXPECT_TRUE(testing::like(message, "メールを送れません: 下書きを開けません（*／GIO の戻り 0／OSError: *）\n作った下書き: " + draft))
          << message;
      EXPECT_TRUE(message.ends_with("\n作った下書き: " + draft)) << message;
    }

    // The draft as a standard parser reads it.
    const std::string parsed_path = (dir.path() / "parsed.json").string();
    // A failed parser run stops the test here, as the checks below need its JSON.
    ASSERT_EQ(0, std::system(("/usr/bin/python3 '" + peers::peer_script("parse_mail.py") + "' '" + draft + "' > '" +
                           parsed_path + "'").c_str()));
    const auto parsed = nlohmann::json::parse(peers::read_file(parsed_path));
    // Arrays compare in order, so this fixes the sequence of the headers as well as their names.
    EXPECT_EQ(parsed["headers"], (nlohmann::json{"Subject", "From", "To", "X-Unsent", "MIME-Version", "Content-Type"}));
    EXPECT_EQ(parsed["subject"], "[問合せ] カサネミ v1.21（画面 v22） 下書き");
    EXPECT_EQ(parsed["from"], "窓口 <desk@example.com>");
    // Mail programs that honour X-Unsent: 1 open the file as a message still to be edited and
    // sent.
    EXPECT_EQ(parsed["x_unsent"], "1");
    EXPECT_EQ(parsed["attachments"][0]["filename"], "画面.png");
    EXPECT_EQ(parsed["defects"], nlohmann::json::array());
    EXPECT_EQ(parsed["crlf_only"], true);
    // 78 characters is the line length that the mail format standard recommends, so the long
    // encoded subject has to be folded.
    EXPECT_LE(parsed["longest_line"].get<int>(), 78);
    EXPECT_NE(parsed["body"].get<std::string>().find("本文です\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace kasanemi::feedback
