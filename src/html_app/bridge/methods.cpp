/*
 * Carries out the calls the page makes to the launcher: logging, the about text, showing files,
 * OCR, the clipboard and feedback. define_bridge registers the handlers with their parameters, and
 * most handlers turn a thrown failure into a record the page can show. OCR alone answers later:
 * ocr_pdf registers the request, spools the PDF to a temporary file and queues an OcrJob, whose
 * finish cleans up and then answers from whichever thread ran or dropped it. Dialog and clipboard
 * work goes to the UI thread through app.shell.
 */
#include "html_app/bridge/methods.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/base64.h"
#include "core/paths.h"
#include "core/program_starts.h"
#include "core/text.h"
#include "html_app/bridge/about.h"
#include "html_app/bridge/components_access.h"
#include "html_app/bridge/ocr_queue.h"
#include "html_app/bridge/ocr_requests.h"
#include "components/payload.h"
#include "html_app/bridge/window_host.h"
#include "html_app/page_search.h"
#include "platform/desktop.h"
#include "platform/file_access.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// 200 × 1,048,576, so 200 MiB of decoded PDF; a file of exactly this size still passes.
constexpr std::uint64_t OCR_MAX_BYTES = 209715200;
constexpr std::uintmax_t kImageMaxBytes = 8388608;
// With 8 MiB for each file, one answer carries at most 160 MiB of picture bytes, about 213 MiB
// once they are in Base64.
constexpr size_t kImageMaxFiles = 20;
constexpr const char* kNoOcr = "この実行ファイルには文字認識の処理（pdf_ocr）が入っていません。";

const std::vector<webview::FileFilter> IMAGE_FILTER = {
    {"Image (*.png;*.jpg;*.jpeg;*.gif;*.bmp;*.webp)", {"*.png", "*.jpg", "*.jpeg", "*.gif", "*.bmp", "*.webp"}},
    {"All files (*.*)", {"*"}}};

Json failed(const std::string& message) { return {{"ok", false}, {"message", message}}; }

// The page's ms count from its own time origin; once that is known they become moments on
// the launcher's scale, otherwise the call's own time stands in.
std::optional<Moment> page_moment(const App& app, const Json& ms) {
  auto origin = app.values.time_origin();
  if (!origin || !ms.is_number()) return std::nullopt;
  // An origin of 1700000000000 and 250.5 ms from the page give epoch millisecond 1700000000250.5.
  return moment_from_epoch_ms(*origin + ms.get<double>());
}

void remember_loads(App& app, const std::string& name, const Json& data) {
  if (!data.is_object()) return;
  auto side_of = [&] { return data.contains("側") ? value_text(data["側"]) : std::string(); };
  // Held for the whole update, because the per-side records and the targets both change under it.
  std::lock_guard lock(app.loads.lock);
  if (name == "読込解析完了") {
    const std::string side = side_of();
    Json& loads = app.loads.by_side[side];
    if (!loads.is_object()) loads = Json::object();
    // Merged key by key, so the KB that the start event left for this side survives unless this
    // report brings its own.
    for (const auto& [key, value] : data.items()) loads[key] = value;
    const std::string file = data.contains("ファイル") ? value_text(data["ファイル"]) : std::string();
    // Slot 0 is 左 and whatever else the side says goes to slot 1. A report without a file name
    // keeps the earlier target.
    if (!file.empty()) app.loads.targets[side == "左" ? 0 : 1] = file;
  } else if (name == "ファイル読込開始") {
    Json& loads = app.loads.by_side[side_of()];
    if (!loads.is_object()) loads = Json::object();
    loads["KB"] = data.contains("KB") ? data["KB"] : Json("");
  }
}

Json log(App& app, const std::vector<Json>& a) {
  try {
    const std::string name = value_text(a[0]);
    const Json data = detail_payload(a[2]);
    app.measurement.log_page_event(name, readable_line(data), page_moment(app, a[1]));
    remember_loads(app, name, data);
    if (name == "比較完了" && data.is_object()) app.log_files.write_compare_row(app, data);
    if (name == "画面表示完了") app.log_files.flush_log(app);
  } catch (...) {
    // The page's report must never fail the page.
  }
  return "ok";
}

