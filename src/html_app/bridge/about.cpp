/*
 * Collects facts about the running installation into a JSON record and renders such a record as
 * text. about_info reads the launcher's values and asks the feedback, OCR, measurement and
 * platform code for their state; about_text_of works from the record alone, so a record already
 * built gives the same facts without asking again. The two are tied by the key names: a key the
 * text uses must be set in the record.
 */
#include "html_app/bridge/about.h"

#include <filesystem>

#include "core/paths.h"
#include "html_app/app.h"
#include "html_app/bridge/components_access.h"
#include "components/payload.h"
#include "html_app/measure/origin.h"
#include "html_app/page_search.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

// The first matching case wins, so the order matters: a missing file is reported before its origin
// is considered, and a name fixed in the ini takes precedence over the folder it was found in.
std::string viewer_note(const LauncherValues& v) {
  if (!is_regular_file(v.HTML_PATH)) return "見つかりません";
  if (v.HTML_NAME_FIXED) return "ini の html_name で指定された版";
  if (!v.PACKAGED) return "スクリプトと同じフォルダの版";
  if (same_path_loosely(parent_folder(v.HTML_PATH), v.HERE)) return "exe の隣にある版（内蔵版より新しいので、こちらを使っています）";
  return "exe に内蔵の版";
}

// Without a newline, find returns npos and substr yields the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

Json about_info(App& app) {
  const LauncherValues& v = app.values;
  Json info = Json::object();
  info["app"] = v.APP_TITLE;
  info["version"] = v.APP_VERSION;
  info["kind"] = v.PACKAGING == "1ファイル版"   ? "単一exe（1ファイル版）"
                 : v.PACKAGING == "1フォルダ版" ? "exe＋_internal（1フォルダ版）"
                                                : "スクリプト（ソースから実行）";
  info["frozen"] = v.PACKAGED;
  info["exe"] = v.EXE_PATH;
  info["exe_dir"] = v.HERE;
  info["bundle"] = v.BUNDLE;
  info["viewer"] = v.HTML_PATH;
  info["viewer_note"] = viewer_note(v);
  info["viewer_found"] = is_regular_file(v.HTML_PATH);
  info["viewer_unused"] = unused_html(v);
  info["config"] = v.CONFIG_PATH;
  info["config_state"] = v.CONFIG_STATE;
  // Loading the feedback component can throw. The failure is turned into a state text so that the
  // rest of the record is still built.
  try {
    const std::string path = import_feedback(app)->config_path();
    info["feedback"] = path;
    info["feedback_state"] = is_regular_file(path) ? "あり" : "見つかりません（既定値で動作）";
  } catch (const std::exception& e) {
    info["feedback"] = path_join(v.HERE, "feedback.ini");
    info["feedback_state"] = "使えません: " + first_line(e.what());
  }
  info["ocr_state"] = ocr_state();
  info["ask_save"] = v.ASK_SAVE_LOCATION ? "きく" : "きかない";
  info["save_dir"] = v.DOWNLOAD_DIR.empty() ? "（ダウンロードフォルダ）" : v.DOWNLOAD_DIR;
  info["log"] = v.LOG_ENABLED ? "とる" : "とらない";
  info["log_path"] = v.LOG_PATH;
  info["csv_path"] = v.CSV_PATH;
  info["compare_path"] = v.COMPARE_PATH;
  info["log_state"] = measurement_files_state(app);
  // A fallback text takes precedence, then the kept profile with its folder, then the throwaway
  // profile.
  info["profile"] = !v.PROFILE_FALLBACK.empty() ? v.PROFILE_FALLBACK
                    : v.KEEP_PROFILE           ? "使い回す: " + v.PROFILE_DIR
                                               : webview::throwaway_profile_text().about;
  info["runtime"] = platform::runtime_text();
  info["pid"] = platform::process_id();
  // The error_code overload does not throw; on failure it returns an empty path.
  std::error_code ec;
  info["cwd"] = utf8_from_path(std::filesystem::current_path(ec));
  info["argv"] = app.argv;
  return info;
}

// The record is const, and operator[] on a const JSON object must not be given a missing key, so
// this expects the complete set that about_info writes.
std::string about_text_of(const Json& i) {
  auto s = [&](const char* key) { return value_text(i[key]); };
  std::string t = s("app") + " v" + s("version") + "\n";
  t += "\n■ いま動いている実行体（" + s("kind") + "）\n" + s("exe") + "\n";
  t += "\n■ 実行体のあるフォルダ\n" + s("exe_dir") + "\n";
  t += "\n■ 表示に使っている HTML（" + s("viewer_note") + "）\n" + s("viewer") + "\n";
  t += "\n■ 設定ファイル（" + s("config_state") + "）\n" + s("config") + "\n";
  t += "\n■ 問合せの設定（" + s("feedback_state") + "）\n" + s("feedback") + "\n";
  t += "\n■ 文字認識（スキャンした PDF 用）\n" + s("ocr_state") + "\n";
  if (!i["viewer_unused"].empty()) {
    std::string names;
    for (const auto& name : i["viewer_unused"]) names += (names.empty() ? "" : "、") + value_text(name);
    t += "\n■ 使っていない HTML が実行体の隣に残っています\n" + names +
         "\n（版番号が小さいので使われません。紛らわしいので消して構いません）\n";
  }
  // The unpacking folder is listed for a packaged program when it differs from the program's own
  // folder; otherwise it would repeat the section above.
  if (i["frozen"].get<bool>() && !same_path_loosely(s("bundle"), s("exe_dir")))
    t += "\n■ 内蔵ファイルの展開先\n" + s("bundle") + "\n";
  t += "\n■ 現在の設定\n  保存先をきく: " + s("ask_save") + "\n  保存先フォルダ: " + s("save_dir") +
       "\n  WebView2プロファイル: " + s("profile") + "\n  計測ログ: " + s("log") + "\n";
  t += "\n■ ログの出力先\n" + s("log_path") + "\n" + s("csv_path") + "\n" + s("compare_path") + "\n";
  if (!s("log_state").empty()) t += s("log_state") + "\n";
  t += "\n■ プロセスID / ランタイム\n" + s("pid") + " / " + s("runtime");
  return t;
}

std::string about_text(App& app) { return about_text_of(about_info(app)); }

}  // namespace kasanemi
