#include "html_app/bridge/downloads.h"

#include <filesystem>
#include <system_error>

#include "core/paths.h"
#include "html_app/app.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

void apply_fixed_place(const LauncherValues& v, webview::PendingDownload& download) {
  if (auto path = fixed_path(v, download.proposed_path()))
    download.save_to(*path);
  else
    download.keep_proposal();
}

void ask(App& app, webview::Shell& shell, const std::shared_ptr<webview::PendingDownload>& download) {
  try {
    auto chosen = shell.save_file_dialog(save_dialog_options(app.values, download->proposed_path()));
    if (!chosen) {
      download->cancel();
      return;
    }
    download->save_to(*chosen);
    if (const std::string folder = parent_folder(*chosen); is_directory(folder)) app.values.set_last_save_dir(folder);
  } catch (...) {
    // The download goes on with what was decided so far; an undecided one keeps its proposal.
  }
}

}  // namespace

std::optional<std::string> fixed_path(const LauncherValues& v, const std::string& proposed) {
  if (v.DOWNLOAD_DIR.empty()) return std::nullopt;
  std::error_code ec;
  fs::create_directories(path_from_utf8(v.DOWNLOAD_DIR), ec);
  if (ec || !is_directory(v.DOWNLOAD_DIR)) return std::nullopt;
  return path_join(v.DOWNLOAD_DIR, file_name(proposed));
}

webview::SaveDialogOptions save_dialog_options(const LauncherValues& v, const std::string& proposed) {
  webview::SaveDialogOptions options;
  options.title = v.APP_TITLE + " — 保存先";
  options.file_name = file_name(proposed);
  const std::string ext = utf8_from_path(path_from_utf8(options.file_name).extension());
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
  shell.set_download_handler([&app, &shell](std::shared_ptr<webview::PendingDownload> download) {
    if (!app.values.ASK_SAVE_LOCATION) {
      apply_fixed_place(app.values, *download);
      return;
    }
    shell.post([&app, &shell, download] { ask(app, shell, download); });
  });
  return true;
}

}  // namespace kasanemi