Json about(App& app) {
  try {
    Json info = about_info(app);
    // The text is built from the record as it stands here, so a field added to the record later
    // would not appear in it.
    info["text"] = about_text_of(info);
    return info;
  } catch (const std::exception& e) {
    return {{"error", error_text(e)}};
  }
}

Json reveal(const Json& given) {
  try {
    const std::string local = local_path(given);
    if (local.empty()) return failed("開く場所が指定されていません。");
    // Made absolute against the current folder first: a bare "a.pdf" would otherwise have no
    // parent to fall back on below.
    const std::string path = utf8_from_path(fs::absolute(path_from_utf8(local)));
    std::string error;
    const bool found = is_directory(path) || is_regular_file(path);
    // Only what would start a program counts towards the few the page may start.
    if ((found || is_directory(parent_folder(path))) && !program_starts().take()) return failed(TOO_MANY_STARTS);
    if (found) {
      const bool shown =
          is_directory(path) ? platform::open_folder(path, error) : platform::show_in_file_manager(path, error);
      if (!shown) throw Failure("OSError", error);
      return {{"ok", true}, {"message", "ファイルマネージャーで開きました"}};
    }
    // Reached only when the path itself does not exist. If /docs/a.pdf is gone but /docs is there,
    // /docs opens, and one of the limited starts has already been taken for it.
    if (const std::string parent = parent_folder(path); is_directory(parent)) {
      if (!platform::open_folder(parent, error)) throw Failure("OSError", error);
      return {{"ok", true}, {"message", "ファイルが無いのでフォルダを開きました"}};
    }
    return failed("見つかりません: " + path);
  } catch (const std::exception& e) {
    return failed(error_text(e));
  }
}

// Each outcome has the same three keys, ok, reason and state, so the page can read the answer
// without first knowing whether the component is present.
Json ocr_ready() {
  try {
    auto ocr = import_pdf_ocr();
    if (!ocr) return {{"ok", false}, {"reason", kNoOcr}, {"state", ocr_state()}};
    return {{"ok", ocr->available()}, {"reason", ocr->unavailable_reason()}, {"state", ocr->state()}};
  } catch (const std::exception& e) {
    return {{"ok", false}, {"reason", error_text(e)}, {"state", ocr_state()}};
  }
}

// What the page sees of how each page was read: for an OCR page the size it was drawn at, the
// engine's confidence where it gives one, and whether it was read poorly.
Json page_info(const OcrPages& pages) {
  Json info = Json::array();
  for (size_t i = 0; i < pages.readings.size(); ++i) {
    const PageReading& r = pages.readings[i];
    // Pages are numbered from 1: readings[0] becomes page 1.
    Json page = {{"no", i + 1}, {"by", r.by}};
    if (r.by == "ocr") {
      page["width"] = r.width;
      page["height"] = r.height;
      page["dpi"] = std::lround(r.dpi);
      // A negative confidence means the engine gave none. The key is then left out and "poor" is
      // false, so a page without a score is not reported as badly read.
      if (r.confidence >= 0) page["confidence"] = r.confidence;
      page["poor"] = r.confidence >= 0 && r.confidence < POOR_CONFIDENCE;
    }
    info.push_back(std::move(page));
  }
  return info;
}

