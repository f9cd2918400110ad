#include <vector>

#include "html_app/app.h"

int main(int argc, char** argv) {
  // The clock anchors come first: everything later is measured against them.
  const auto clock = kasanemi::StartClock::take();
  kasanemi::App& app = kasanemi::load_app(clock);
  app.argv.assign(argv, argv + argc);
  return kasanemi::run_main(app, std::vector<std::string>(argv + 1, argv + argc));
}
