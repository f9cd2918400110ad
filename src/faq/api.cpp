#include "faq/api.h"

#include <filesystem>

#include "core/paths.h"
#include "core/text.h"
#include "faq/images.h"
#include "faq/local_paths.h"
#include "faq/markdown.h"
#include "platform/open_with.h"

namespace kasanemi::faq {
namespace {

bool exists(const std::string& path) { return is_regular_file(path) || is_directory(path); }

// What a page method returns when something unexpected fails: a record, never a throw.
Json failure_record(const std::exception& error) {
  if (const auto* database = dynamic_cast<const DatabaseError*>(&error))  // the sentence first
    return Json{{"ok", false},
                {"message", database->sentence() + "（" + database->kind() + ": " + database->detail() + "）"}};
  return Json{{"ok", false}, {"message", error_text(error)}};
}

template <typename Run>
Json guarded(Run run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return failure_record(e);
  }
}

}  // namespace

FaqApi::FaqApi(const Store& store)
    : _store(store), _opener{platform::open_url, platform::open_path} {}

Json FaqApi::ui_html() const {
  const std::string path = _store.find(UI_NAME);
  if (path.empty())
    return Json{{"ok", false},
                {"message", std::string(UI_NAME) + " が見つかりません。このアプリと同じフォルダに置いてください。"}};
  std::string bytes, error;
  if (!read_file(path, bytes, error)) return Json{{"ok", false}, {"message", "読めません: " + error}};
  return Json{{"ok", true}, {"path", path}, {"html", decode_bytes(bytes)}};
}

Json FaqApi::open(const Json& url) const {
  const std::string text = trim(text_of(url));
  if (text.empty()) return Json{{"ok", false}, {"message", "リンクが空です"}};
  std::string error;
  if (starts_with_ascii_nocase(text, "http://") || starts_with_ascii_nocase(text, "https://") ||
      starts_with_ascii_nocase(text, "file://")) {
    if (_opener.url(text, error)) return Json{{"ok", true}};
    return Json{{"ok", false}, {"message", "開けません: " + error}};
  }
  // A relative link counts from the FAQ's folder, as its pictures do; paths written the
  // Windows way ("~\Documents") name the same place with slashes.
  const std::string path = normalise_path(path_join(_store.image_base(), expand_path(text)));
  if (!exists(path)) return Json{{"ok", false}, {"message", "開けるリンクではありません: " + first_chars(text, 80)}};
  if (_opener.path(path, error)) return Json{{"ok", true}};
  return Json{{"ok", false}, {"message", "開けません: " + error}};
}

Json FaqApi::import_file(const Json& path_in, const Json& overwrite) const {
  std::string path = text_of(path_in);
  if (path.empty()) {
    if (!_host) return Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}};
    const FileChoice choice = _host->open_files(
        "FAQ を取り込む", {{"FAQ (*.md;*.markdown;*.txt)", {"*.md", "*.markdown", "*.txt"}}, {"すべてのファイル (*.*)", {"*"}}},
        false);
    if (!choice.window) return Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}};
    if (choice.paths.empty()) return Json{{"ok", false}, {"canceled", true}};
    path = choice.paths.front();
  }
  return _store.import_md(path, truthy(overwrite));
}

Json FaqApi::export_file(const Json& q, const Json& category, const Json& path_in) const {
  std::string path = text_of(path_in);
  if (path.empty()) {
    if (!_host) return Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}};
    webview::SaveDialogOptions options;
    options.title = "FAQ を書き出す";
    options.file_name = "FAQ_" + format_local(_store.now(), "%Y%m%d_%H%M%S") + ".md";
    options.folder = _store.here();
    const FileChoice choice = _host->save_file(options);
    if (!choice.window) return Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}};
    if (choice.paths.empty()) return Json{{"ok", false}, {"canceled", true}};
    path = choice.paths.front();
  }
  return _store.export_md(path, text_of(q), text_of(category));
}

void FaqApi::attach(Bridge& bridge) const {
  const Json none;
  const Json empty = "";
  auto add = [&](std::string name, std::vector<BridgeParam> params, std::function<Json(const std::vector<Json>&)> run,
                 std::function<std::string(const std::vector<Json>&)> run_text = {}) {
    bridge.add({std::move(name), std::move(params),
                [run = std::move(run)](const std::vector<Json>& args) { return guarded([&] { return run(args); }); },
                std::move(run_text)});
  };
  const Store& store = _store;
  add("faq_ui", {}, [this](const auto&) { return ui_html(); });
  add("faq_open", {{"url", std::nullopt}}, [this](const auto& a) { return open(a[0]); });
  add("faq_image", {{"path", empty}}, [&store](const auto& a) { return store.image_for(text_of(a[0])); });
  add("faq_list", {{"q", empty}, {"category", empty}},
      [&store](const auto& a) { return store.list_items(text_of(a[0]), text_of(a[1])); },
      // The screen lists the whole store after every change: that answer is written as text.
      [&store](const std::vector<Json>& a) {
        try {
          return store.list_json(text_of(a[0]), text_of(a[1]));
        } catch (const std::exception& e) {
          return failure_record(e).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
      });
  add("faq_save", {{"item", std::nullopt}}, [&store](const auto& a) { return store.save(a[0]); });
  add("faq_delete", {{"ids", std::nullopt}}, [&store](const auto& a) { return store.remove(a[0]); });
  add("faq_move", {{"fid", std::nullopt}, {"delta", std::nullopt}},
      [&store](const auto& a) { return store.move(a[0], a[1]); });
  add("faq_text", {{"q", empty}, {"category", empty}},
      [&store](const auto& a) { return store.to_text(text_of(a[0]), text_of(a[1])); });
  add("faq_import", {{"path", none}, {"overwrite", Json(false)}},
      [this](const auto& a) { return import_file(a[0], a[1]); });
  add("faq_export", {{"q", empty}, {"category", empty}, {"path", none}},
      [this](const auto& a) { return export_file(a[0], a[1], a[2]); });
  // Private: the page cannot call it; it tells whether dialogs have a window to sit on.
  add("_faq_window", {}, [this](const auto&) { return Json(_host != nullptr); });
}

FaqComponent::FaqComponent() : _api(_store) {}

void FaqComponent::setup(const FaqSetup& setup) {
  SetupArgs args;
  args.app = setup.app;
  args.version = setup.version;
  args.here = setup.here;
  args.bundle = setup.bundle;
  args.log = setup.log;
  _store.setup(args);
  if (setup.host) _api.set_host(setup.host);
}

void FaqComponent::attach(Bridge& bridge) { _api.attach(bridge); }

void FaqComponent::seed_if_new() { _store.seed_if_new(); }

}  // namespace kasanemi::faq

namespace kasanemi {

// One component per process: the launcher loads it at start-up and again before seeding.
std::shared_ptr<Faq> import_faq() {
  static const std::shared_ptr<faq::FaqComponent> component = std::make_shared<faq::FaqComponent>();
  return component;
}

}  // namespace kasanemi
