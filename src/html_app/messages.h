#pragma once
// The two messages that stop a start.
#include <string>

#include "html_app/launcher_values.h"

namespace kasanemi {

std::string shell_failure_message(const LauncherValues& values, const std::string& kind, const std::string& error);
std::string page_missing_message(const LauncherValues& values);

}  // namespace kasanemi
