#pragma once
// Screenshots for a report: the application's own window (the web view's snapshot, or what
// the screen shows there when that comes out blank) or the whole screen, as a PNG data URL.
#include <string>
#include <string_view>

#include "core/failure.h"

namespace kasanemi {
class WindowHost;
}

namespace kasanemi::feedback {

// Whether the buffer looks like one colour (about 400 samples, the last pixel never).
bool is_blank_picture(std::string_view bgra, int width, int height);

// The capture record; `host` may be null (no window shell).
Json capture_with(WindowHost* host, const std::string& mode);

}  // namespace kasanemi::feedback
