/*
 * Derives the three measurement file paths from one folder, so it has to run again whenever
 * LOG_DIR, HERE or BASE_NAME changes.
 */
#include "html_app/launcher_values.h"

#include "core/paths.h"

namespace kasanemi {

void LauncherValues::compute_measurement_paths() {
  const std::string folder = LOG_DIR.empty() ? HERE : LOG_DIR;
  LOG_PATH = path_join(folder, BASE_NAME + ".log");
  CSV_PATH = path_join(folder, BASE_NAME + "_計測.csv");
  COMPARE_PATH = path_join(folder, BASE_NAME + "_比較.csv");
}

}  // namespace kasanemi
