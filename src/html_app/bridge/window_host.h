#pragma once
#include "components/components.h"

namespace kasanemi {

struct App;

// The components' view of the launcher's window.
WindowHost& window_host(App& app);

}  // namespace kasanemi
