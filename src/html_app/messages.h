#pragma once
// The two messages that stop a start.
#include <string>

#include "html_app/launcher_values.h"

namespace kasanemi {

std::string shell_failure_message(const LauncherValues& values, const std::string& kind, const std::string& error);
// The shell loaded but its engine did not start (or could not be brought back): the same
// shape, with the failing step and the system's reason; a runtime too old is told so.
std::string engine_failure_message(const LauncherValues& values, const std::string& kind, const std::string& error,
                                   bool runtime_too_old);
// Told after the engine lost the page and the shell brought it back.
std::string page_lost_message(const std::string& detail);
std::string page_missing_message(const LauncherValues& values);

}  // namespace kasanemi
