#include <vector>

#include "html_app/app.h"
#include "html_app/dialogs.h"
#include "platform/package.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // The clock anchors come first: everything later is measured against them.
  const auto clock = kasanemi::StartClock::take();
  kasanemi::platform::prepare_standard_streams();
  // A single-file package unpacks itself and runs the real program as its child.
  if (auto run = kasanemi::platform::run_single_file_package(argv, kasanemi::kBundleHandOver)) {
    if (run->error.empty()) return run->status;
    return kasanemi::fail(kasanemi::LauncherValues{}, "カサネミを展開できませんでした。\n\n" + run->error +
                                                          (run->advice.empty() ? "" : "\n\n" + run->advice));
  }
  kasanemi::App& app = kasanemi::load_app(clock);
  app.argv.assign(argv, argv + argc);
  return kasanemi::run_main(app, std::vector<std::string>(argv + 1, argv + argc));
}
