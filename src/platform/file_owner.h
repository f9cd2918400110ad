#pragma once
// Whose a file is. Sweeps of a shared temporary folder remove only the user's own leftovers.
// Any thread; never throws.
#include <string>

namespace kasanemi::platform {

// True when the file or folder itself (a link is not followed) belongs to the user this process
// runs as; false when it belongs to another or cannot be told.
bool owned_by_current_user(const std::string& path);

}  // namespace kasanemi::platform
