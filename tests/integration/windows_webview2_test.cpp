// The real カサネミ.exe of the folder package showing the real page in a real engine: the
// WebView2 double in place of the loader drives the host's Chromium, and the tests act as the
// user through the browser's DevTools endpoint (keys, picked files) and break the engine on
// purpose (a renderer crash, a browser that cannot start).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../support/child_process.h"
#include "../support/devtools_client.h"
#include "../unit/test_desktop_driver.h"
#include "../unit/test_files.h"
#include "core/csv.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"
#include "windows_packages.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ChildProcess;
using testing::DesktopDriver;
using testing::DevToolsClient;
using testing::ScratchFolder;

// The same name serves as folder, executable, log, ini and CSV stem here. The xdotool scripts
// spell the box title out on their own, so a change here has to be made there too.
const std::string kName = "カサネミ";

// This library comes from the test build's own tree, not from the package, so install_in has to
// copy it into each installed folder.
fs::path double_library() {
  return path_from_utf8(KASANEMI_BINARY_DIR) / "tests" / "webview2_double" / "WebView2Loader.dll";
}

// Counts matches that do not overlap: the search goes on after the end of each hit, so "aa" is
// found twice in "aaaa". `part` must not be empty, since the search would then stay where it is
// and not end.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The check runs before the clock is looked at, so a condition that already holds returns at once
// and even a limit of 0 gets one try. The limit is tested between checks, so a check that itself
// takes long can overrun it. The steady clock keeps a change of the system time out of the
// reckoning.
template <class Check>
bool wait_until(int seconds, Check check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// Each test gets its own scratch folder, environment and program. The usual order is set() for the
// double's switches, install(), start(), wait_until_shown(), page_session() and close_from_page(),
// whose result is the program's exit status. Logs and notes read after that last step are complete
// for the program's run.
class WebView2Double : public ::testing::Test {
 protected:
  // googletest still calls TearDown after a skip or a failed assertion here, so TearDown has to
  // cope with a program that was not started.
  void SetUp() override {
    const testing::Packages& p = testing::packages();
    if (p.skip) GTEST_SKIP() << p.problem;
    ASSERT_TRUE(p.problem.empty()) << p.problem;
    // Under Wine, Z: is the host's root folder, so this looks for /usr/bin/chromium on the host.
    if (!testing::running_under_wine() || !fs::exists("Z:/usr/bin/chromium"))
      GTEST_SKIP() << "the double drives the host's Chromium under Wine";
    // A missing browser skips the test, but a missing double fails it, because the double is a
    // product of this very build.
    ASSERT_TRUE(fs::exists(double_library())) << double_library();
    fs::create_directories(notes_);
    fs::create_directories(scratch_.path() / "appdata");
    fs::create_directories(scratch_.path() / "temp");
    // A user of the test's own: profile, temporary folder and the double's notes.
    set("LOCALAPPDATA", utf8_from_path(scratch_.path() / "appdata"));
    set("TMP", utf8_from_path(scratch_.path() / "temp"));
    set("TEMP", utf8_from_path(scratch_.path() / "temp"));
    set("KASANEMI_WEBVIEW2_DOUBLE_NOTES", utf8_from_path(notes_));
  }

  // The order matters: the program ends first, because Windows does not delete the file of a
  // running executable, and the scratch folder goes last. Resetting the environment runs its
  // destructor, which puts the variables back before the next test.
  void TearDown() override {
    if (child_) child_->stop();
    child_.reset();
    devtools_.reset();
    environment_.reset();
    testing::remove_once_let_go(scratch_.path());
  }

  // Call this before start(): a process receives its environment when it is created, and later
  // changes here do not reach it.
  void set(const char* name, const std::string& value) { environment_->set(name, value); }

  // A copy of the folder form in `folder` with the double beside the executable, where the
  // program looks for its loader first; optionally another page in the page's place.
  fs::path install_in(const fs::path& folder, const std::string& fixture_page = {}) {
    // Only the parent is made here; the recursive copy creates `folder` itself. `folder` should
    // not exist yet, since copying over files already there is an error without an overwrite
    // option.
    fs::create_directories(folder.parent_path());
    fs::copy(testing::packages().dist() / "folder" / path_from_utf8(kName), folder, fs::copy_options::recursive);
    fs::copy_file(double_library(), folder / "WebView2Loader.dll", fs::copy_options::overwrite_existing);
    // The fixture takes over the real page's file name, so the program opens it without knowing
    // the difference. With no fixture named, the package's own page stays in place.
    if (!fixture_page.empty())
      fs::copy_file(path_from_utf8(std::string(KASANEMI_SOURCE_DIR) + "/tests/fixtures/pages/" + fixture_page),
                    folder / "_internal" / "kasa_nemi_v22.html", fs::copy_options::overwrite_existing);
    return folder / path_from_utf8(kName + ".exe");
  }
  // The folder name "app" is part of the page address that the first test expects.
  fs::path install(const std::string& fixture_page = {}) { return install_in(scratch_.path() / "app", fixture_page); }

  void start(const fs::path& exe) {
    // Remembered because log() and the comparison CSV are looked up beside the executable that was
    // started.
    exe_ = exe;
    child_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{utf8_from_path(exe)}, scratch_.path() / "errors.log");
    // A failed ASSERT leaves this helper, not the test that called it. The failure is recorded,
    // and the caller goes on to its next line.
    ASSERT_TRUE(child_->started());
  }

  // Read afresh on each call, so that a polling check sees what has been written since. It needs
  // start() to have set exe_.
  std::string log() const { return testing::read_file(exe_.parent_path() / path_from_utf8(kName + ".log")); }
  std::string notes() const { return testing::read_file(notes_ / "events.log"); }

  // The page has drawn itself once it has reported 画面表示完了, which the log then holds.
  void wait_until_shown() {
    ASSERT_TRUE(wait_until(120, [&] { return log().find("画面表示完了") != std::string::npos; }))
        << "the page never reported 画面表示完了\nlog:\n"
        << log() << "\ndouble:\n"
        << notes();
  }

  // A session on the page in the browser the double started (another one than on `not_port`).
  std::string page_session(int not_port = 0) {
    std::string error;
    // This replaces any earlier connection, so session names obtained through that one are of no
    // more use. After a browser has been killed, its port is passed as `not_port` to wait for the
    // successor instead.
    devtools_ = DevToolsClient::connect(notes_, 60, error, not_port);
    if (!devtools_) {
      // ASSERT works only in functions returning void, so the failure is recorded and an empty
      // session is returned. Callers test for that before using it.
      ADD_FAILURE() << error;
      return {};
    }
    const std::string session = devtools_->attach_page("file:", 30);
    EXPECT_FALSE(session.empty()) << "no page in the browser";
    return session;
  }

  // The page asks to close its window (window.close()), which ends the run as the user would.
  int close_from_page(const std::string& session) {
    // The timer lets the evaluation be answered before the window goes; closing directly could
    // take the connection away while the call still waits for its reply.
    devtools_->call("Runtime.evaluate", {{"expression", "setTimeout(() => window.close(), 0)"}}, session);
    return child_->wait(60);
  }

  // Answers the box titled カサネミ that the program shows; false when none comes.
  static bool answer_box() {
    const auto driver = DesktopDriver::find();
    if (!driver) return false;
    // The pattern is anchored at both ends, so a longer title that merely contains the name does
    // not match. With no window inside 60 seconds `w` is empty and the script ends with 3, which
    // makes the result false. Focus comes before the key, so that Return reaches the box.
    return driver->run(
        "w=$(timeout 60 xdotool search --sync --onlyvisible --name '^カサネミ$' | head -n 1)\n"
        "[ -n \"$w\" ] || exit 3\n"
        "xdotool windowfocus --sync \"$w\"\n"
        "xdotool key --clearmodifiers Return\n");
  }

  // Members are initialised in the order they are declared, so scratch_ has to stay above notes_,
  // whose path is built from it.
  ScratchFolder scratch_{"画面"};
  fs::path notes_ = scratch_.path() / "double";
  fs::path exe_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<DevToolsClient> devtools_;
  // Made together with the fixture, because SetUp already calls set().
  std::unique_ptr<testing::SavedEnvironment> environment_ = std::make_unique<testing::SavedEnvironment>();
};

