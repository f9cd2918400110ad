#include <string_view>
#include <vector>

#include "html_app/app.h"
#include "components/components.h"
#include "html_app/dialogs.h"
#include "html_app/exit_order.h"
#include "platform/package.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  // A PDF worker of a running launcher: nothing of the launcher's own start-up runs.
  if (argc >= 2 && std::string_view(argv[1]) == kasanemi::kOcrWorkerFlag)
    return kasanemi::run_ocr_worker(argc >= 3 ? argv[2] : "");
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
  const int status = kasanemi::run_main(app, std::vector<std::string>(argv + 1, argv + argc));
  // What is still under way ends here, in its written order, before the process is torn down.
  kasanemi::end_process_work();
  return status;
}
