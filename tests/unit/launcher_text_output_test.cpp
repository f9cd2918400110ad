/*
 * Holds the launcher's help and version texts, the one-line window note and the height of the text
 * area to exact results, so a change of wording has to be made here too. set_names fills the names
 * and paths the texts draw on, and the tests then set the remaining fields by hand; load_config is
 * not called. The version test also puts real pages into a scratch folder, because the text
 * depends on whether the page exists and where it lies.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"
#include "test_paths.h"
#include "core/paths.h"
#include "html_app/launcher_values.h"
#include "html_app/text_output.h"

namespace kasanemi {
namespace {

namespace fs = std::filesystem;

using testing::ScratchFolder;

// Keeps empty lines in the middle as empty strings, so an index counts the text's lines from 0. A
// final line break adds no extra entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log paths are computed at the end from HERE, BASE_NAME and LOG_DIR. A caller that wants
// another log folder must set LOG_DIR before this call.
void set_names(LauncherValues& v, const std::string& here, const std::string& exe_name) {
  v.HERE = here;
  v.EXE_NAME = exe_name;
  v.BASE_NAME = "カサネミ";
  v.EXE_PATH = here + "/" + exe_name;
  v.CONFIG_PATH = here + "/カサネミ.ini";
  v.compute_measurement_paths();
}

// With an offending option, a line that repeats it as given and an empty line come first, and the
// usage follows unchanged. The text ends without a line break.
TEST(LauncherTextOutput, HelpTextWordForWord) {
  LauncherValues v;
  set_names(v, "/opt/重ね見", "カサネミ");
  const std::string usage =
      "カサネミ v1.21\n"
      "\n"
      "使い方:\n"
      "  カサネミ                アプリを開く\n"
      "  カサネミ --install      デスクトップとスタートメニューに\n"
      "                      ショートカットを作る\n"
      "  カサネミ --version      版数と、いま読んでいる設定を表示する\n"
      "  カサネミ --help         この説明を表示する\n"
      "\n"
      "--version と --help は、コマンドプロンプトから呼べば文字で出ます。\n"
      "  カサネミ --version > ver.txt   ファイルに落とす\n"
      "ダブルクリックのときは［コピー］付きの窓になります。\n"
      "\n"
      "設定は、この実行体と同じフォルダの\n"
      "  カサネミ.ini\n"
      "を書き換えてください（アプリの作り直しは不要です）。\n"
      "\n"
      "所要時間を次の3つへ追記します（ini の log = いいえ で止まります）。\n"
      "  カサネミ.log    経過ログ\n"
      "  カサネミ_計測.csv    1起動＝1行（立ち上がり）\n"
      "  カサネミ_比較.csv    1比較＝1行（読込〜表示）";
  const struct {
    std::optional<std::string> offending;
    std::string expected;
  } cases[] = {
      {std::nullopt, usage},
      {"-x", "そのオプションは使えません：-x\n\n" + usage},
      {"/?/弐", "そのオプションは使えません：/?/弐\n\n" + usage},
  };
  for (const auto& c : cases) EXPECT_EQ(help_text(v, c.offending), c.expected) << c.offending.value_or("(none)");
}

// The continuation line is indented by the name's characters, not its bytes or columns.
TEST(LauncherTextOutput, HelpContinuationLineFollowsTheNameLength) {
  // Each count is 18 plus the characters of the name: カサネミ has 4 and gives 22, カサネミ.exe has 8 and
  // gives 26. Counting UTF-8 bytes would make カサネミ 12 long and give 30.
  const struct {
    const char* exe_name;
    size_t spaces;
  } cases[] = {
      {"カサネミ", 22},
      {"カサネミ.exe", 26},
      {"kasanemi", 26},
      {"k", 19},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    set_names(v, "/opt/app", c.exe_name);
    const std::vector<std::string> lines = lines_of(help_text(v, std::nullopt));
    // Stops the test before lines[5] could reach past the end; index 5 is the line after the
    // --install line.
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[5], std::string(c.spaces, ' ') + "ショートカットを作る") << c.exe_name;
  }
}

TEST(LauncherTextOutput, VersionTextWordForWord) {
  ScratchFolder folder;
  const std::string here = folder.str();
  std::filesystem::create_directories(folder.path() / "_internal");
  const std::string page_beside = here + "/kasa_nemi_v22.html";
  const std::string page_inside = here + "/_internal/kasa_nemi_v22.html";
  testing::write_file(path_from_utf8(page_beside), "<html></html>");
  testing::write_file(path_from_utf8(page_inside), "<html></html>");
  const std::string note = "1280x820\u3000左上から 38,38";
  // This folder must not exist on the machine: the second case expects the line that reports it as
  // missing.
  const std::string log_dir = testing::absolute_path("/var/log/k");
  // Log file names are joined with the system's own separator.
  const auto in_folder = [](const std::string& folder, const std::string& name) {
    return folder + testing::native_path("/") + name;
  };

  struct Case {
    const char* name;
    bool packaged;
    std::string packaging, html_path, download_dir, log_dir;
    bool ask, keep_profile, log_enabled;
    std::vector<std::string> expected;  // the lines after the title and the empty line
  };
  // The page's place decides its line: a missing page is reported, one beside the exe gets a
  // remark, one in _internal is shown bare. The first and third cases leave log_dir empty, so
  // their logs go to the existing scratch folder and no missing folder is reported.
  const Case cases[] = {
      {"script, page missing, log off, no download folder",
       false, "スクリプト", here + "/無い.html", "", "", false, false, false,
       {"実行体（スクリプト／スクリプト）:", here + "/カサネミ", "", "表示に使う HTML:",
        "見つかりません: " + here + "/無い.html", "", "設定ファイル:", "見つかりません（既定値で動作）", "",
        "窓の位置と大きさ:", "  " + note, "", "現在の設定:", "  保存先をきく: いいえ",
        "  保存先フォルダ: （ダウンロードフォルダ）", "  WebView2プロファイル: 使い捨て（既定）",
        "  計測ログ: とらない", "  ログの出力先:", "    " + in_folder(here, "カサネミ.log"),
        "    " + in_folder(here, "カサネミ_計測.csv"), "    " + in_folder(here, "カサネミ_比較.csv")}},
      {"folder package, page beside the exe",
       true, "1フォルダ版", page_beside, "/home/u/保存", log_dir, true, true, true,
       {"実行体（exe／1フォルダ版）:", here + "/カサネミ", "", "表示に使う HTML:",
        page_beside + "（exe の隣にある版）", "", "設定ファイル:", "見つかりません（既定値で動作）", "",
        "窓の位置と大きさ:", "  " + note, "", "現在の設定:", "  保存先をきく: はい",
        "  保存先フォルダ: /home/u/保存", "  WebView2プロファイル: 保存する: /p/WebView2",
        "  計測ログ: とる（ただし、この確認起動は記録しません）", "  ログの出力先:",
        "    " + in_folder(log_dir, "カサネミ.log"), "    " + in_folder(log_dir, "カサネミ_計測.csv"),
        "    " + in_folder(log_dir, "カサネミ_比較.csv"),
        // A log folder that is not there is told, not silently lost.
        "  計測ファイルを書けませんでした: " + in_folder(log_dir, "カサネミ.log") + ": フォルダがありません: " + log_dir}},
      {"folder package, page in the bundle",
       true, "1フォルダ版", page_inside, "", "", true, true, true,
       {"実行体（exe／1フォルダ版）:", here + "/カサネミ", "", "表示に使う HTML:", page_inside, "",
        "設定ファイル:", "見つかりません（既定値で動作）", "", "窓の位置と大きさ:", "  " + note, "",
        "現在の設定:", "  保存先をきく: はい", "  保存先フォルダ: （ダウンロードフォルダ）",
        "  WebView2プロファイル: 保存する: /p/WebView2", "  計測ログ: とる（ただし、この確認起動は記録しません）",
        "  ログの出力先:", "    " + in_folder(here, "カサネミ.log"), "    " + in_folder(here, "カサネミ_計測.csv"),
        "    " + in_folder(here, "カサネミ_比較.csv")}},
  };
  for (const auto& c : cases) {
    LauncherValues v;
    // Has to come before set_names. Set afterwards, the second case would still show log files in
    // the scratch folder.
    v.LOG_DIR = c.log_dir;
    set_names(v, here, "カサネミ");
    v.PACKAGED = c.packaged;
    v.PACKAGING = c.packaging;
    v.HTML_PATH = c.html_path;
    v.DOWNLOAD_DIR = c.download_dir;
    v.ASK_SAVE_LOCATION = c.ask;
    v.KEEP_PROFILE = c.keep_profile;
    v.PROFILE_DIR = "/p/WebView2";
    v.LOG_ENABLED = c.log_enabled;
    std::string expected = "カサネミ v1.21\n";
    // The break goes in front of each line: the first one, after the title's own, makes the empty
    // line, and the last line ends without one.
    for (const auto& line : c.expected) expected += "\n" + line;
    EXPECT_EQ(version_text(v, note), expected) << c.name;
  }
}

// The work area is given as a size, not as edges: 2560 - 0 by 1400 - 32 makes 2560x1368. With
// neither position nor metrics, only the size and the default placement remain.
TEST(LauncherTextOutput, WindowLine) {
  platform::DesktopMetrics metrics;
  metrics.left = 0;
  metrics.top = 32;
  metrics.right = 2560;
  metrics.bottom = 1400;
  metrics.dpi = 144;
  const struct {
    WindowPlace place;
    std::optional<platform::DesktopMetrics> metrics;
    const char* expected;
  } cases[] = {
      {{1280, 820, std::pair{57, 89}}, metrics,
       "1280x820\u3000左上から 57,89／作業領域 2560x1368（タスクバーを除く）・144dpi"},
      {{1000, 700, std::nullopt}, std::nullopt, "1000x700\u3000既定（中央）"},
  };
  for (const auto& c : cases) EXPECT_EQ(window_note(c.place, c.metrics), c.expected);
}

// The height is the line count plus one, held between 10 and 34: 9 lines give 10, 10 give 11, 33
// give 34, and 60 still give 34.
TEST(LauncherTextOutput, TextAreaHeightFollowsTheLineCount) {
  auto message = [](int lines) {
    std::string text = "行";
    for (int i = 1; i < lines; ++i) text += "\n行";
    return text;
  };
  const struct {
    int lines;
    int expected;
  } cases[] = {{1, 10}, {3, 10}, {9, 10}, {10, 11}, {20, 21}, {33, 34}, {60, 34}};
  for (const auto& c : cases) EXPECT_EQ(text_area_lines(message(c.lines)), c.expected) << c.lines << " lines";
}

}  // namespace
}  // namespace kasanemi