TEST_F(WebView2Double, ThePageShowsItselfAndTheRunEndsWhenItClosesItsWindow) {
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // An "object" here shows that the bridge was put into the page; without it the answer would be
  // "undefined".
  EXPECT_EQ(devtools_->evaluate(session, "typeof window.Bridge"), "object");
  // The page is the package's own file, under the Windows path the program found it at.
  const std::string href = devtools_->evaluate(session, "location.href").get<std::string>();
  const std::string drive = utf8_from_path(scratch_.path()).substr(0, 2);
  EXPECT_TRUE(href.starts_with("file:///" + drive + "/")) << href;
  // 画面, the scratch folder's tag, as the engine escapes it.
  EXPECT_TRUE(href.ends_with("%E7%94%BB%E9%9D%A2/app/_internal/kasa_nemi_v22.html")) << href;
  EXPECT_EQ(close_from_page(session), 0);
  const std::string text = log();
  // One entry means one load; a page loaded a second time would leave two.
  EXPECT_EQ(count_of(text, "DOM構築完了"), 1u) << text;
  EXPECT_EQ(text.find("表示部品の異常"), std::string::npos) << text;
}

TEST_F(WebView2Double, TheComparisonPageComparesTwoFilesOverTheBridge) {
  const fs::path inputs = scratch_.path() / "入力";
  fs::create_directories(inputs);
  for (const char* name : {"left.txt", "right_sjis.txt"})
    fs::copy_file(path_from_utf8(std::string(KASANEMI_SOURCE_DIR) + "/tests/fixtures/compare/" + name), inputs / name);
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // Page events such as Page.fileChooserOpened are sent only after the Page domain is enabled, so
  // this comes before the first key.
  devtools_->call("Page.enable", {}, session);
  // With interception on, the browser reports the chooser as an event and opens no native dialog,
  // which the DevTools endpoint could not operate.
  devtools_->call("Page.setInterceptFileChooserDialog", {{"enabled", true}}, session);
  // The user opens the left file with Ctrl+O and the right one with Ctrl+Shift+O.
  const struct {
    const char* key;
    // DevTools counts Ctrl as 2 and Shift as 8, so 2 | 8 = 10 is Ctrl+Shift. The key text changes
    // to a capital "O" with Shift, while the key code 'O' passed to press() is the same for both
    // picks.
    int modifiers;
    const char* file;
  } picks[] = {{"o", 2, "left.txt"}, {"O", 2 | 8, "right_sjis.txt"}};
  for (const auto& pick : picks) {
    devtools_->press(session, pick.key, 'O', pick.modifiers);
    // The event carries the id of the file input that asked, and the answer below must name that
    // same input. Waiting here also keeps the second shortcut from being sent before the first
    // chooser has opened.
    const auto chooser = devtools_->wait_event("Page.fileChooserOpened", 30);
    ASSERT_TRUE(chooser) << "no file chooser after " << pick.key;
    const auto picked = devtools_->call(
        "DOM.setFileInputFiles",
        {{"files", {testing::host_path(inputs / pick.file)}}, {"backendNodeId", (*chooser)["backendNodeId"]}}, session);
    ASSERT_FALSE(picked.contains("error")) << picked.dump();
  }
  const fs::path compares = exe_.parent_path() / path_from_utf8(kName + "_比較.csv");
  std::vector<std::vector<std::string>> rows;
  ASSERT_TRUE(wait_until(60,
                         [&] {
                           // The file is read again at each try, and `rows` keeps the last parse
                           // for use after the wait. The byte order mark is cut off because it
                           // would otherwise stick to the first column's name. Two rows are the
                           // heading and one comparison.
                           std::string bytes = testing::read_file(compares);
                           if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
                           rows = parse_csv(bytes);
                           return rows.size() >= 2;
                         }))
      << "no comparison row was written\nlog:\n"
      << log();
  std::map<std::string, std::string> row;
  // Values are paired with headings by position, up to the shorter row. A column that is missing
  // reads as an empty string below and fails its comparison.
  for (size_t i = 0; i < rows.front().size() && i < rows.back().size(); ++i) row[rows.front()[i]] = rows.back()[i];
  // These numbers follow from the two fixture files, so editing either file means working them out
  // again.
  const std::map<std::string, std::string> expected = {{"左ファイル", "left.txt"},
                                                       {"右ファイル", "right_sjis.txt"},
                                                       {"左行数", "6"},
                                                       {"右行数", "6"},
                                                       {"差分箇所", "2"},
                                                       {"変更", "1"},
                                                       {"削除", "1"},
                                                       {"追加", "1"}};
  for (const auto& [key, value] : expected) EXPECT_EQ(row[key], value) << key;
  EXPECT_EQ(close_from_page(session), 0);
}

