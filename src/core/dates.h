#pragma once
// Moments with microsecond resolution. A moment is stored as microseconds since the Unix
// epoch so that two moments subtract exactly; it is shown in local time without a zone
// (platform/local_dates.h, since the zone is the system's).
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

// The moment an HTTP date names ("Sun, 06 Nov 1994 08:49:37 GMT", the form HTTP senders
// must use); no value for any other text.
std::optional<Moment> moment_from_http_date(std::string_view text);

// The calendar behind the local formats (platform/local_dates.h), which know the zone. A
// reading is a moment moved by its zone's offset; core itself knows no zone.
std::int64_t whole_seconds(Moment moment);  // rounded down, also before 1970
// ".mmm" (digits 3) or ".ffffff" (digits 6): the part below the second, truncated.
std::string second_fraction(Moment moment, int digits);
// strftime of the reading's fields ("%Y-%m-%d %H:%M:%S", ...), any year.
std::string format_calendar(Moment reading, std::string_view format);
// The reading's seconds since 1970 for the given fields; no value for a date the calendar
// lacks (02-30) or fields out of range.
std::optional<std::int64_t> calendar_seconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace kasanemi
