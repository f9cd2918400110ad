#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "core/dates.h"
#include "platform/local_dates.h"
#include "platform/local_time.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

// Holds the caller's TZ for the length of one test. TZ is state of the whole process, so without
// the restore later tests would run in Japan time.
class CoreDates : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied at once because the pointer from getenv may no longer be valid after the
    // variable is changed. The flag keeps a TZ set to an empty text apart from one that was not
    // set.
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_tz_ = true;
    platform::set_env("TZ", "Asia/Tokyo");
    // Comes after set_env so that the reload sees the new value.
    platform::reload_local_zone();
  }
  void TearDown() override {
    platform::set_env("TZ", had_tz_ ? std::optional<std::string>(saved_) : std::nullopt);
    platform::reload_local_zone();
  }

 private:
  std::string saved_;
  bool had_tz_ = false;
};

// At this size neighbouring doubles lie about 0.24 us apart, so 1788673140.123456 is not held
// exactly and cutting the fraction could lose a microsecond. Hence rounding: 0.0004 ms is 0.4 us
// and gives 0, 0.0006 ms is 0.6 us and gives 1.
TEST_F(CoreDates, MomentsFromEpochRoundToTheMicrosecond) {
  const struct {
    Moment moment;
    std::int64_t us;
  } cases[] = {
      {moment_from_epoch_seconds(0), 0},
      {moment_from_epoch_seconds(1.5), 1'500'000},
      {moment_from_epoch_seconds(-1.25), -1'250'000},
      {moment_from_epoch_seconds(1788673140.123456), 1'788'673'140'123'456},
      {moment_from_epoch_ms(1.5), 1'500},
      {moment_from_epoch_ms(0.0004), 0},
      {moment_from_epoch_ms(0.0006), 1},
      {moment_from_epoch_ms(1788673140123.456), 1'788'673'140'123'456},
  };
  for (const auto& c : cases) EXPECT_EQ(c.moment.us, c.us);
}

TEST_F(CoreDates, FormatsInLocalTime) {
  // The fraction is 12345.6 us and becomes 12346 on construction, which is why the microsecond
  // text ends in .012346 while the millisecond text is cut to .012.
  const Moment evening = moment_from_epoch_seconds(1788673140.0123456);  // 2026-09-06 14:39 JST
  // Negative moments must split downwards: -1 us is second -1 plus 999999 us, so 08:59:59.999999
  // in Japan, not 09:00:00 with a negative fraction.
  const Moment before_epoch{-1};                                         // 1 us before 1970
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {format_local(moment_from_epoch_seconds(0), "%Y-%m-%d %H:%M:%S"), "1970-01-01 09:00:00"},
      {format_local(evening, "%Y%m%d_%H%M%S"), "20260906_143900"},
      {format_local(evening, ""), ""},
      {format_local(evening, "%p"), "PM"},
      {iso_local(evening), "2026-09-06T14:39:00"},
      {time_of_day_ms(evening), "14:39:00.012"},  // truncated, not rounded up
      {time_of_day_ms(Moment{999'999}), "09:00:00.999"},
      {format_local_us(evening), "2026-09-06 14:39:00.012346"},
      {format_local_us(before_epoch), "1970-01-01 08:59:59.999999"},
      {time_of_day_ms(before_epoch), "08:59:59.999"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST_F(CoreDates, MsBetweenIsSignedAndExact) {
  // The third row needs the subtraction done in whole microseconds. Converted to milliseconds
  // first, both ends would be rounded to steps of about 0.00024 and the difference would come out
  // near 0.00098.
  const struct {
    Moment from;
    Moment to;
    double expected;
  } cases[] = {
      {Moment{0}, Moment{1'500}, 1.5},
      {Moment{1'500}, Moment{0}, -1.5},
      {Moment{1'788'673'140'000'000}, Moment{1'788'673'140'000'001}, 0.001},
      {Moment{5}, Moment{5}, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ms_between(c.from, c.to), c.expected);
}

// Japan time far from 1970 and from the 32-bit range, computed from the system's zone rather
// than the C runtime's (which on Windows ignores the zone variable and refuses times before
// 1970).
TEST_F(CoreDates, FormatsJapanTimeAcrossTheCenturies) {
  const Moment evening = moment_from_epoch_seconds(1788673140);  // 2026-09-06 (Sunday) 14:39 JST
  const struct {
    std::string actual;
    std::string expected;
  } cases[] = {
      {format_local(moment_from_epoch_seconds(-2208988800), "%Y-%m-%d %H:%M:%S"), "1900-01-01 09:00:00"},
      {format_local(moment_from_epoch_seconds(-36000), "%Y-%m-%d %H:%M:%S"), "1969-12-31 23:00:00"},
      {format_local(moment_from_epoch_seconds(4102444800), "%Y-%m-%d %H:%M:%S"), "2100-01-01 09:00:00"},
      {format_local(moment_from_epoch_seconds(2147483648), "%Y-%m-%d %H:%M:%S"), "2038-01-19 12:14:08"},
      {format_local(evening, "%a %j %w"), "Sun 249 0"},
      {format_local(moment_from_epoch_seconds(1709218800), "%Y-%m-%d %j"), "2024-03-01 061"},  // leap year
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The reverse of formatting: a Japan reading becomes UTC, so 1970-01-01 09:00 is second 0.
// Impossible readings give nullopt instead of rolling over, as February 30 would into March 2.
TEST_F(CoreDates, LocalReadingsNameTheirMoment) {
  const struct {
    int y, mo, d, h, mi, s;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {2026, 9, 6, 14, 39, 0, 1788673140},
      {1970, 1, 1, 9, 0, 0, 0},
      {1969, 12, 31, 23, 0, 0, -36000},
      {1900, 1, 1, 9, 0, 0, -2208988800},
      {2024, 2, 29, 0, 0, 0, 1709132400},
      {2026, 2, 29, 0, 0, 0, std::nullopt},  // not a leap year
      {2026, 2, 30, 0, 0, 0, std::nullopt},
      {2026, 13, 1, 0, 0, 0, std::nullopt},
      {2026, 1, 1, 24, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto moment = moment_from_local(c.y, c.mo, c.d, c.h, c.mi, c.s);
    // Stops the test on a mismatch, so below this line a present moment means that the expected
    // seconds can be dereferenced.
    ASSERT_EQ(moment.has_value(), c.seconds.has_value()) << c.y << "-" << c.mo << "-" << c.d;
    if (moment) {
      EXPECT_EQ(moment->us, *c.seconds * 1'000'000) << c.y << "-" << c.mo << "-" << c.d;
    }
  }
}

TEST_F(CoreDates, HttpDatesInTheFixedFormOnly) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Tue, 29 Feb 2028 23:59:59 GMT", 1835481599},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:49:37 GMT", std::nullopt},
      {"120", std::nullopt},
  };
  for (const auto& [text, seconds] : cases) {
    const auto moment = moment_from_http_date(text);
    ASSERT_EQ(moment.has_value(), seconds.has_value()) << text;
    if (moment) {
      EXPECT_EQ(moment->us, *seconds * 1'000'000) << text;
    }
  }
}

TEST_F(CoreDates, SystemNowIsTheWallClock) {
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const Moment now = system_now();
  const auto after = static_cast<std::int64_t>(std::time(nullptr));
  // std::time drops the fraction, so the upper bound is one second past the later reading: with
  // both readings at 100, a moment at 100.7 s must still pass.
  EXPECT_GE(now.us, before * 1'000'000);
  EXPECT_LT(now.us, (after + 1) * 1'000'000);
}

}  // namespace
}  // namespace kasanemi