TEST_F(WebView2Double, ADownloadIsSavedThroughTheDeferralWithoutTheBrowsersPanel) {
  // The target folder is not created by the test, so a file landing there also shows that the
  // folder gets made. The fixture replaces the real page, so the saved file is waited for instead
  // of 画面表示完了.
  const fs::path saved = scratch_.path() / "保存先";
  const fs::path exe = install("download_once.html");
  testing::write_file(exe.parent_path() / path_from_utf8(kName + ".ini"),
                      "[settings]\nask_save_location = いいえ\ndownload_dir = " + utf8_from_path(saved) + "\n");
  start(exe);
  const fs::path file = saved / path_from_utf8("比較結果.txt");
  // A file can exist before its content has arrived, so the wait also asks for a size above zero.
  ASSERT_TRUE(wait_until(90, [&] { return fs::exists(file) && fs::file_size(file) > 0; }))
      << "nothing landed in " << utf8_from_path(saved) << "\ndouble:\n"
      << notes();
  EXPECT_EQ(testing::read_file(file), "保存の中身");
  const std::string seen = notes();
  EXPECT_NE(seen.find("download-decided " + utf8_from_path(file)), std::string::npos) << seen;
  EXPECT_EQ(seen.find("download-panel"), std::string::npos) << "the browser's own download panel showed:\n" << seen;
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(close_from_page(session), 0);
}

