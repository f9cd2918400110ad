#pragma once
// Moments on the local wall clock with microsecond resolution. A moment is stored as
// microseconds since the Unix epoch so that two moments subtract exactly; it is shown
// in local time without a zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kasanemi {

struct Moment {
  std::int64_t us = 0;  // microseconds since 1970-01-01T00:00:00Z
  friend auto operator<=>(const Moment&, const Moment&) = default;
};

Moment moment_from_epoch_seconds(double seconds);
Moment moment_from_epoch_ms(double ms);
Moment system_now();  // the wall clock, microseconds

// Milliseconds from `from` to `to` (negative when `to` lies before `from`).
double ms_between(Moment from, Moment to);

// strftime in local time ("%Y-%m-%d %H:%M:%S", "%Y%m%d_%H%M%S", ...).
std::string format_local(Moment moment, std::string_view format);

// The moment a local wall-clock reading names (whole seconds); no value for a date the
// calendar lacks (02-30) or fields out of range. In a daylight-saving gap or overlap the
// reading is taken with the offset in force just before it.
std::optional<Moment> moment_from_local(int year, int month, int day, int hour, int minute, int second);

// The moment an HTTP date names ("Sun, 06 Nov 1994 08:49:37 GMT", the form HTTP senders
// must use); no value for any other text.
std::optional<Moment> moment_from_http_date(std::string_view text);

// "HH:MM:SS.mmm", milliseconds truncated.
std::string time_of_day_ms(Moment moment);

// "YYYY-MM-DD HH:MM:SS.ffffff", local.
std::string format_local_us(Moment moment);

// ISO 8601 local date-time with "T", seconds resolution ("2026-09-06T14:39:00").
std::string iso_local(Moment moment);

}  // namespace kasanemi
