/*
 * Answers the page's FAQ calls by joining the store, the platform's openers and the file dialogs.
 * attach registers a handler for every entry of the method list; a handler runs the before-call
 * hook, lets run choose the action and turns a standard exception into a JSON record. Opening a
 * local target takes two calls, the first returning a question and the second carrying the
 * reader's consent. FaqComponent ties the store to this API, passes the setup on and uses the hook
 * to seed the store before the first call is served.
 */
#include "faq/api.h"

#include <filesystem>
#include <utility>

#include "core/paths.h"
#include "core/program_starts.h"
#include "core/text.h"
#include "faq/images.h"
#include "faq/links.h"
#include "faq/local_paths.h"
#include "faq/markdown.h"
#include "faq/page_methods.h"
#include "platform/desktop.h"
#include "platform/local_dates.h"
#include "platform/open_with.h"

namespace kasanemi::faq {
namespace {

// What a page method returns when something unexpected fails: a record, never a throw. Damage
// found half-way through an operation is told as damage found on opening is.
Json failure_record(const Store& store, const std::exception& error) {
  // Database errors are picked out by their dynamic type because they carry a sentence, a kind and
  // extra facts for the page; other exceptions give only their text.
  if (const auto* found = dynamic_cast<const DatabaseError*>(&error)) {  // the sentence first
    const DatabaseError database = store.as_damage(*found);
    Json record{{"ok", false},
                {"message", database.sentence() + "（" + database.kind() + ": " + database.detail() + "）"}};
    // update overwrites keys that are already there, so a fact called "ok" or "message" would
    // replace the one set above.
    if (database.facts().is_object()) record.update(database.facts());
    return record;
  }
  return Json{{"ok", false}, {"message", error_text(error)}};
}

// A platform route behind the process's count of programs started for the page.
std::function<bool(const std::string&, std::string&)> counted(bool (*route)(const std::string&, std::string&)) {
  // The route pointer is captured by value, so the wrapper stays usable after this function
  // returns. A start is counted before the route runs, even if the route then fails. With four
  // starts allowed in 2000 ms, a fifth within that time returns the refusal text and never reaches
  // the route.
  return [route](const std::string& target, std::string& error) {
    if (!program_starts().take()) {
      error = TOO_MANY_STARTS;
      return false;
    }
    return route(target, error);
  };
}

}  // namespace

FaqApi::FaqApi(const Store& store)
    : _store(store),
      _opener{counted(platform::open_url), counted(platform::open_path), counted(platform::show_in_file_manager)} {}

Json FaqApi::ui_html() const {
  const std::string path = _store.find(UI_NAME);
  if (path.empty())
    return Json{{"ok", false},
                {"message", std::string(UI_NAME) + " が見つかりません。このアプリと同じフォルダに置いてください。"}};
  std::string bytes, error;
  // The file is read again on each call, so a changed page is picked up without a restart.
  if (!read_file(path, bytes, error)) return Json{{"ok", false}, {"message", "読めません: " + error}};
  return Json{{"ok", true}, {"path", path}, {"html", decode_bytes(bytes)}};
}

// Web links open at once. Local and network targets first return a record with "ask" and the
// target, and the page calls again with `confirmed` set to go ahead. The link is worked out afresh
// on both calls, so the answer never depends on an earlier one.
Json FaqApi::open(const Json& url, const Json& confirmed) const {
  const std::string text = trim(text_of(url));
  LinkTarget link = link_target(text, _store.image_base());
  std::string error;
  // error is captured by reference: the opener runs as the argument and fills it before this body
  // reads it.
  const auto opened = [&](bool ok) {
    return ok ? Json{{"ok", true}} : Json{{"ok", false}, {"message", "開けません: " + error}};
  };
  if (link.kind == LinkKind::empty) return Json{{"ok", false}, {"message", "リンクが空です"}};
  if (link.kind == LinkKind::web) return opened(_opener.url(link.target, error));
  // Another computer is reached only once the reader agreed: looking alone would connect.
  if (link.kind == LinkKind::network && truthy(confirmed)) link.kind = local_kind(link.target);
  if (link.kind == LinkKind::unknown)
    return Json{{"ok", false}, {"message", "開けるリンクではありません: " + first_chars(text, 80)}};
  const auto ask = [&](const std::string& question) {
    return Json{{"ok", false}, {"ask", true}, {"target", link.target}, {"message", question + link.target}};
  };
  switch (link.kind) {
    case LinkKind::network:
      return ask("ほかのコンピューターにある場所です。開きますか？ ");
    case LinkKind::program:
      // Never started from an answer, whatever the reader says: its folder is shown.
      if (!truthy(confirmed)) return ask("回答からプログラムやスクリプトは開きません。入っているフォルダを表示しますか？ ");
      // Without a reveal route the parent folder is opened instead, so the program itself is not
      // passed to an opener.
      return opened(_opener.reveal ? _opener.reveal(link.target, error) : _opener.path(parent_folder(link.target), error));
    default:
      if (!truthy(confirmed)) return ask(link.kind == LinkKind::folder ? "このフォルダを開きますか？ " : "このファイルを開きますか？ ");
      return opened(_opener.path(link.target, error));
  }
}

Json FaqApi::import_file(const Json& path_in, const Json& overwrite) const {
  std::string path = text_of(path_in);
  // origin tells the store whether the path came with the call or was chosen in a dialog.
  FileOrigin origin = FileOrigin::named;
  if (path.empty()) {
    origin = FileOrigin::picked;
    if (!_host) return Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}};
    const FileChoice choice = _host->open_files(
        "FAQ を取り込む", {{"FAQ (*.md;*.markdown;*.txt)", {"*.md", "*.markdown", "*.txt"}}, {"すべてのファイル (*.*)", {"*"}}},
        false);
    // No window and no choice are different answers: the first is a failure with a message, the
    // second a plain cancel.
    if (!choice.window) return Json{{"ok", false}, {"message", "ファイルを選ぶ窓を出せませんでした"}};
    if (choice.paths.empty()) return Json{{"ok", false}, {"canceled", true}};
    path = choice.paths.front();
  }
  // Comes after the dialog, so a cancelled choice makes no backup. If the backup fails, its own
  // record is returned and nothing is imported.
  const Json backup = _store.backup_before_import();
  if (backup["ok"] != true) return backup;
  return _store.import_md(path, truthy(overwrite), origin);
}