TEST_F(WebView2Double, ARefusedNavigationIsNotALoad) {
  const fs::path exe = install("leave_page.html");
  // The target really exists, so the navigation could succeed if it were let through; a missing
  // file would not tell a refusal from a failed load.
  testing::write_file(exe.parent_path() / "_internal" / "other.html", "<p>another document</p>");
  start(exe);
  ASSERT_TRUE(wait_until(90, [&] { return notes().find("navigation-cancelled ") != std::string::npos; }))
      << "the page's navigation was not refused\n"
      << notes();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  const std::string href = devtools_->evaluate(session, "location.href").get<std::string>();
  EXPECT_TRUE(href.ends_with("/kasa_nemi_v22.html")) << href;
  EXPECT_EQ(close_from_page(session), 0);
  const std::string text = log();
  // The cancelled navigation must add neither a second load nor an error to the log.
  EXPECT_EQ(count_of(text, "DOM構築完了"), 1u) << text;
  EXPECT_EQ(text.find("表示部品の異常"), std::string::npos) << text;
}

TEST_F(WebView2Double, APageOnAShareWhoseServerNameHasCapitalsLoads) {
  // Wine serves \\NAS01\共有 from its prefix's dosdevices/unc/nas01/共有.
  const char* prefix = std::getenv("WINEPREFIX");
  if (!prefix) GTEST_SKIP() << "no WINEPREFIX to put a share in";
  // WINEPREFIX is a host path, reached through Z:. A prefix of /opt/wp gives
  // Z:/opt/wp/dosdevices/unc/nas01.
  const fs::path share = path_from_utf8(std::string("Z:") + prefix) / "dosdevices" / "unc" / "nas01";
  struct Removed {
    fs::path path;
    // The share lies outside the scratch folder, so TearDown would not remove it. A destructor
    // also runs when an ASSERT leaves the test early, and the error code form keeps it from
    // throwing.
    ~Removed() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } share_goes{share};
  install_in(share / path_from_utf8("共有") / path_from_utf8("新しいフォルダー (2)"));
  start(path_from_utf8("\\\\NAS01\\共有\\新しいフォルダー (2)\\" + kName + ".exe"));
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // The engine's own form of the address: the server's name in lower case.
  const std::string href = devtools_->evaluate(session, "location.href").get<std::string>();
  // The server is the host part of the address, so two slashes come before it, not the three of a
  // drive path.
  EXPECT_TRUE(href.starts_with("file://nas01/")) << href;
  EXPECT_EQ(devtools_->evaluate(session, "typeof window.Bridge"), "object");
  EXPECT_EQ(close_from_page(session), 0);
}