// With the replace handler, invalid UTF-8 in a file name or in recognised text becomes U+FFFD; the
// default handler would throw, and the page would get no answer.
std::string as_text(const Json& record) { return record.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The record of a conversion that did not come through, logged.
Json ocr_failed(App& app, const std::string& name, const std::string& id, const std::exception& e) {
  app.measurement.log_page_event("OCR読取失敗", readable_line(Json{{"ファイル", name}, {"理由", error_text(e)}}));
  // The page gets the plain message, while the log line above carries error_text. A cancelled
  // conversion is still "ok": false, told apart only by the extra key.
  Json result = failed(e.what());
  result["id"] = id;
  if (error_kind(e) == "Cancelled") result["cancelled"] = true;
  return result;
}

// One conversion whose PDF has been spooled: it waits in the OCR queue holding only the path.
struct OcrJob {
  // Held by reference while the job waits and runs, so the App has to outlive the queued jobs.
  App& app;
  std::shared_ptr<PdfOcr> ocr;
  std::string name;
  std::string id;
  // The same flag is held by the registry and the queue, so setting it through a cancel reaches
  // the job whether it waits or runs.
  OcrRequests::Flag flag;
  std::unique_ptr<TempPdf> copy;
  BridgeAnswer answer;

  // On a queue thread.
  void run() {
    Json result;
    try {
      // The clock starts when the job gets its turn, so ms covers reading the pages and building
      // the lines but not the time spent in the queue.
      const auto started = std::chrono::steady_clock::now();
      WindowHost& host = window_host(app);
      const OcrPages pages = ocr->pdf_to_pages(
          copy->path(),
          [&host, this](int done, int total) {
            host.page_event("kasanemi:ocr-progress", Json{{"id", id}, {"name", name}, {"done", done}, {"total", total}});
          },
          flag.get());
      const auto lines = ocr->pages_to_lines(pages);
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
      app.measurement.log_page_event("OCR読取完了", readable_line(Json{{"ファイル", name},
                                                              {"ページ", pages.pages.size()},
                                                              {"行", lines.size()},
                                                              {"ms", ms}}));
      result = {{"ok", true},          {"lines", lines},        {"pages", pages.pages.size()}, {"total", pages.total},
                {"cut", pages.cut},    {"engine", pages.engine}, {"ms", ms},
                {"id", id},            {"page_info", page_info(pages)}, {"notes", pages.notes}};
    } catch (const std::exception& e) {
      result = ocr_failed(app, name, id, e);
    }
    finish(result);
  }

  // Cancelled while it waited.
  void drop() { finish(ocr_failed(app, name, id, Failure("Cancelled", "読み取りを取り消しました。"))); }

  // Common end of a job that ran, was dropped or was refused. The temporary file goes first, then
  // the registration, and the answer comes last, so a page that reacts by sending the same id
  // finds nothing left of this conversion. Passing the flag keeps a newer conversion under that id
  // registered.
  void finish(const Json& result) {
    copy.reset();
    ocr_requests().end(id, flag);
    answer(as_text(result));
  }
};

// On the page-call worker: the PDF is checked and spooled to a private temporary copy, then
// handed to the OCR queue; the worker is free again long before the answer.
void ocr_pdf(App& app, const std::vector<Json>& a, BridgeAnswer answer) {
  auto ocr = import_pdf_ocr();
  if (!ocr) return answer(as_text(failed(kNoOcr)));
  ocr_requests().hold_component(ocr);
  auto job = std::make_shared<OcrJob>(OcrJob{app, ocr, value_text(a[1]), value_text(a[2]), nullptr, nullptr, std::move(answer)});
  // begin writes a made-up id into job->id when the page sent none, so this has to come before the
  // id is used in events, records or clean-up. It also sets the flag of an older conversion with
  // the same id, which the next step relies on.
  job->flag = ocr_requests().begin(job->id);
  // The conversion it replaced, when that one still waits, answers now.
  ocr_queue().drop_cancelled();
  try {
    static const std::string none;
    // Taken by reference because the Base64 text can run to hundreds of megabytes. The static
    // empty string gives both branches something to refer to, which avoids a copy.
    const auto bytes = pdf_bytes_from_page(a[0].is_string() ? a[0].get_ref<const std::string&>() : none);
    if (!bytes) throw Failure("ValueError", "PDF の Base64 を読めませんでした。");
    if (bytes->empty()) {
      // From begin onwards, an exit has to remove the registration as well as answer; otherwise
      // the id would still count as running and could be cancelled.
      ocr_requests().end(job->id, job->flag);
      return job->answer(as_text(failed("PDF の中身を受け取れませんでした。")));
    }
    if (bytes->size() > OCR_MAX_BYTES) {
      char mb[32];
      // Decoded size in units of 1,048,576 bytes, rounded: 262144000 bytes are shown as 250MB.
      std::snprintf(mb, sizeof mb, "%.0f", static_cast<double>(bytes->size()) / 1048576.0);
      ocr_requests().end(job->id, job->flag);
      return job->answer(as_text(failed(std::string("この PDF は大きすぎます（") + mb + "MB）。")));
    }
    job->copy = std::make_unique<TempPdf>(*bytes);
    if (!app.values.EXE_PATH.empty()) ocr->set_worker(ocr_worker_for(app.values.EXE_PATH, component_folder()));
  } catch (const std::exception& e) {
    return job->finish(ocr_failed(app, job->name, job->id, e));
  }
  const auto cancel = job->flag;
  // Both functions hold the job by shared pointer, which keeps it alive in the queue. When submit
  // refuses, those copies go but the local pointer remains, so the job can still be finished here
  // with a Busy record.
  if (!ocr_queue().submit({cancel, [job] { job->run(); }, [job] { job->drop(); }}))
    job->finish(ocr_failed(app, job->name, job->id,
                           Failure("Busy", "読み取りを待っている PDF が多すぎるため、受け付けられませんでした。"
                                           "ほかの読み取りが終わってから、もう一度お試しください。")));
}

Json ocr_cancel(const Json& id) {
  // An empty id cancels every registered conversion. The flags are set before the queue is swept,
  // since the sweep picks out jobs by their flag.
  if (ocr_requests().cancel(value_text(id))) {
    // Those still waiting answer now; a running one ends its worker within moments.
    ocr_queue().drop_cancelled();
    return {{"ok", true}, {"message", "読み取りを取り消しています。"}};
  }
  return failed("取り消す読み取りがありません（もう終わっているか、始まっていません）。");
}

Json copy_text(App& app, const Json& text) {
  try {
    webview::Shell* shell = app.shell;
    if (!shell) throw Failure("RuntimeError", "ウィンドウがありません");
    bool copied = false;
    const std::string value = value_text(text);
    // The lambda writes to a local by reference and the result is read right after, so this
    // depends on run_on_ui returning only once the lambda has run. The same holds for the dialog
    // in fb_pick_images.
    shell->run_on_ui([&] { copied = platform::set_clipboard_text(value); });
    return {{"ok", copied}};
  } catch (const std::exception& e) {
    return failed(error_text(e));
  }
}

std::shared_ptr<FeedbackDesk> feedback_ready(App& app) {
  auto desk = import_feedback();
  // Set up again on each call, so info and send work with the values the App holds at that moment.
  desk->setup({app.values.APP_TITLE, app.values.APP_VERSION, screen_label(app.values), feedback_extra(app),
               app.values.HERE, app.values.BUNDLE, &window_host(app)});
  return desk;
}

Json fb_info(App& app) {
  try {
    return feedback_ready(app)->info();
  } catch (const std::exception& e) {
    return {{"error", error_text(e)}};
  }
}

Json fb_capture(App& app, const Json& mode) {
  try {
    const std::string m = value_text(mode);
    // An empty mode means the same as the default in define_bridge.
    return import_feedback(app)->capture(m.empty() ? "window" : m);
  } catch (const std::exception& e) {
    return failed(error_text(e));
  }
}

Json fb_send(App& app, const Json& payload) {
  try {
    return feedback_ready(app)->send(payload.is_null() ? Json::object() : payload);
  } catch (const std::exception& e) {
    return failed(error_text(e));
  }
}

Json fb_reveal_config(App& app) {
  try {
    // Goes through reveal, so it gives the same messages and counts towards the same limit on
    // program starts.
    return reveal(import_feedback(app)->config_path());
  } catch (const std::exception& e) {
    return failed(error_text(e));
  }
}

Json fb_pick_images(App& app) {
  std::optional<std::vector<std::string>> chosen;
  try {
    webview::Shell* shell = app.shell;
    if (!shell) throw Failure("RuntimeError", "ウィンドウがありません");
    shell->run_on_ui([&] {
      chosen = shell->open_files_dialog(app.values.APP_TITLE + " — 画像を選ぶ", IMAGE_FILTER, true);
    });
  } catch (const std::exception& e) {
    return failed(std::string("ファイルを選べません: ") + e.what());
  }
  // Closing the dialog without a choice is not an error: the page gets ok and an empty list.
  if (!chosen || chosen->empty()) return {{"ok", true}, {"images", Json::array()}};

  Json images = Json::array();
  std::string skipped;
  // The limit counts chosen entries, not pictures delivered: of 25 files the last five are not
  // looked at, even if some of the first twenty were passed over.
  for (size_t i = 0; i < chosen->size() && i < kImageMaxFiles; ++i) {
    const std::string path = local_path((*chosen)[i]);
    if (path.empty() || !is_regular_file(path)) continue;
    const std::string name = file_name(path);
    // Read through one descriptor within the bound: a file swapped for a pipe after the
    // dialog cannot hold the call.
    platform::FileBytes read = platform::read_regular_file(path, kImageMaxBytes);
    if (read.outcome != platform::ReadOutcome::ok) {
      // One unreadable file does not fail the call; its name goes into the message and the others
      // are still delivered.
      skipped += (skipped.empty() ? "" : "、") + name;
      continue;
    }
    std::string mime = platform::mime_type_for_name(name);
    if (mime.empty()) mime = "image/png";
    images.push_back({{"name", name}, {"mime", mime}, {"data", "data:" + mime + ";base64," + base64_encode(read.bytes)}});
  }
  return {{"ok", true}, {"images", images}, {"message", skipped.empty() ? "" : "大きすぎるので外しました: " + skipped}};
}

}  // namespace

