#pragma once
// The system's own time zone, asked for one instant at a time. Safe from any thread; never
// throws. Dates are formatted by core from this offset, so neither the C runtime's zone
// variable nor the range of time_t decides what a user sees.
#include <cstdint>
#include <optional>

namespace kasanemi::platform {

// Seconds to add to `utc_seconds` (since 1970, may be negative) to reach the local wall
// clock at that instant, daylight saving included; no value when the system cannot say.
std::optional<std::int64_t> local_offset_seconds(std::int64_t utc_seconds);

// Takes up a zone the process changed for itself (the TZ variable on Linux); on a system
// whose zone is only the system's setting it does nothing.
void reload_local_zone();

}  // namespace kasanemi::platform