TEST_F(WebView2Double, ARendererCrashIsToldAndThePageComesBack) {
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // A crashed renderer cannot answer the call, hence the short limit of 2.
  devtools_->call("Page.crash", {}, session, 2);
  EXPECT_TRUE(answer_box()) << "no box told of the crash\ndouble:\n" << notes();
  // The page again, with its bridge.
  EXPECT_TRUE(wait_until(60, [&] { return devtools_->evaluate(session, "typeof window.Bridge", 5) == "object"; }))
      << notes();
  // The "ok" shows the reply coming back to the page, and the same text sought in the log below
  // shows the message reaching the program. The old session still serves, because the browser
  // itself did not end.
  EXPECT_EQ(devtools_->evaluate(session, "Bridge.log('再表示確認')"), "ok");
  EXPECT_EQ(close_from_page(session), 0);
  const std::string text = log();
  EXPECT_NE(text.find("表示部品の異常"), std::string::npos) << text;
  EXPECT_NE(text.find("RENDER_PROCESS_EXITED"), std::string::npos) << text;
  EXPECT_NE(text.find("再表示確認"), std::string::npos) << text;
}

TEST_F(WebView2Double, ABrowserThatEndsIsMadeAgainAndThePageComesBack) {
  start(install());
  wait_until_shown();
  ASSERT_FALSE(page_session().empty());
  // Kept before the kill, so that page_session() can tell the new browser from the dead one.
  const int first_port = devtools_->port();
  // The browser's process holds its profile's lock, which names it ("host-pid").
  const auto driver = DesktopDriver::find();
  ASSERT_TRUE(driver);
  // The lock is a symbolic link, and sed cuts its target up to the last hyphen: "my-pc-4321"
  // leaves "4321". An empty result fails the script, so the test stops instead of waiting for a
  // crash that was not caused.
  ASSERT_TRUE(driver->run("pid=$(readlink '" + devtools_->profile() +
                          "/SingletonLock' | sed 's/.*-//')\n"
                          "[ -n \"$pid\" ] && kill -9 \"$pid\"\n"));
  EXPECT_TRUE(answer_box()) << "no box told of the browser's end\ndouble:\n" << notes();
  // A new browser means a new connection and a new session, unlike after a renderer crash.
  const std::string session = page_session(first_port);
  ASSERT_FALSE(session.empty()) << notes();
  EXPECT_TRUE(wait_until(60, [&] { return devtools_->evaluate(session, "typeof window.Bridge", 5) == "object"; }))
      << notes();
  EXPECT_EQ(devtools_->evaluate(session, "Bridge.log('再表示確認')"), "ok");
  EXPECT_EQ(close_from_page(session), 0);
  const std::string text = log();
  EXPECT_NE(text.find("BROWSER_PROCESS_EXITED"), std::string::npos) << text;
  EXPECT_NE(text.find("再表示確認"), std::string::npos) << text;
}

