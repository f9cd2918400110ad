/*
 * Gives the bridge's code the launcher's window without tying it to the UI thread. Dialogs, areas
 * and screen pixels are fetched on the UI thread while the caller waits for the answer; snapshots
 * and page events are posted. The shell is looked up in the app on each call, and without one the
 * caller gets an empty answer, or the event is dropped.
 */
#include "html_app/bridge/window_host.h"

#include <chrono>
#include <future>
#include <memory>

#include "html_app/app.h"

namespace kasanemi {
namespace {

class ShellWindowHost final : public WindowHost {
 public:
  explicit ShellWindowHost(App& app) : _app(app) {}

  FileChoice open_files(const std::string& title, const std::vector<webview::FileFilter>& filters,
                        bool multiple) override {
    return choose([&](webview::Shell& shell) { return shell.open_files_dialog(title, filters, multiple); });
  }

  FileChoice save_file(const webview::SaveDialogOptions& options) override {
    return choose([&](webview::Shell& shell) -> std::optional<std::vector<std::string>> {
      auto path = shell.save_file_dialog(options);
      if (!path) return std::nullopt;
      return std::vector<std::string>{*path};
    });
  }

  std::optional<webview::ScreenArea> screen_area() override {
    return on_ui<webview::ScreenArea>([](webview::Shell& shell) { return shell.screen_area(); });
  }

  std::optional<webview::ScreenArea> window_area() override {
    return on_ui<webview::ScreenArea>([](webview::Shell& shell) { return shell.window_area(); });
  }

  std::optional<webview::Pixels> screen_pixels(const webview::ScreenArea& area) override {
    return on_ui<webview::Pixels>([&](webview::Shell& shell) { return shell.screen_pixels(area); });
  }

  // The engine draws the snapshot asynchronously; the UI thread must not wait for it.
  std::optional<webview::Pixels> view_snapshot() override {
    webview::Shell* shell = _app.shell;
    if (!shell) return std::nullopt;
    // Shared with the callback, so that a snapshot arriving after the ten seconds still finds a
    // valid promise; its result is then simply not read.
    auto result = std::make_shared<std::promise<std::optional<webview::Pixels>>>();
    auto ready = result->get_future();
    shell->post([shell, result] {
      shell->snapshot_view([result](std::optional<webview::Pixels> pixels) { result->set_value(std::move(pixels)); });
    });
    if (ready.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return std::nullopt;
    return ready.get();
  }

  void page_event(const std::string& name, const Json& detail) override {
    webview::Shell* shell = _app.shell;
    if (!shell) return;
    // Written out before posting, so that the task owns its text and does not refer to the
    // caller's `detail`, which may be gone by then.
    const std::string json = detail.dump(-1, ' ', false, Json::error_handler_t::replace);
    shell->post([shell, name, json] { shell->page_event(name, json); });
  }

 private:
  template <typename T, typename Ask>
  std::optional<T> on_ui(Ask ask) {
    std::optional<T> answer;
    webview::Shell* shell = _app.shell;
    if (!shell) return answer;
    // The lambda works on locals by reference, which holds only because run_on_ui is finished
    // before they are read.
    shell->run_on_ui([&] { answer = ask(*shell); });
    return answer;
  }

  template <typename Show>
  FileChoice choose(Show show) {
    FileChoice choice;
    webview::Shell* shell = _app.shell;
    if (!shell) return choice;
    shell->run_on_ui([&] {
      if (!shell->has_window()) return;
      // Set before the dialog opens, so that a dismissed dialog (window true, no paths) can be
      // told from a missing window.
      choice.window = true;
      if (auto paths = show(*shell)) choice.paths = *paths;
    });
    return choice;
  }

  App& _app;
};

}  // namespace

WindowHost& window_host(App& app) {
  // Built once, with the App of the first call; the argument of later calls is not used.
  static ShellWindowHost host(app);
  return host;
}

}  // namespace kasanemi
