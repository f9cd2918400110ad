/*
 * Keeps the host's identity, folders, window host and cached settings behind one mutex, and hands
 * the page's requests to functions that take the desk. The mutex is not recursive, so methods copy
 * what they need and release it before calling anything that locks again. info and send turn
 * standard exceptions into records.
 */
#include "feedback/desk.h"

#include "core/paths.h"
#include "feedback/capture.h"
#include "feedback/compose.h"
#include "feedback/send.h"
#include "platform/platform.h"

namespace kasanemi::feedback {

Desk::Desk() {
  const std::string exe = platform::executable_path();
  _here = _bundle = exe.empty() ? std::string(".") : parent_folder(exe);
}

// Empty fields keep the earlier value, so a later call can change a value but not clear it. A
// settings record already cached stays in use until a forced read, even when the folders change.
void Desk::setup(const FeedbackSetup& setup) {
  std::lock_guard<std::mutex> guard(_lock);
  if (!setup.app.empty()) _id.app = setup.app;
  if (!setup.version.empty()) _id.version = setup.version;
  if (!setup.screen.empty()) _id.screen = setup.screen;
  if (!setup.extra.empty()) _id.extra = setup.extra;
  if (!setup.here.empty()) _here = setup.here;
  if (!setup.bundle.empty()) _bundle = setup.bundle;
  if (setup.host) _host = setup.host;
}

Json Desk::info() {
  try {
    return info_record(*this);
  } catch (const std::exception& e) {
    return {{"error", error_text(e)}};
  }
}

Json Desk::capture(const std::string& mode) { return capture_with(host(), mode); }

Json Desk::send(const Json& payload) {
  try {
    return send_report(*this, payload);
  } catch (const std::exception& e) {
    return {{"ok", false}, {"message", "送れませんでした: 思わぬエラーが起きました（" + error_text(e) + "）"}};
  }
}

std::string Desk::config_path() {
  std::string here;
  std::string bundle;
  {
    std::lock_guard<std::mutex> guard(_lock);
    here = _here;
    bundle = _bundle;
  }
  // The qualifier selects the free function; the bare name would find this member.
  return feedback::config_path(here, bundle);
}

// Two callers may read the file at once, and the last to take the lock sets the cache. A replaced
// record lives on while a caller still holds it.
std::shared_ptr<const Config> Desk::current_config(bool force) {
  if (!force) {
    std::lock_guard<std::mutex> guard(_lock);
    if (_config) return _config;
  }
  // Read outside the lock, then replaced in one step: readers see the old or the new record.
  auto fresh = std::make_shared<const Config>(read_config(config_path()));
  std::lock_guard<std::mutex> guard(_lock);
  _config = fresh;
  return fresh;
}

// Falls through to a fixed word, so the name is never empty; app_version can be.
std::string Desk::app_name() {
  const auto cfg = current_config();
  if (const std::string& name = setting(*cfg, "app_name"); !name.empty()) return name;
  if (std::string host_name = identity().app; !host_name.empty()) return host_name;
  // The program's name as users see it, without ".exe": it names the copies' folder too.
  if (std::string program = file_stem(platform::executable_path()); !program.empty()) return program;
  return "アプリ";
}

std::string Desk::app_version() {
  const auto cfg = current_config();
  if (const std::string& version = setting(*cfg, "app_version"); !version.empty()) return version;
  return identity().version;
}

Identity Desk::identity() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _id;
}

// The lock covers only the pointer. The desk does not own the host, which must stay valid while
// the desk can use it.
WindowHost* Desk::host() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _host;
}

}  // namespace kasanemi::feedback

namespace kasanemi {

FeedbackLoad load_feedback_component() {
  static const auto desk = std::make_shared<feedback::Desk>();
  return {desk, ""};
}

}  // namespace kasanemi
