/*
 * Writes a download's text to disk once its fate is decided, and reports the outcome. Saving and
 * cancelling share the _decided flag, so the first decision wins and later ones are ignored. An
 * object destroyed undecided saves itself, so the report callback may run inside the destructor
 * and must still be usable then.
 */
#include "webview/null/pending_download.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/paths.h"
#include "webview/download_names.h"

namespace kasanemi::webview::null_shell {
namespace fs = std::filesystem;
namespace {

bool taken(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as taken and is not written
  // through.
  return fs::exists(fs::symlink_status(path_from_utf8(path), ec));
}

}  // namespace

NullPendingDownload::NullPendingDownload(std::string proposed_path, std::string content,
                                         std::function<void(const DownloadOutcome&)> report)
    : _proposed(std::move(proposed_path)), _content(std::move(content)), _report(std::move(report)) {}

NullPendingDownload::~NullPendingDownload() {
  if (!_decided) keep_proposal();
}

void NullPendingDownload::cancel() {
  if (_decided) return;
  _decided = true;
  _report({"cancel", {}, false});
}

void NullPendingDownload::keep_proposal() {
  const fs::path proposed = path_from_utf8(_proposed);
  std::error_code ec;
  // A failure here is not reported by itself; opening the file then fails and written stays false.
  fs::create_directories(proposed.parent_path(), ec);
  save_as_new(free_download_path(utf8_from_path(proposed.parent_path()), utf8_from_path(proposed.filename()), taken));
}

void NullPendingDownload::decide(const char* decision, const std::string& path, bool replace) {
  if (_decided) return;
  _decided = true;
  DownloadOutcome outcome{decision, path, false};
  if (replace || !taken(path)) {
    std::ofstream file(path_from_utf8(path), std::ios::binary | std::ios::trunc);
    file << _content;
    // Closing flushes buffered text first, so a late write error also shows in written.
    file.close();
    outcome.written = static_cast<bool>(file);
  }
  _report(outcome);
}

}  // namespace kasanemi::webview::null_shell
