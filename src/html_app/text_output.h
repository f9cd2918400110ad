#pragma once
// The help and version texts of the command line.
#include <optional>
#include <string>

#include "html_app/launcher_values.h"

namespace kasanemi {

void show_help(const LauncherValues& values, const std::optional<std::string>& offending = std::nullopt);
void show_version(const LauncherValues& values);

}  // namespace kasanemi
