#include "platform/local_dates.h"

#include "platform/local_time.h"

namespace kasanemi {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

}  // namespace

std::string format_local(Moment moment, std::string_view format) {
  if (format.empty()) return {};
  const auto offset = platform::local_offset_seconds(whole_seconds(moment));
  if (!offset) return {};
  return format_calendar(Moment{moment.us + *offset * kUsPerSecond}, format);
}

std::optional<Moment> moment_from_local(int year, int month, int day, int hour, int minute, int second) {
  const auto wall = calendar_seconds(year, month, day, hour, minute, second);
  if (!wall) return std::nullopt;
  // The offset depends on the instant being sought: guess with the wall time, then settle.
  const auto first = platform::local_offset_seconds(*wall);
  if (!first) return std::nullopt;
  const auto second_guess = platform::local_offset_seconds(*wall - *first);
  if (!second_guess) return std::nullopt;
  return Moment{(*wall - *second_guess) * kUsPerSecond};
}

std::string time_of_day_ms(Moment moment) { return format_local(moment, "%H:%M:%S") + second_fraction(moment, 3); }

std::string format_local_us(Moment moment) {
  return format_local(moment, "%Y-%m-%d %H:%M:%S") + second_fraction(moment, 6);
}

std::string iso_local(Moment moment) { return format_local(moment, "%Y-%m-%dT%H:%M:%S"); }

}  // namespace kasanemi
