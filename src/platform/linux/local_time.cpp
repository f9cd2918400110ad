/*
 * Asks the C library for the local zone's offset from UTC at a given instant, and rereads the zone
 * setting on request.
 */
#include "platform/local_time.h"

#include <ctime>

namespace kasanemi::platform {

std::optional<std::int64_t> local_offset_seconds(std::int64_t utc_seconds) {
  const auto time = static_cast<std::time_t>(utc_seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return std::nullopt;
  // Seconds east of UTC, with daylight saving included: nine hours ahead gives 32400.
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

void reload_local_zone() { ::tzset(); }

}  // namespace kasanemi::platform
