#pragma once
// How the launcher shows a message it cannot go on without.
#include <string>

#include "html_app/launcher_values.h"
#include "platform/platform.h"

namespace kasanemi {

// A modal box titled APP_TITLE; standard output when no box can be shown.
void dialog(const LauncherValues& values, platform::MessageKind kind, const std::string& message);

// An error box; returns 1 so that callers can return it as the exit status.
int fail(const LauncherValues& values, const std::string& message);

}  // namespace kasanemi
