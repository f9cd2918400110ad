/*
 * Builds the help and version texts and puts them out by the first route that works. show_help and
 * show_version compose one string and hand it to show_text, which passes the exit code through
 * put_out unchanged. The version text reports values that load_app and load_config have already
 * filled in, so it needs both to have run. Its window line comes from window_place, the same
 * decision run_main uses to open the window.
 */
#include "html_app/text_output.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "core/paths.h"
#include "core/text.h"
#include "html_app/measure/log_files.h"
#include "platform/console_output.h"
#include "platform/platform.h"
#include "platform/text_window.h"

namespace kasanemi {
namespace {

constexpr int kTextColumns = 88;

std::string join_lines(const std::vector<std::string>& lines) { return join(lines, "\n"); }

int put_out(const LauncherValues& v, const std::string& message, int code) {
  // Each route is tried only when the one before it returned false, so output redirected to a file
  // opens no window.
  if (write_console(message)) return code;
  if (copyable_dialog(v, message)) return code;
  // The box alone, not `dialog`: its fallback to standard output is the route that failed.
  platform::message_box(platform::MessageKind::information, v.APP_TITLE, message);
  return code;
}

}  // namespace

// join_lines puts breaks only between lines, so the final one is added here; the window and the
// box get the message without it.
bool write_console(const std::string& message) { return platform::write_printed_text(message + "\n"); }

bool copyable_dialog(const LauncherValues& v, const std::string& message) {
  return platform::show_text_window(v.APP_TITLE, message, kTextColumns, text_area_lines(message));
}

int show_text(const LauncherValues& v, const std::string& message, int code) {
  return put_out(v, message, code);
}

int text_area_lines(std::string_view message) {
  // Only line breaks are counted, not the length of the lines. A message of 4 lines asks for 5 and
  // gets 10, one of 20 gets 21, and one of 40 asks for 41 and gets 34.
  const int lines = static_cast<int>(std::count(message.begin(), message.end(), '\n')) + 1;
  return std::min(34, std::max(10, lines + 1));
}

std::string help_text(const LauncherValues& v, const std::optional<std::string>& offending) {
  const std::string& exe = v.EXE_NAME;
  std::vector<std::string> lines;
  if (offending) {
    lines.push_back("そのオプションは使えません：" + *offending);
    lines.emplace_back();
  }
  // Line 6 sits under the text of line 5, so it is indented by the name's characters.
  const std::string under_name(2 + to_utf32(exe).size() + 16, ' ');
  // The column after the program name is 16 characters wide in the four usage lines, the same 16
  // as in under_name: for --install that is one space, nine characters and six spaces. A longer
  // option means changing the padding of all of them together.
  const std::vector<std::string> body = {
      v.APP_TITLE + " v" + v.APP_VERSION,
      "",
      "使い方:",
      "  " + exe + "                アプリを開く",
      "  " + exe + " --install      デスクトップとスタートメニューに",
      under_name + "ショートカットを作る",
      "  " + exe + " --version      版数と、いま読んでいる設定を表示する",
      "  " + exe + " --help         この説明を表示する",
      "",
      "--version と --help は、コマンドプロンプトから呼べば文字で出ます。",
      "  " + exe + " --version > ver.txt   ファイルに落とす",
      "ダブルクリックのときは［コピー］付きの窓になります。",
      "",
      "設定は、この実行体と同じフォルダの",
      "  " + file_name(v.CONFIG_PATH),
      "を書き換えてください（アプリの作り直しは不要です）。",
      "",
      "所要時間を次の3つへ追記します（ini の log = いいえ で止まります）。",
      "  " + file_name(v.LOG_PATH) + "    経過ログ",
      "  " + file_name(v.CSV_PATH) + "    1起動＝1行（立ち上がり）",
      "  " + file_name(v.COMPARE_PATH) + "    1比較＝1行（読込〜表示）",
  };
  lines.insert(lines.end(), body.begin(), body.end());
  return join_lines(lines);
}

std::string version_text(const LauncherValues& v, const std::string& note) {
  std::string page = is_regular_file(v.HTML_PATH) ? v.HTML_PATH : "見つかりません: " + v.HTML_PATH;
  // Without packaging, derive_paths makes BUNDLE the same folder as HERE, so the remark would tell
  // nothing apart.
  if (v.PACKAGED && parent_folder(v.HTML_PATH) == v.HERE) page += "（exe の隣にある版）";
  return join_lines({
      v.APP_TITLE + " v" + v.APP_VERSION,
      "",
      "実行体（" + std::string(v.PACKAGED ? "exe" : "スクリプト") + "／" + v.PACKAGING + "）:",
      v.EXE_PATH,
      "",
      "表示に使う HTML:",
      page,
      "",
      "設定ファイル:",
      v.CONFIG_STATE,
      "",
      "窓の位置と大きさ:",
      "  " + note,
      "",
      "現在の設定:",
      "  保存先をきく: " + std::string(v.ASK_SAVE_LOCATION ? "はい" : "いいえ"),
      "  保存先フォルダ: " + (v.DOWNLOAD_DIR.empty() ? std::string("（ダウンロードフォルダ）") : v.DOWNLOAD_DIR),
      "  WebView2プロファイル: " + (v.KEEP_PROFILE ? "保存する: " + v.PROFILE_DIR : std::string("使い捨て（既定）")),
      "  計測ログ: " +
          std::string(v.LOG_ENABLED ? "とる（ただし、この確認起動は記録しません）" : "とらない"),
      "  ログの出力先:",
      "    " + v.LOG_PATH,
      "    " + v.CSV_PATH,
      "    " + v.COMPARE_PATH,
  }) + [&] {
    // An empty answer adds nothing, not even a line break, so the text then ends with the last log
    // path.
    const std::string problem = measurement_files_state(v);
    return problem.empty() ? std::string() : "\n  " + problem;
  }();
}

std::string window_note(const WindowPlace& place, const std::optional<platform::DesktopMetrics>& metrics) {
  std::string where = place.position ? "左上から " + std::to_string(place.position->first) + "," +
                                           std::to_string(place.position->second)
                                     : "既定（中央）";
  if (metrics)
    where += "／作業領域 " + std::to_string(metrics->right - metrics->left) + "x" +
             std::to_string(metrics->bottom - metrics->top) + "（タスクバーを除く）・" +
             std::to_string(metrics->dpi) + "dpi";
  return std::to_string(place.width) + "x" + std::to_string(place.height) + "\u3000" + where;
}

std::string text_window_note(const LauncherValues& v) {
  // A standard exception while reading the screen becomes the text of this one line, so the rest
  // of the version text still comes out.
  try {
    const WindowPlace place = window_place(v);
    return window_note(place, desktop_metrics_now());
  } catch (const std::exception& e) {
    return std::string("分かりません（") + e.what() + "）";
  }
}

int show_help(const LauncherValues& v, const std::optional<std::string>& offending) {
  return show_text(v, help_text(v, offending), offending ? 1 : 0);
}

int show_version(const LauncherValues& v) {
  return show_text(v, version_text(v, text_window_note(v)), 0);
}

}  // namespace kasanemi
