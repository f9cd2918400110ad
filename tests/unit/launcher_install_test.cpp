/*
 * Checks how shortcuts are described, placed and read back, from pure text up to real files. The
 * text tests compare generated desktop entries, reports and PowerShell commands with pinned
 * strings, and small parsers here undo the escaping to show that the original path comes back. The
 * folder tests build a home inside a ScratchFolder, so the lookup of the desktop folder runs
 * against known contents. The test of the desktop tools also redirects the environment through
 * ScopedEnv, which has to happen before any folder is looked up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_paths.h"
#include "test_files.h"
#include "html_app/install.h"
#include "html_app/launcher_values.h"
#include "platform/shortcuts.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;
namespace xdg = platform::xdg;

using testing::ScratchFolder;

// Reads a Desktop Entry string value back into its text.
std::string unescape_string(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it stands, which also
    // keeps the read of the next character in range.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char n = v[++i];
    // Any other escaped character stands for itself, which is how a doubled backslash becomes a
    // single one.
    out += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
  }
  return out;
}

// Splits an Exec value (already unescaped as a string) into its arguments the way a desktop
// does, refusing anything the Desktop Entry rules forbid.
std::vector<std::string> exec_arguments(std::string_view v) {
  static constexpr std::string_view reserved = "\t\n\"'\\><~|&;$*?#`()";
  std::vector<std::string> args;
  std::string current;
  // in_arg is kept apart from current because a quoted empty argument has no characters yet still
  // counts as one. Testing current.empty() instead would drop it.
  bool in_arg = false, quoted = false;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // Percent signs are handled before the quote state is looked at, because %% means a literal
    // percent both inside and outside quotes. A single % would start a field code that a desktop
    // replaces, so it fails the test.
    if (c == '%') {
      if (i + 1 < v.size() && v[i + 1] == '%') {
        current += '%';
        in_arg = true;
        ++i;
        continue;
      }
      ADD_FAILURE() << "field code in " << v;
      return {};
    }
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        // Inside quotes a backslash may only stand before a double quote, backtick, dollar sign or
        // backslash. The length check comes first so that v[i + 1] is not read past the end.
        if (i + 1 == v.size() || std::string_view("\"`$\\").find(v[i + 1]) == std::string_view::npos) {
          ADD_FAILURE() << "stray backslash in " << v;
          return {};
        }
        current += v[++i];
      } else if (c == '`' || c == '$') {
        ADD_FAILURE() << "unescaped " << c << " in " << v;
        return {};
      } else {
        current += c;
      }
      continue;
    }
    // Blanks separate arguments, and a run of several adds no empty ones, since in_arg is already
    // false after the first.
    if (c == ' ') {
      if (in_arg) args.push_back(current);
      current.clear();
      in_arg = false;
    } else if (c == '"') {
      quoted = in_arg = true;
    } else if (reserved.find(c) != std::string_view::npos) {
      ADD_FAILURE() << "reserved " << c << " outside quotes in " << v;
      return {};
    } else {
      current += c;
      in_arg = true;
    }
  }
  EXPECT_FALSE(quoted) << "unclosed quote in " << v;
  if (in_arg) args.push_back(current);
  return args;
}

// Splits an entry into raw key and value pairs, with the values still escaped. Only the first '='
// on a line divides it, so a value may contain more of them. A wrong heading, a line without '='
// or a repeated key is recorded as a failure, but reading goes on so that one run shows them
// together.
std::map<std::string, std::string> entry_keys(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  std::map<std::string, std::string> keys;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    EXPECT_NE(eq, std::string::npos) << line;
    if (eq == std::string::npos) continue;
    EXPECT_TRUE(keys.emplace(line.substr(0, eq), line.substr(eq + 1)).second) << "twice: " << line;
  }
  return keys;
}

// Exec is escaped twice, first as a quoted argument and then as an entry string. One backslash in
// /tmp/back\slash/x becomes two for the argument and four in the file. Reading back must undo the
// layers in reverse: unescape_string() turns four into two, then exec_arguments() turns two into
// one.
TEST(LauncherInstall, DesktopEntryReadsBackExactPaths) {
  const struct {
    std::string target;
    std::string exec_in_file;  // the raw value, pinned so both sides cannot drift together
  } cases[] = {
      {"/opt/カサネミ/カサネミ", "/opt/カサネミ/カサネミ"},
      {"/home/u/Bob's apps/カサネミ", "\"/home/u/Bob's apps/カサネミ\""},
      {"/home/u/Bob's/カサネミ", "\"/home/u/Bob's/カサネミ\""},
      {"/tmp/say \"hi\"/x", "\"/tmp/say \\\\\"hi\\\\\"/x\""},
      {"/tmp/back\\slash/x", "\"/tmp/back\\\\\\\\slash/x\""},
      {"/tmp/$HOME/x", "\"/tmp/\\\\$HOME/x\""},
      {"/tmp/a`b/x", "\"/tmp/a\\\\`b/x\""},
      {"/tmp/100%/x", "/tmp/100%%/x"},
      {"/tmp/50% off/新 しい/x", "\"/tmp/50%% off/新 しい/x\""},
      {"/tmp/tab\there/x", "\"/tmp/tab\\there/x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // The working folder is given a blank at its end, so the Path check also covers a value whose
    // last character a reader might trim.
    const std::string folder = c.target.substr(0, c.target.rfind('/')) + " ";
    const platform::Shortcut shortcut{"/unused.desktop", c.target, folder, "カサネミ", "カサネミ"};
    auto keys = entry_keys(xdg::desktop_entry(shortcut));
    EXPECT_EQ(keys["Exec"], c.exec_in_file);
    // Comparing with a one-element list also proves that blanks inside the path did not split it
    // into several arguments.
    EXPECT_EQ(exec_arguments(unescape_string(keys["Exec"])), std::vector<std::string>{c.target});
    EXPECT_EQ(unescape_string(keys["Path"]), folder);
    EXPECT_EQ(keys["Type"], "Application");
    EXPECT_EQ(keys["Name"], "カサネミ");
    EXPECT_EQ(keys["Comment"], "カサネミ");
    EXPECT_EQ(keys["Terminal"], "false");
    EXPECT_FALSE(keys["Icon"].empty());
  }
}

// The parser gets the file text and the home folder as arguments, so no real file or environment
// is involved. Only absolute results count, and the last of them wins: /one followed by /two gives
// /two, while /one followed by the relative two stays /one. $HOME must end as a name before it is
// expanded, so $HOMEDIR/x gives no value instead of the home path with DIR/x attached.
TEST(LauncherInstall, UserDirsText) {
  const std::string home = "/home/ボブ";
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> desktop;
  } cases[] = {
      {"written by the desktop",
       "# This file is written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
       "/home/ボブ/Desktop"},
      {"redirected under home", "XDG_DESKTOP_DIR=\"$HOME/OneDrive/デスクトップ\"\n", "/home/ボブ/OneDrive/デスクトップ"},
      {"absolute", "XDG_DESKTOP_DIR=\"/srv/共有/desk top\"", "/srv/共有/desk top"},
      {"blanks around the sign, trailing slash", "  XDG_DESKTOP_DIR = \"/data/desk/\"\n", "/data/desk"},
      {"escaped quote", "XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", "/home/ボブ/say \"hi\""},
      {"home itself", "XDG_DESKTOP_DIR=\"$HOME/\"\n", "/home/ボブ"},
      {"relative is ignored", "XDG_DESKTOP_DIR=\"Desktop\"\n", std::nullopt},
      {"unknown variable is not expanded", "XDG_DESKTOP_DIR=\"$HOMEDIR/x\"\n", std::nullopt},
      {"commented out", "# XDG_DESKTOP_DIR=\"/data/desk\"\n", std::nullopt},
      {"other folders only", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", std::nullopt},
      {"later line wins", "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"/two\"\n", "/two"},
      {"relative line does not undo an absolute one", "XDG_DESKTOP_DIR=\"/one\"\nXDG_DESKTOP_DIR=\"two\"\n", "/one"},
      {"empty file", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xdg::user_dir_from_text(c.text, "DESKTOP", home), c.desktop) << c.what;
  }
}

// The desktop folder that --install uses: the registered one when it exists, else ~/Desktop.
TEST(LauncherInstall, DesktopFolderChoice) {
  const struct {
    const char* what;
    std::optional<std::string> dirs_text;  // no value: no user-dirs.dirs at all
    std::vector<std::string> existing;
    std::optional<std::string> chosen;
  } cases[] = {
      {"redirected and existing", "XDG_DESKTOP_DIR=\"$HOME/クラウド/机上\"\n", {"クラウド/机上", "Desktop"}, "クラウド/机上"},
      {"redirected but missing", "XDG_DESKTOP_DIR=\"$HOME/クラウド/机上\"\n", {"Desktop"}, "Desktop"},
      {"no file", std::nullopt, {"Desktop"}, "Desktop"},
      {"relative value", "XDG_DESKTOP_DIR=\"クラウド\"\n", {"クラウド", "Desktop"}, "Desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder home;
    // In the relative case クラウド is created under home as well. Resolving the value against home
    // would then find a real folder, and the test would notice that Desktop was not chosen.
    for (const auto& f : c.existing) fs::create_directories(path_from_utf8(home.sub(f)));
    const std::string dirs_file = home.sub("user-dirs.dirs");
    // Without dirs_text the file is not created at all, which is a different input from an empty
    // file.
    if (c.dirs_text) std::ofstream(path_from_utf8(dirs_file)) << *c.dirs_text;
    const auto folder = shell_folder(xdg::user_dir(dirs_file, "DESKTOP", home.sub("")), home.sub("Desktop"));
    ASSERT_TRUE(folder.has_value());
    // Both sides are compared as paths, so a doubled separator between folder names makes no
    // difference.
    EXPECT_EQ(path_from_utf8(*folder), path_from_utf8(home.sub(*c.chosen)));
  }
}

TEST(LauncherInstall, ReportText) {
  LauncherValues v;
  v.EXE_PATH = "/home/u/Bob's apps/カサネミ/カサネミ";
  // The closing part is the same in the four cases, including the one where nothing was made. It
  // names the link target, taken from EXE_PATH.
  const std::string tail =
      "\n\nリンク先:\n  /home/u/Bob's apps/カサネミ/カサネミ\n\n※ ショートカットは今の場所を指しています。\n"
      "\u3000 このフォルダを移動したら、もう一度 --install してください。";
  // Places that worked are listed first with their link paths, and failed ones follow after a
  // blank line, whatever order the outcomes came in. In the third case the desktop comes first in
  // the input but last in the text. One success is enough for made_any and for the success
  // headline. not_made and no_folder have different wording, so the user can tell a failed write
  // from a missing folder.
  const struct {
    const char* what;
    std::vector<PlaceOutcome> outcomes;
    bool made_any;
    std::string text;
  } cases[] = {
      {"both made",
       {{"デスクトップ", PlaceResult::made, "/home/u/机上/カサネミ.desktop"},
        {"スタートメニュー", PlaceResult::made, "/home/u/.local/share/applications/カサネミ.desktop"}},
       true,
       "カサネミ v1.21\n\nショートカットを作成しました。\n\nデスクトップ：\n  /home/u/机上/カサネミ.desktop\n"
       "スタートメニュー：\n  /home/u/.local/share/applications/カサネミ.desktop" + tail},
      {"desktop only, menu folder missing",
       {{"デスクトップ", PlaceResult::made, "/home/u/Desktop/カサネミ.desktop"},
        {"スタートメニュー", PlaceResult::no_folder, ""}},
       true,
       "カサネミ v1.21\n\nショートカットを作成しました。\n\nデスクトップ：\n  /home/u/Desktop/カサネミ.desktop\n\n"
       "スタートメニュー：場所が見つかりませんでした" + tail},
      {"menu only, desktop write failed",
       {{"デスクトップ", PlaceResult::not_made, ""},
        {"スタートメニュー", PlaceResult::made, "/a/カサネミ.desktop"}},
       true,
       "カサネミ v1.21\n\nショートカットを作成しました。\n\nスタートメニュー：\n  /a/カサネミ.desktop\n\n"
       "デスクトップ：作成できませんでした" + tail},
      {"none",
       {{"デスクトップ", PlaceResult::not_made, ""}, {"スタートメニュー", PlaceResult::no_folder, ""}},
       false,
       "カサネミ v1.21\n\nショートカットを作成できませんでした。\n\nデスクトップ：作成できませんでした\n"
       "スタートメニュー：場所が見つかりませんでした" + tail},
  };
  for (const auto& c : cases) {
    const InstallReport report = install_report(v, c.outcomes);
    EXPECT_EQ(report.text, c.text) << c.what;
    EXPECT_EQ(report.made_any, c.made_any) << c.what;
  }
}

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the pointer from getenv may stop being
  // valid once the environment is modified. The name is stored as a bare pointer and must outlive
  // this object, which string literals do.
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    platform::set_env(name, value);
  }
  ~ScopedEnv() {
    // Values go back in reverse order, so a name that was set twice ends with the value it had
    // before the first call. A variable that did not exist is handed to set_env as nullopt, not as
    // an empty string.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      platform::set_env(it->first, it->second);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The second route with the real desktop tools, in the user's folders only (as root the menu
// tool would otherwise write for every user).
TEST(LauncherInstall, DesktopToolsPlaceTheEntry) {
  if (testing::paths_have_drives()) GTEST_SKIP() << "xdg-desktop-icon and xdg-desktop-menu are tools of Linux desktops";
  ScratchFolder root;
  // Declared after root and so destroyed before it: the variables stop pointing into the scratch
  // folder before that folder object goes away. This also holds when an ASSERT leaves the test
  // early.
  ScopedEnv env;
  env.set("HOME", root.sub("home"));
  env.set("XDG_CONFIG_HOME", root.sub("config"));
  env.set("XDG_DATA_HOME", root.sub("data"));
  fs::create_directories(root.sub("config"));
  fs::create_directories(root.sub("data/applications"));
  fs::create_directories(root.sub("home/机 上"));
  std::ofstream(root.sub("config/user-dirs.dirs")) << "XDG_DESKTOP_DIR=\"$HOME/机 上\"\n";

  const struct {
    platform::ShortcutPlace place;
    std::string folder;
  } cases[] = {
      {platform::ShortcutPlace::menu, root.sub("data/applications")},
      {platform::ShortcutPlace::desktop, root.sub("home/机 上")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // This has to stop the test before the tool runs. If the lookup did not land in the scratch
    // folder, the tool could write into the user's real folders.
    ASSERT_EQ(platform::registered_folder(c.place), c.folder);
    const platform::Shortcut shortcut{c.folder + "/カサネミ.desktop", "/opt/Bob's apps/カサネミ", "/opt/Bob's apps",
                                      "カサネミ", "カサネミ"};
    ASSERT_TRUE(xdg::install_with_tool(c.place, shortcut));
    std::ifstream in(shortcut.link_path);
    std::stringstream written;
    written << in.rdbuf();
    // The tool must leave the entry text unchanged, so a shortcut placed this way equals the one
    // desktop_entry() describes.
    EXPECT_EQ(written.str(), xdg::desktop_entry(shortcut));
  }
}


// The shortcut the system writes is the one it reads back: target, arguments, working folder
// and description survive Japanese names, blanks and apostrophes, and a second write replaces
// the first whole, leaving nothing else in the folder.
TEST(LauncherInstall, ShortcutReadsBackAsWritten) {
  ScratchFolder root("ショートカット");
  const std::string suffix = platform::shortcut_suffix();
  const struct {
    std::string folder;  // under the scratch folder
    std::string name;
    std::string arguments;
    std::string description;
  } cases[] = {
      {"重ね見", "カサネミ", "", "カサネミ"},
      {"Bob's apps/二 段", "カサネミ 試験版", "--version", "比較ビューア（試験）"},
      {"plain", "kasanemi", "--help \"with blanks\"", "Kasanemi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string folder = root.sub(testing::native_path(c.folder));
    fs::create_directories(path_from_utf8(folder));
    const std::string target = path_join(folder, c.name + ".exe");
    testing::write_file(path_from_utf8(target), "MZ");
    // The first write carries an old description and the second the wanted one, to the same link
    // path. Reading back the new text shows that the second write really took effect.
    platform::Shortcut wanted{path_join(folder, c.name + suffix), target, folder, c.name, "古い説明", c.arguments};
    ASSERT_TRUE(platform::create_shortcut(platform::ShortcutPlace::desktop, wanted));
    wanted.description = c.description;
    ASSERT_TRUE(platform::create_shortcut(platform::ShortcutPlace::desktop, wanted));

    const auto read = platform::read_shortcut(wanted.link_path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->target, target);
    EXPECT_EQ(read->working_folder, folder);
    EXPECT_EQ(read->description, c.description);
    EXPECT_EQ(read->arguments, c.arguments);
    EXPECT_EQ(read->name, c.name);

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_from_utf8(folder)))
      names.push_back(utf8_from_path(entry.path().filename()));
    std::vector<std::string> expected{c.name + ".exe", c.name + suffix};
    // directory_iterator gives no fixed order, so both lists are sorted before they are compared.
    // An extra name, such as a leftover temporary file, makes them differ.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
  // A link that doesn't exist gives no value, which a caller can tell apart from a shortcut with
  // empty fields.
  EXPECT_FALSE(platform::read_shortcut(root.sub("ない" + suffix)).has_value());
}


// A folder path with an apostrophe or a typographic single quote reaches PowerShell intact:
// every character it reads as a single quote is doubled, nothing else is touched.
TEST(LauncherInstall, PowerShellSingleQuotedText) {
  // The result includes the surrounding quotes, so empty text gives two characters. Text made of
  // two apostrophes gives six: each is doubled to make four, and the outer pair is added.
  const struct {
    std::string text;
    std::string quoted;
  } cases[] = {
      {"", "''"},
      {"C:\\Program Files\\カサネミ", "'C:\\Program Files\\カサネミ'"},
      {"C:\\Bob's apps", "'C:\\Bob''s apps'"},
      {"\u2018a\u2019b\u201Ac\u201Bd", "'\u2018\u2018a\u2019\u2019b\u201A\u201Ac\u201B\u201Bd'"},
      {"''", "''''''"},
      {"\u201C\"$x`n", "'\u201C\"$x`n'"},  // double quotes and specials are literal inside
  };
  for (const auto& c : cases) EXPECT_EQ(platform::powershell::single_quoted(c.text), c.quoted) << c.text;
}

TEST(LauncherInstall, PowerShellShortcutCommand) {
  platform::Shortcut shortcut{"C:\\Users\\bob\\Desktop\\カサネミ.lnk", "D:\\Bob's apps\\カサネミ.exe",
                              "D:\\Bob's apps", "カサネミ", "カサネミ"};
  // The exact comparison also shows that no Arguments assignment is written while arguments is
  // empty. The icon comes from the target itself, with ,0 appended inside the quotes.
  EXPECT_EQ(platform::powershell::shortcut_command(shortcut),
            "$s=(New-Object -ComObject WScript.Shell).CreateShortcut('C:\\Users\\bob\\Desktop\\カサネミ.lnk');"
            "$s.TargetPath='D:\\Bob''s apps\\カサネミ.exe';"
            "$s.WorkingDirectory='D:\\Bob''s apps';"
            "$s.Description='カサネミ';"
            "$s.IconLocation='D:\\Bob''s apps\\カサネミ.exe,0';"
            "$s.Save()");
  shortcut.arguments = "--version";
  EXPECT_NE(platform::powershell::shortcut_command(shortcut).find("$s.Arguments='--version';"), std::string::npos);
}

}  // namespace
}  // namespace kasanemi
