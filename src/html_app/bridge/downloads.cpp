/*
 * Decides where each download is saved and tells the page the result. patch_downloads installs a
 * handler whose DownloadDesk either places a download at once or queues it for a Save As dialog.
 * Dialogs run from tasks posted to the shell, each task handling one download and posting the next
 * until the queue is empty. Both ways record the chosen path in one set, which is consulted when
 * names are picked without asking.
 */
#include "html_app/bridge/downloads.h"

#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/paths.h"
#include "html_app/app.h"
#include "webview/download_names.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// create_directories also returns false when the folder already exists, so its result is ignored;
// the error code and a final check decide instead.
bool made_folder(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  fs::create_directories(path_from_utf8(folder), ec);
  return !ec && is_directory(folder);
}

// The downloads of one run: the paths handed out so far (a file being written may not be on
// disk yet) and the downloads waiting for their dialog.
class DownloadDesk {
 public:
  DownloadDesk(App& app, webview::Shell& shell) : _app(app), _shell(shell) {}

  void started(const std::shared_ptr<webview::PendingDownload>& download) {
    if (!_app.values.ASK_SAVE_LOCATION) {
      place(*download);
      return;
    }
    _waiting.push_back(download);
    // A set flag means a posted task will still reach the queue, so a second chain, and with it a
    // second dialog at a time, is not started.
    if (!_asking) {
      _asking = true;
      post_next();
    }
  }

 private:
  // The page learns where its download goes, so that it can tell the user.
  void tell_page(const std::string& path) {
    // With the replace handler, invalid UTF-8 in a file name becomes a substitute character
    // instead of making dump throw.
    _shell.page_event("kasanemi:download-placed",
                      nlohmann::json{{"name", file_name(path)}, {"path", path}}.dump(-1, ' ', false,
                                                                                  nlohmann::json::error_handler_t::replace));
  }

  bool taken(const std::string& path) const {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    return _handed_out.count(path) > 0 || fs::exists(fs::symlink_status(path_from_utf8(path), ec));
  }

  void place(webview::PendingDownload& download) {
    auto path = place_without_asking(_app.values, download.proposed_path(),
                                      [this](const std::string& p) { return taken(p); });
    if (!path) {
      _app.measurement.log_page_event("ダウンロードを保存できません",
                                 "保存先のフォルダを作れませんでした: " + parent_folder(download.proposed_path()));
      download.cancel();
      return;
    }
    // Recorded before saving starts, so another download of the same name gets a number even while
    // this file is not on disk.
    _handed_out.insert(*path);
    download.save_as_new(*path);
    tell_page(*path);
  }

  void post_next() {
    _shell.post([this] { ask_next(); });
  }

  void ask_next() {
    if (_waiting.empty()) {
      _asking = false;
      return;
    }
    auto download = _waiting.front();
    // Taken off the queue before the dialog, so an exception cannot bring the same download up
    // again.
    _waiting.pop_front();
    try {
      auto chosen = _shell.save_file_dialog(save_dialog_options(_app.values, download->proposed_path()));
      if (!chosen) {
        download->cancel();
      } else {
        _handed_out.insert(*chosen);
        download->save_to(*chosen);
        tell_page(*chosen);
        if (const std::string folder = parent_folder(*chosen); is_directory(folder))
          _app.values.set_last_save_dir(folder);
      }
    } catch (...) {
      // The download goes on with what was decided so far; an undecided one keeps its proposal.
    }
    // Posted after success, cancel and exception alike. With an empty queue the next run just
    // clears _asking, letting a later download start a new chain.
    post_next();
  }

  App& _app;
  webview::Shell& _shell;
  std::set<std::string> _handed_out;
  std::deque<std::shared_ptr<webview::PendingDownload>> _waiting;
  bool _asking = false;
};

}  // namespace

std::optional<std::string> fixed_path(const LauncherValues& v, const std::string& proposed) {
  if (v.DOWNLOAD_DIR.empty() || !made_folder(v.DOWNLOAD_DIR)) return std::nullopt;
  return path_join(v.DOWNLOAD_DIR, file_name(proposed));
}

std::optional<std::string> place_without_asking(const LauncherValues& v, const std::string& proposed,
                                                const std::function<bool(const std::string&)>& taken) {
  // An empty DOWNLOAD_DIR makes made_folder return false, which leads to the proposed folder.
  std::string folder = v.DOWNLOAD_DIR;
  // The proposed folder is the standard Downloads folder, which a new account may not have yet.
  if (!made_folder(folder)) folder = parent_folder(proposed);
  if (!made_folder(folder)) return std::nullopt;
  return webview::free_download_path(folder, file_name(proposed), taken);
}

webview::SaveDialogOptions save_dialog_options(const LauncherValues& v, const std::string& proposed) {
  webview::SaveDialogOptions options;
  options.title = v.APP_TITLE + " — 保存先";
  options.file_name = file_name(proposed);
  const std::string ext = utf8_from_path(path_from_utf8(options.file_name).extension());
  // The extension includes its dot: "report.pdf" gives ".pdf" and the filter "*.pdf", while a name
  // ending in a bare dot gives "." and no filter of its own.
  if (ext.size() > 1) {
    const std::string bare = ext.substr(1);
    options.filters.push_back({bare + " ファイル (*." + bare + ")", {"*." + bare}});
  }
  options.filters.push_back({"すべてのファイル (*.*)", {"*"}});
  for (const std::string& candidate : {v.last_save_dir(), v.DOWNLOAD_DIR, parent_folder(proposed)}) {
    if (candidate.empty()) continue;
    if (is_directory(candidate)) options.folder = candidate;
    break;
  }
  return options;
}

bool patch_downloads(App& app, webview::Shell& shell) {
  // The handler's copy of the pointer keeps the desk alive after this function returns. The desk
  // holds app and shell by reference, so both must outlive the handler.
  auto desk = std::make_shared<DownloadDesk>(app, shell);
  shell.set_download_handler([desk](std::shared_ptr<webview::PendingDownload> download) { desk->started(download); });
  return true;
}

}  // namespace kasanemi