Json FaqApi::export_file(const Json& q, const Json& category, const Json& path_in, const Json& backup) const {
  // A damaged database can still be carried away as it was at its last good backup.
  std::unique_ptr<Store> from_backup = truthy(backup) ? _store.backup_store(backup) : nullptr;
  // A backup that was asked for but cannot be opened ends the export; falling back to the live
  // store would write other data than requested.
  if (truthy(backup) && !from_backup)
    return Json{{"ok", false}, {"message", "書き出せるバックアップではありません: " + first_chars(text_of(backup), 80)}};
  // source may refer to from_backup, which therefore has to live until export_md returns. The
  // suggested name and folder still come from the live store.
  const Store& source = from_backup ? *from_backup : _store;
  std::string path = text_of(path_in);
  FileOrigin origin = FileOrigin::named;
  if (path.empty()) {
    origin = FileOrigin::picked;
    if (!_host) return Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}};
    SaveDialogOptions options;
    options.title = "FAQ を書き出す";
    options.file_name = "FAQ_" + format_local(_store.now(), "%Y%m%d_%H%M%S") + ".md";
    options.folder = _store.here();
    const FileChoice choice = _host->save_file(options);
    if (!choice.window) return Json{{"ok", false}, {"message", "保存先を選ぶ窓を出せませんでした"}};
    if (choice.paths.empty()) return Json{{"ok", false}, {"canceled", true}};
    path = choice.paths.front();
  }
  return source.export_md(path, text_of(q), text_of(category), origin);
}

// Arguments are read by position without a look at the size, so `a` must already hold as many
// values as the chosen case uses.
Json FaqApi::run(PageMethod method, const std::vector<Json>& a) const {
  switch (method) {
    case PageMethod::ui: return ui_html();
    case PageMethod::open: return open(a[0], a[1]);
    case PageMethod::image: return _store.image_for(text_of(a[0]));
    case PageMethod::list: return _store.list_items(text_of(a[0]), text_of(a[1]));
    case PageMethod::save: return _store.save(a[0]);
    case PageMethod::remove: return _store.remove(a[0]);
    case PageMethod::move: return _store.move(a[0], a[1], a[2]);
    case PageMethod::text: return _store.to_text(text_of(a[0]), text_of(a[1]));
    case PageMethod::import_file: return import_file(a[0], a[1]);
    case PageMethod::export_file: return export_file(a[0], a[1], a[2], a[3]);
    case PageMethod::restore: return _store.restore(a[0]);
    // Private: the page cannot call it; it tells whether dialogs have a window to sit on.
    case PageMethod::window: return Json(_host != nullptr);
  }
  throw Failure("AttributeError", "no such FAQ method");
}

void FaqApi::attach(Bridge& bridge) const {
  for (auto [id, method] : page_method_list()) {
    // The handler keeps `this`, so this object must outlive the bridge's use of it. The hook runs
    // inside the try, so a failure while seeding also reaches the page as a record.
    method.run = [this, id = id](const std::vector<Json>& args) {
      try {
        before_call();
        return run(id, args);
      } catch (const std::exception& e) {
        return failure_record(_store, e);
      }
    };
    if (id == PageMethod::list)
      // The screen lists the whole store after every change: that answer is written as text.
      method.run_text = [this](const std::vector<Json>& args) {
        try {
          before_call();
          return _store.list_json(text_of(args[0]), text_of(args[1]));
        } catch (const std::exception& e) {
          // By default dump throws on invalid UTF-8. Replacing such bytes keeps an odd error text
          // from raising a second exception out of this handler.
          return failure_record(_store, e).dump(-1, ' ', false, Json::error_handler_t::replace);
        }
      };
    bridge.add(std::move(method));
  }
}

void FaqApi::before_call() const {
  if (_before_call) _before_call();
}

// The hook holds a pointer to this component, which therefore has to stay at one address.
FaqComponent::FaqComponent() : _api(_store) {
  // A page may open the FAQ before the launcher got round to seeding it: seed first then.
  _api.set_before_call([this] { seed_if_new(); });
}

void FaqComponent::setup(const FaqSetup& setup) {
  SetupArgs args;
  args.app = setup.app;
  args.version = setup.version;
  args.here = setup.here;
  args.bundle = setup.bundle;
  args.log = setup.log;
  _store.setup(args);
  // A setup without a host leaves the one set earlier in place.
  if (setup.host) _api.set_host(setup.host);
}

void FaqComponent::attach(Bridge& bridge) { _api.attach(bridge); }

void FaqComponent::seed_if_new() {
  // Callers arriving together wait until the first has finished seeding. If seeding throws, the
  // flag stays unset and the next call tries again.
  std::call_once(_seeded, [this] { _store.seed_if_new(); });
}

std::shared_ptr<FaqComponent> component() {
  // Built on the first call, and once only even when several threads ask together; every caller
  // shares the same store.
  static const std::shared_ptr<FaqComponent> one = std::make_shared<FaqComponent>();
  return one;
}

}  // namespace kasanemi::faq
