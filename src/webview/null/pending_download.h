#pragma once
// A download of the null shell: the page's text, written where the launcher decides, with the
// rules shell.h gives every engine (replace only a path the user confirmed; one dropped
// undecided goes on under a free name beside its proposal). Each decision is reported once.
#include <functional>
#include <string>

#include "webview/shell.h"

namespace kasanemi::webview::null_shell {

struct DownloadOutcome {
  std::string decision;  // save_to, save_as_new or cancel
  std::string path;      // where the file went; empty when cancelled
  bool written = false;  // false also when a file was in the way of save_as_new
};

class NullPendingDownload final : public PendingDownload {
 public:
  NullPendingDownload(std::string proposed_path, std::string content, std::function<void(const DownloadOutcome&)> report);
  ~NullPendingDownload() override;

  const std::string& proposed_path() const override { return _proposed; }
  void save_to(const std::string& path) override { decide("save_to", path, true); }
  void save_as_new(const std::string& path) override { decide("save_as_new", path, false); }
  void cancel() override;
  void keep_proposal() override;

 private:
  void decide(const char* decision, const std::string& path, bool replace);

  std::string _proposed;
  std::string _content;
  std::function<void(const DownloadOutcome&)> _report;
  bool _decided = false;
};

}  // namespace kasanemi::webview::null_shell
