// The start-up order and the main entry. The order of the load-time steps is part of what
// is measured, so it is kept exactly and commented by step.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "core/paths.h"
#include "html_app/app.h"
#include "html_app/bridge/downloads.h"
#include "html_app/bridge/methods.h"
#include "html_app/bridge/ocr_requests.h"
#include "html_app/bridge/window_host.h"
#include "html_app/command_line.h"
#include "components/components.h"
#include "html_app/dialogs.h"
#include "html_app/exit_order.h"
#include "html_app/install.h"
#include "html_app/measure/origin.h"
#include "html_app/messages.h"
#include "html_app/page_search.h"
#include "html_app/placement.h"
#include "html_app/settings.h"
#include "html_app/text_output.h"
#include "platform/file_access.h"
#include "platform/platform.h"
#include "webview/shell.h"

namespace kasanemi {
namespace {

// Fills in the paths that follow from the executable's place. The bundle folder is the one handed
// over through the environment if it exists, else "_internal" beside the executable, else the
// executable's own folder, and only the first two count as packaged.
void derive_paths(LauncherValues& v) {
  v.EXE_PATH = platform::executable_path();
  v.HERE = parent_folder(v.EXE_PATH);
  v.BASE_NAME = file_stem(v.EXE_PATH);
  v.EXE_NAME = file_name(v.EXE_PATH);
  const std::string handed_over = platform::take_env(kBundleHandOver);
  const std::string internal = path_join(v.HERE, "_internal");
  if (!handed_over.empty() && is_directory(handed_over)) {
    v.PACKAGED = true;
    v.BUNDLE = handed_over;
  } else if (is_directory(internal)) {
    v.PACKAGED = true;
    v.BUNDLE = internal;
  } else {
    v.BUNDLE = v.HERE;
  }
  // The settings file takes the executable's stem, so renaming app.exe to other.exe makes it look
  // for other.ini.
  v.CONFIG_PATH = path_join(v.HERE, v.BASE_NAME + ".ini");
  set_component_folder(v.BUNDLE);
}

// The FAQ store is seeded off the start path, once the page has loaded; a page that opens the
// FAQ sooner waits for the seed in its first FAQ call.
void seed_faq_later(App& app) {
  if (app.faq_seeding.joinable()) return;
  app.faq_seeding = std::thread([&app] {
    try {
      if (auto faq = import_faq()) faq->seed_if_new();
    } catch (const std::exception& e) {
      app.measurement.log_event("FAQ", "初期FAQを入れられませんでした: " + error_text(e));
    } catch (...) {
      app.measurement.log_event("FAQ", "初期FAQを入れられませんでした");
    }
  });
}

void attach_events(App& app, webview::Window& window) {
  window.on_loaded([&app] {
    app.measurement.log_event("DOM構築完了");
    seed_faq_later(app);
  });
  window.on_closed([&app] { app.measurement.log_event("ウィンドウを閉じた"); });
  // A hung page may be reported again while its box is open: one box at a time.
  window.on_trouble([&app, telling = std::make_shared<bool>(false)](const webview::EngineTrouble& trouble) {
    app.measurement.log_event("表示部品の異常", trouble.kind + ": " + trouble.detail);
    if (!trouble.page_lost || *telling) return;
    *telling = true;
    dialog(app.values, platform::MessageKind::information, page_lost_message(trouble.detail));
    *telling = false;
  });
}

}  // namespace

App& load_app(const StartClock& clock) {
  // The constants are the member defaults; the clock anchors were taken by the caller.
  App& app = *new App(clock);
  LauncherValues& v = app.values;
  Measurement& m = app.measurement;
  // Where the program is, and which kind of hand-out it was started as.
  derive_paths(v);
  v.PACKAGING = packaging_kind(v.PACKAGED, v.BUNDLE, v.HERE);
  // The kept profile's default folder, in the user's own data folder.
  if (v.PROFILE_DIR.empty())
    v.PROFILE_DIR = path_join(path_join(platform::local_app_data_dir(), v.BASE_NAME), "WebView2");
  // Measurement: one switch for every writer, and where its files go.
  m.set_switch([&v] { return v.LOG_ENABLED && !v.suppressed.load(); });
  v.compute_measurement_paths();
  // The launch is measured from the moment the user started it, as closely as the system tells.
  const Origin origin = find_origin(m, v.PACKAGED, v.EXE_PATH, app.self_start);
  m.set_origin(origin.moment, origin.kind);
  // Facts of the start, and the end of the process (exit_order.h): what an early end still owes
  // the log, and the OCR conversions still under way.
  app.memory = memory_snapshot();
  v.WEBVIEW2_DATA.clear();
  install_exit_hook();
  at_exit_step(ExitStep::log, [&app] { app.log_files.at_exit(app); });
  at_exit_step(ExitStep::ocr_conversions, end_ocr_conversions);
  app.engine_version = webview::runtime_version();
  // The page's methods exist before the page can call.
  define_bridge(app);
  // OCR files left by processes that died go, off the start-up's path.
  app.ocr_sweep = std::thread(remove_ocr_leftovers);
  at_exit_step(ExitStep::start_work, [&app] { app.ocr_sweep.join(); });
  // The FAQ adds its methods before any page can call; a failure leaves it out, said in the log.
  try {
    if (auto faq = import_faq()) {
      faq->setup({v.APP_TITLE, v.APP_VERSION, v.HERE, v.BUNDLE,
                  [&m](const std::string& line) { m.log_page_event("FAQ", line); }, &window_host(app)});
      faq->attach(app.bridge);
    }
  } catch (const std::exception& e) {
    m.log_event("FAQ", "FAQを使えません: " + error_text(e));
  } catch (...) {
    m.log_event("FAQ", "FAQを使えません");
  }
  // The first events: the origin, then the runtime ready.
  m.log_event("起動要求（ここを0とする）", m.origin_kind(), m.origin());
  m.log_event("ランタイム初期化完了");
  // The settings file, read once; what happened to it goes into the log.
  load_config(v);
  m.log_event("設定読込完了", v.CONFIG_STATE);
  // The state of the web view's data folder before the window touches it.
  v.WEBVIEW2_DATA = webview2_data_state(v);
  // The page to show: the newest version beside the program or among its built-in files.
  v.HTML_PATH = find_html(v);
  return app;
}

int run_main(App& app, const std::vector<std::string>& args) {
  LauncherValues& v = app.values;
  Measurement& m = app.measurement;
  if (!args.empty()) v.suppressed = true;

  switch (const CommandLine asked = read_command_line(args); asked.action) {
    case CommandLine::Action::help: return show_help(v);
    case CommandLine::Action::version: return show_version(v);
    case CommandLine::Action::install: return do_install(v);
    case CommandLine::Action::unknown_option: return show_help(v, asked.offending);
    case CommandLine::Action::open_window: break;
  }

  auto loaded = webview::load_shell(v.BUNDLE);
  if (!loaded.shell) return fail(v, shell_failure_message(v, loaded.error_kind, loaded.error));
  webview::Shell& shell = *loaded.shell;
  m.log_event("webview読み込み完了", shell.version());
  shell.allow_downloads();
  patch_downloads(app, shell);
  app.shell = &shell;

  if (!is_regular_file(v.HTML_PATH)) return fail(v, page_missing_message(v));

  const WindowPlace place = window_place(v);
  webview::WindowOptions options;
  options.title = v.APP_TITLE + "  " + v.APP_BUILD;
  options.url = file_url(v.HTML_PATH);
  options.width = place.width;
  options.height = place.height;
  options.min_width = 760;
  options.min_height = 480;
  options.text_select = true;
  options.position = place.position;
  options.page_object.methods = app.bridge.public_methods();
  // The page's time origin comes with its calls rather than from an evaluation at load: an
  // evaluation's answer would start the script engine in this process for every page, and a
  // call made before that answer came would be placed at its arrival instead of its own time.
  options.page_object.call = [&app](webview::PageCall call, const webview::PageReply& reply) {
    if (call.time_origin) app.values.set_time_origin(*call.time_origin);
    app.bridge.call_later(call.method, std::move(call.args), [reply](std::string result) { reply(false, std::move(result)); });
  };
  webview::Window& window = shell.create_window(std::move(options));
  std::string where = place.position ? " 位置 " + std::to_string(place.position->first) + "," +
                                           std::to_string(place.position->second)
                                     : " 位置は既定";
  m.log_event("ウィンドウ生成完了", std::to_string(place.width) + "x" + std::to_string(place.height) + where);
  attach_events(app, window);
  m.log_event("GUI開始", "WebView2プロファイル: " +
                             (v.KEEP_PROFILE ? "保存 " + v.PROFILE_DIR : std::string("使い捨て（毎回作成）")));

  webview::RunResult result;
  std::error_code ec;
  if (v.KEEP_PROFILE && !std::filesystem::create_directories(path_from_utf8(v.PROFILE_DIR), ec) && ec) {
    // The window still opens: with a throw-away profile for this run, and the reason told.
    v.PROFILE_FALLBACK = "プロファイルフォルダを作れないため、今回は使い捨て: " + ec.message() + ": " + v.PROFILE_DIR;
    m.note_api("プロファイルフォルダを作れず使い捨てで起動");
    m.log_event("プロファイルフォルダを作れず使い捨てで起動", ec.message() + ": " + v.PROFILE_DIR);
    result = shell.run({false, {}});
  } else {
    // The kept profile holds the page's cookies and storage: the user's alone.
    std::string not_private;
    if (v.KEEP_PROFILE && !platform::make_private(v.PROFILE_DIR, not_private))
      m.note_api("プロファイルフォルダをほかの利用者から隠せませんでした");
    result = shell.run({v.KEEP_PROFILE, v.PROFILE_DIR});
    if (result.outcome == webview::RunResult::Outcome::profile_rejected) {
      // The engine's own reason, not a guess: the kept profile may be locked, damaged or unwritable.
      m.note_api("プロファイル保存を適用できませんでした（" + result.error + "）");
      m.log_event("プロファイル保存を適用できず既定で起動", result.error + "（プロファイル " + v.PROFILE_DIR + "）");
      result = shell.run({false, {}});
    }
  }
  const bool engine_failed = result.outcome == webview::RunResult::Outcome::engine_failed ||
                             result.outcome == webview::RunResult::Outcome::profile_rejected;
  if (engine_failed) {
    m.note_api("表示部品を起動できません: " + result.error);
    m.log_event("表示部品を起動できません", result.error_kind + ": " + result.error);
  } else if (result.outcome == webview::RunResult::Outcome::failed) {
    m.note_api("GUI で例外: " + result.error_kind);
    m.log_event("GUI で例外", result.error_kind + ": " + result.error);
  }
  app.shell = nullptr;
  if (app.faq_seeding.joinable()) app.faq_seeding.join();
  m.log_event("終了");
  app.log_files.flush_log(app, true);
  // A window that could not show the page is not a normal end: the user learns why.
  if (engine_failed)
    return fail(v, engine_failure_message(v, result.error_kind, result.error, result.runtime_too_old));
  return 0;
}

}  // namespace kasanemi
