#pragma once
// Moments shown on the local wall clock: core's calendar with the system's offset
// (local_time.h). Portable; safe from any thread. Each text is empty when the system cannot
// name the offset.
#include <optional>
#include <string>
#include <string_view>

#include "core/dates.h"

namespace kasanemi {

// strftime in local time ("%Y-%m-%d %H:%M:%S", "%Y%m%d_%H%M%S", ...).
std::string format_local(Moment moment, std::string_view format);

// The moment a local wall-clock reading names (whole seconds); no value for a date the
// calendar lacks (02-30) or fields out of range. In a daylight-saving gap or overlap the
// reading is taken with the offset in force just before it.
std::optional<Moment> moment_from_local(int year, int month, int day, int hour, int minute, int second);

// "HH:MM:SS.mmm", milliseconds truncated.
std::string time_of_day_ms(Moment moment);

// "YYYY-MM-DD HH:MM:SS.ffffff", local.
std::string format_local_us(Moment moment);

// ISO 8601 local date-time with "T", seconds resolution ("2026-09-06T14:39:00").
std::string iso_local(Moment moment);

}  // namespace kasanemi
