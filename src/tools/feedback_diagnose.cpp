// The feedback desk on its own, never run by the launcher: prints the desk's state, or takes
// a test screenshot into test_capture.png in the current folder. Its text goes where the
// launcher's does: the console, or a redirect in the system's code page.
#include <fstream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "feedback/desk.h"
#include "feedback/settings.h"
#include "platform/console_output.h"
#include "webview/shell.h"

namespace {

using namespace kasanemi;

// This program is the UI thread itself and runs no window, so the shell is asked directly.
class DirectHost final : public WindowHost {
 public:
  explicit DirectHost(webview::Shell& shell) : _shell(shell) {}
  FileChoice open_files(const std::string&, const std::vector<FileFilter>&, bool) override { return {}; }
  FileChoice save_file(const SaveDialogOptions&) override { return {}; }
  void page_event(const std::string&, const Json&) override {}
  std::optional<ScreenArea> screen_area() override { return _shell.screen_area(); }
  // No window of its own: the active window, as the desk falls back to it; where no window
  // manager names one, the screen in front is the whole screen.
  std::optional<ScreenArea> window_area() override {
    if (auto active = _shell.window_area(); active && active->width > 0 && active->height > 0) return active;
    return _shell.screen_area();
  }
  std::optional<Pixels> screen_pixels(const ScreenArea& area) override {
    return _shell.screen_pixels(area);
  }
  std::optional<Pixels> view_snapshot() override { return std::nullopt; }  // no window of its own

 private:
  webview::Shell& _shell;
};

std::string shown(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

void print(const std::string& text) { kasanemi::platform::write_printed_text(text); }

constexpr const char* kUsage =
    "kasanemi-feedback: 問い合わせ窓口の状態を調べる道具です。\n"
    "\n"
    "使い方:\n"
    "  kasanemi-feedback                    設定と送り先の状態を表示する\n"
    "  kasanemi-feedback --capture          いま前にある窓を test_capture.png に撮る\n"
    "  kasanemi-feedback --capture --screen 画面全体を test_capture.png に撮る\n"
    "  kasanemi-feedback --help             この説明を表示する\n";

int capture(feedback::Desk& desk, bool screen) {
  webview::LoadResult loaded = webview::load_shell();
  std::optional<DirectHost> host;
  if (loaded.shell) host.emplace(*loaded.shell);
  FeedbackSetup where;
  where.host = host ? &*host : nullptr;
  desk.setup(where);
  const Json result = desk.capture(screen ? "screen" : "window");
  print(shown(result["message"]) + "\n");
  if (!result.value("ok", false)) return 1;
  const std::string data = result["data"];
  const auto png = base64_decode(data.substr(data.find(',') + 1));
  std::ofstream out("test_capture.png", std::ios::binary);
  if (!png || !out.write(png->data(), static_cast<std::streamsize>(png->size()))) {
    print("test_capture.png に書けませんでした\n");
    return 1;
  }
  print("test_capture.png に置きました\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto has = [&](const char* flag) {
    for (const auto& a : args)
      if (a == flag) return true;
    return false;
  };
  if (has("--help") || has("-h") || has("-?") || has("/?")) {
    print(kUsage);
    return 0;
  }
  feedback::Desk desk;
  if (has("--capture")) return capture(desk, has("--screen"));
  std::string text = "feedback v" + std::string(feedback::MODULE_VERSION) + "\n";
  const Json info = desk.info();
  for (const char* key : {"app", "version", "config", "config_state", "mail_method_label", "mail_to", "mail_ready",
                          "mail_reason", "teams_ready", "teams_host", "save_dir"}) {
    std::string name(key);
    name.resize(18, ' ');
    text += "  " + name + ": " + (info.contains(key) ? shown(info[key]) : "") + "\n";
  }
  print(text);
  return 0;
}