TEST_F(WebView2Double, TheBrowsersOwnDeveloperToolsMenusKeysAndZoomAreOff) {
  start(install());
  wait_until_shown();
  // The settings as the shell left them when it first navigated: no developer tools, status
  // bar, zoom, context menu (the runtime offers no ContextMenuRequested here), browser keys.
  const std::string seen = notes();
  // The settings are sought as one string, so their order and spacing in the double's note count
  // as well as their values.
  EXPECT_NE(seen.find("view-settings devtools=0 statusbar=0 zoom=0 contextmenus=0 acceleratorkeys=0 pinchzoom=0"),
            std::string::npos)
      << seen;
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(close_from_page(session), 0);
}

TEST_F(WebView2Double, AnOlderRuntimeWithTheNeededInterfacesShowsThePage) {
  set("KASANEMI_WEBVIEW2_DOUBLE_BROWSER_VERSION", "110.0.1587.40");
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(devtools_->evaluate(session, "typeof window.Bridge"), "object");
  EXPECT_EQ(close_from_page(session), 0);
  const std::string text = log();
  // The version set above has to turn up in the program's log, which shows that the program did
  // see the older runtime.
  EXPECT_NE(text.find("WebView2 110.0.1587.40"), std::string::npos) << text;
  EXPECT_EQ(text.find("表示部品を起動できません"), std::string::npos) << text;
}

TEST_F(WebView2Double, AReplyTheBrowserRefusesEndsThePagesCallWithAFailure) {
  // The browser refuses the reply to about() (the only one naming viewer_found).
  set("KASANEMI_WEBVIEW2_DOUBLE_POST_FAILURE", "0x80070057 viewer_found");
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // Both outcomes are turned into strings, so a refusal can be told from an answer, and either
  // from a call that stays open and gives no string.
  const DevToolsClient::Json answer =
      devtools_->evaluate(session, "Bridge.about().then(() => 'answered', (e) => 'refused: ' + e.message)", 60);
  // Taking a string from another JSON type throws, so the type is settled first.
  ASSERT_TRUE(answer.is_string()) << "the page's call got no answer\ndouble:\n" << notes();
  EXPECT_TRUE(answer.get<std::string>().starts_with("refused: 返事を渡せませんでした")) << answer.dump();
  EXPECT_NE(notes().find("post-refused "), std::string::npos) << notes();
  // Other calls still go both ways.
  EXPECT_EQ(devtools_->evaluate(session, "Bridge.log('返事確認')"), "ok");
  EXPECT_EQ(close_from_page(session), 0);
}

// Wine hands web addresses to the programs named under HKCU\Software\Wine\WineBrowser
// ("Browsers"); while this lives, that is `program` alone.
class OutsideBrowser {
 public:
  explicit OutsideBrowser(const std::string& program) {
    const std::wstring value = platform::wide_from_utf8(program);
    // The registry wants the size in bytes with the closing null: five characters make (5 + 1) * 2
    // = 12 bytes. A constructor cannot use ASSERT, so the outcome is kept for active().
    _active = RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"Browsers", REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }
  ~OutsideBrowser() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"Browsers"); }
  // A copy would delete the registry value when it ended, while the first object still relied on
  // it.
  OutsideBrowser(const OutsideBrowser&) = delete;
  OutsideBrowser& operator=(const OutsideBrowser&) = delete;
  bool active() const { return _active; }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Wine\\WineBrowser";
  bool _active = false;
};

