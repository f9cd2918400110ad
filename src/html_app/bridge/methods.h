#pragma once
#include "html_app/app.h"

namespace kasanemi {

// Declares the launcher's own page methods on app.bridge, in their published order.
void define_bridge(App& app);

}  // namespace kasanemi
