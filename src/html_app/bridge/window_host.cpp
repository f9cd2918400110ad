#include "html_app/bridge/window_host.h"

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

  void page_event(const std::string& name, const Json& detail) override {
    webview::Shell* shell = _app.shell;
    if (!shell) return;
    const std::string json = detail.dump(-1, ' ', false, Json::error_handler_t::replace);
    shell->post([shell, name, json] { shell->page_event(name, json); });
  }

 private:
  template <typename Show>
  FileChoice choose(Show show) {
    FileChoice choice;
    webview::Shell* shell = _app.shell;
    if (!shell) return choice;
    shell->run_on_ui([&] {
      if (!shell->has_window()) return;
      choice.window = true;
      if (auto paths = show(*shell)) choice.paths = *paths;
    });
    return choice;
  }

  App& _app;
};

}  // namespace

WindowHost& window_host(App& app) {
  static ShellWindowHost host(app);
  return host;
}

}  // namespace kasanemi