std::string local_path(const Json& given) {
  const std::string text = value_text(given);
  if (!starts_with_ascii_nocase(text, "file:")) return text;
  std::string rest = text.substr(5);
  std::string host;
  if (rest.starts_with("//")) {
    const size_t slash = rest.find('/', 2);
    host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  // Cut before decoding, so that an encoded %23 or %3F stays part of the file name and is not
  // taken for the start of a fragment or query.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const std::string decoded = percent_decode(rest);
  if (!host.empty() && host != "localhost") return "//" + host + decoded;
  return decoded;
}

// Handlers read their arguments by position, so the order of each parameter list must match the
// indexes they use: log takes a[0], a[1] and a[2] as name, ms and detail. The lambdas keep a
// reference to app, which must stay alive as long as the bridge can call them.
void define_bridge(App& app) {
  const Json none;
  const Json empty_text("");
  auto add = [&](std::string name, std::vector<BridgeParam> params, std::function<Json(const std::vector<Json>&)> run) {
    app.bridge.add({std::move(name), std::move(params), std::move(run)});
  };
  add("log", {{"name", std::nullopt}, {"ms", none}, {"detail", empty_text}}, [&app](auto& a) { return log(app, a); });
  add("about", {}, [&app](auto&) { return about(app); });
  add("reveal", {{"path", std::nullopt}}, [](auto& a) { return reveal(a[0]); });
  add("ocr_ready", {}, [](auto&) { return ocr_ready(); });
  // Registered without the add helper, because its handler returns nothing and instead receives a
  // BridgeAnswer to call when the conversion is over.
  app.bridge.add({"ocr_pdf", {{"data_b64", std::nullopt}, {"name", empty_text}, {"id", empty_text}}, nullptr, nullptr,
                  [&app](const std::vector<Json>& a, BridgeAnswer answer) { ocr_pdf(app, a, std::move(answer)); }});
  add("ocr_cancel", {{"id", empty_text}}, [](auto& a) { return ocr_cancel(a[0]); });
  add("copy_text", {{"text", std::nullopt}}, [&app](auto& a) { return copy_text(app, a[0]); });
  add("fb_info", {}, [&app](auto&) { return fb_info(app); });
  add("fb_capture", {{"mode", Json("window")}}, [&app](auto& a) { return fb_capture(app, a[0]); });
  add("fb_pick_images", {}, [&app](auto&) { return fb_pick_images(app); });
  add("fb_send", {{"payload", none}}, [&app](auto& a) { return fb_send(app, a[0]); });
  add("fb_reveal_config", {}, [&app](auto&) { return fb_reveal_config(app); });
}

}  // namespace kasanemi
