#pragma once
#include <string>

#include "html_app/app.h"

namespace kasanemi {

// Declares the launcher's own page methods on app.bridge, in their published order.
void define_bridge(App& app);

// A page path or a file URL as a path of this file system.
std::string local_path(const Json& path);

}  // namespace kasanemi
