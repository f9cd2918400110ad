#include "platform/local_time.h"

#include <windows.h>

namespace kasanemi::platform {

namespace {

constexpr std::int64_t kEpochDifferenceSeconds = 11'644'473'600;  // 1601-01-01 to 1970-01-01
constexpr std::int64_t kTicksPerSecond = 10'000'000;

std::int64_t ticks_of(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

// The system's zone rules through SYSTEMTIME,
// which covers 1601 onwards; the C runtime would read the TZ variable and refuse times
// before 1970.
std::optional<std::int64_t> local_offset_seconds(std::int64_t utc_seconds) {
  if (utc_seconds < -kEpochDifferenceSeconds) return std::nullopt;
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(utc_seconds + kEpochDifferenceSeconds) * kTicksPerSecond;
  FILETIME utc_file{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!FileTimeToSystemTime(&utc_file, &utc)) return std::nullopt;
  // No zone given: the system's active zone (the Ex form with dynamic rules is missing from Wine).
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return std::nullopt;
  FILETIME local_file{};
  if (!SystemTimeToFileTime(&local, &local_file)) return std::nullopt;
  return (ticks_of(local_file) - static_cast<std::int64_t>(ticks)) / kTicksPerSecond;
}

// The zone is the system's setting, read afresh on every call.
void reload_local_zone() {}

}  // namespace kasanemi::platform
