#include "core/dates.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <ctime>
#include <vector>

namespace kasanemi {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

// Splitting off the whole part first keeps the fraction exact before it is scaled, so a
// present-day timestamp still lands on the nearest microsecond.
Moment from_units(double amount, std::int64_t us_per_unit) {
  const double whole = std::trunc(amount);
  const double fraction = amount - whole;
  const auto whole_us = static_cast<std::int64_t>(whole) * us_per_unit;
  const auto fraction_us =
      static_cast<std::int64_t>(std::nearbyint(fraction * static_cast<double>(us_per_unit)));
  return Moment{whole_us + fraction_us};
}

// The value, known to lie in [0, 10^width), with leading zeros.
std::string zero_padded(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// A calendar reading as a broken-down time, from the calendar alone, so any year works and
// the C runtime's own zone handling is never asked.
std::tm calendar_fields(std::int64_t seconds) {
  using namespace std::chrono;
  std::int64_t days = seconds / 86'400;
  std::int64_t in_day = seconds % 86'400;
  if (in_day < 0) in_day += 86'400, --days;
  const sys_days day{std::chrono::days{days}};
  const year_month_day date{day};
  std::tm fields{};
  fields.tm_year = static_cast<int>(date.year()) - 1900;
  fields.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  fields.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  fields.tm_hour = static_cast<int>(in_day / 3600);
  fields.tm_min = static_cast<int>(in_day / 60 % 60);
  fields.tm_sec = static_cast<int>(in_day % 60);
  fields.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  fields.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  fields.tm_isdst = 0;
  return fields;
}

}  // namespace

Moment moment_from_epoch_seconds(double seconds) { return from_units(seconds, kUsPerSecond); }

Moment moment_from_epoch_ms(double ms) { return from_units(ms, 1000); }

std::optional<Moment> moment_from_http_date(std::string_view text) {
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // "Www, DD Mmm YYYY HH:MM:SS GMT": every field at its place.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") return std::nullopt;
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto month_at = kMonths.find(text.substr(8, 3));
  const int day = number(5, 2), year = number(12, 4), hour = number(17, 2), minute = number(20, 2),
            second = number(23, 2);
  if (month_at == std::string_view::npos || month_at % 3 != 0 || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || day < 0 || year < 0 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60)
    return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month_at / 3 + 1)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;
  const auto seconds = std::chrono::sys_days(date).time_since_epoch() + std::chrono::hours(hour) +
                       std::chrono::minutes(minute) + std::chrono::seconds(second);
  return Moment{std::chrono::duration_cast<std::chrono::microseconds>(seconds).count()};
}

Moment system_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return Moment{std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count()};
}

double ms_between(Moment from, Moment to) { return static_cast<double>(to.us - from.us) / 1000.0; }

// Floor division, so moments before 1970 still get a non-negative sub-second part.
std::int64_t whole_seconds(Moment moment) {
  std::int64_t seconds = moment.us / kUsPerSecond;
  if (moment.us % kUsPerSecond < 0) --seconds;
  return seconds;
}

std::string second_fraction(Moment moment, int digits) {
  std::int64_t fraction = moment.us - whole_seconds(moment) * kUsPerSecond;
  for (int dropped = digits; dropped < 6; ++dropped) fraction /= 10;
  return "." + zero_padded(fraction, static_cast<std::size_t>(digits));
}

std::string format_calendar(Moment reading, std::string_view format) {
  if (format.empty()) return {};
  const std::tm fields = calendar_fields(whole_seconds(reading));
  // strftime returns 0 both for "too small" and for an empty result; the marker
  // character tells the two apart.
  const std::string marked = std::string(format) + "\x01";
  std::vector<char> buffer(64 + marked.size() * 4);
  for (int attempt = 0; attempt < 8; ++attempt) {
    const std::size_t written = std::strftime(buffer.data(), buffer.size(), marked.c_str(), &fields);
    if (written > 0) return std::string(buffer.data(), written - 1);
    buffer.resize(buffer.size() * 4);
  }
  return {};
}

std::optional<std::int64_t> calendar_seconds(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                            std::chrono::day{static_cast<unsigned>(day)}};
  if (month < 1 || day < 1 || !date.ok()) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) return std::nullopt;
  return static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86'400 + hour * 3600 +
         minute * 60 + second;
}

}  // namespace kasanemi
