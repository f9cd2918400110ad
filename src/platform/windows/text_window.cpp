#include "platform/text_window.h"

namespace kasanemi::platform {

// The copyable text window comes with the rest of the Windows desktop layer; until then the
// caller falls back as it does where no window can be shown.
bool show_text_window(const std::string&, const std::string&, int, int) { return false; }

}  // namespace kasanemi::platform
