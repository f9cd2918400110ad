#pragma once
// --install: launchers for the running executable on the desktop and in the applications menu.
#include "html_app/launcher_values.h"

namespace kasanemi {

int do_install(const LauncherValues& values);

}  // namespace kasanemi