TEST_F(WebView2Double, AWindowThePageOpensWithoutTheUsersGestureGoesNowhere) {
  const auto driver = DesktopDriver::find();
  ASSERT_TRUE(driver);
  // The system's browser, as far as this test goes: a script noting each address it is given.
  const std::string browser = driver->unix_path("browser.sh");
  // The quotes around 'EOF' keep the shell from expanding "$1" while writing, so it stands in the
  // script and is filled in when the script is called.
  ASSERT_TRUE(driver->run("cat > '" + browser + "' <<'EOF'\n#!/bin/sh\necho \"$1\" >> '" +
                          driver->unix_path("opened.txt") + "'\nEOF\nchmod +x '" + browser + "'"));
  const OutsideBrowser outside(browser);
  ASSERT_TRUE(outside.active());
  start(install());
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  // Ids are gathered in a set, so the two lists compare equal whatever order the browser gives
  // them in. Other kinds of target, such as workers, are left out.
  const auto page_targets = [&] {
    std::set<std::string> pages;
    for (const auto& target : devtools_->call("Target.getTargets")["targetInfos"])
      if (target.value("type", "") == "page") pages.insert(target.value("targetId", ""));
    return pages;
  };
  const std::set<std::string> before = page_targets();
  // From a timer, without the user: then the same with the user's gesture, which does go out.
  devtools_->call("Runtime.evaluate", {{"expression", "setTimeout(() => window.open('https://example.com/timer'), 0)"}},
                  session);
  // The timer's request must have been seen before the click is made. Once the later address has
  // gone out, the absence of the earlier one means something.
  ASSERT_TRUE(wait_until(30, [&] { return notes().find("new-window https://example.com/timer") != std::string::npos; }))
      << notes();
  devtools_->call("Runtime.evaluate", {{"expression", "window.open('https://example.com/clicked')"}, {"userGesture", true}},
                  session);
  EXPECT_TRUE(wait_until(60, [&] { return driver->read("opened.txt").find("/clicked") != std::string::npos; }))
      << "the address the user opened did not go out\ndouble:\n" << notes();
  EXPECT_EQ(driver->read("opened.txt").find("/timer"), std::string::npos) << driver->read("opened.txt");
  // No second window in the browser either: no page beyond those there before.
  EXPECT_TRUE(wait_until(30, [&] { return page_targets() == before; })) << devtools_->call("Target.getTargets").dump();
  EXPECT_EQ(close_from_page(session), 0);
}

TEST_F(WebView2Double, AThrowAwayProfileWhoseBrowserEndsAtOnceIsHeardAndRemoved) {
  set("KASANEMI_WEBVIEW2_DOUBLE_BROWSER_EXIT", "at-close");
  const fs::path exe = install();
  testing::write_file(exe.parent_path() / path_from_utf8(kName + ".ini"), "[settings]\nwebview_profile = 使い捨て\n");
  start(exe);
  wait_until_shown();
  const std::string session = page_session();
  ASSERT_FALSE(session.empty());
  const std::string profile = devtools_->profile();
  EXPECT_EQ(close_from_page(session), 0);
  // The shell listened from the start, so the early end was heard; its folder went with the run.
  const std::string seen = notes();
  EXPECT_NE(seen.find("browser-exited 0 normal"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("unheard"), std::string::npos) << seen;
  const auto driver = DesktopDriver::find();
  ASSERT_TRUE(driver);
  // The path belongs to the host, so the host's shell checks it. The -n test matters: with an
  // empty path, "does not exist" would be true and prove nothing.
  EXPECT_TRUE(driver->run("[ -n '" + profile + "' ] && [ ! -e '" + profile + "' ]")) << profile << " is still there";
}

TEST_F(WebView2Double, ABrowserThatCannotStartGivesTheBoxAndStatus1) {
  set("KASANEMI_WEBVIEW2_DOUBLE_ENVIRONMENT_FAILURE", "0x80070005");
  start(install());
  // There is no page to wait for here, so the test goes straight to the box. It is answered before
  // the wait, and the run then has to end with 1 instead of the 0 of a normal close.
  EXPECT_TRUE(answer_box()) << "no shell-failure box titled カサネミ appeared";
  EXPECT_EQ(child_->wait(60), 1);
  const std::string text = log();
  EXPECT_NE(text.find("表示部品を起動できません"), std::string::npos) << text;
  // The code handed to the double has to reach the log, so that the reason for the failed start
  // can be read there.
  EXPECT_NE(text.find("0x80070005"), std::string::npos) << text;
}

}  // namespace
}  // namespace kasanemi
