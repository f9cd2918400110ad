#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/dates.h"

namespace kasanemi {
namespace {

class CoreDates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz, had_tz_ = true;
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_tz_ = false;
};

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
  const Moment evening = moment_from_epoch_seconds(1788673140.0123456);  // 2026-09-06 14:39 JST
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

TEST_F(CoreDates, SystemNowIsTheWallClock) {
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const Moment now = system_now();
  const auto after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(now.us, before * 1'000'000);
  EXPECT_LT(now.us, (after + 1) * 1'000'000);
}

}  // namespace
}  // namespace kasanemi
