/*
 * Tests Measurement, which collects the launcher's timed events. An event is kept only while the
 * switch allows it, is timed against the origin, and can then be read through snapshot() in the
 * order logged or through milestone() by name. Notes are gathered in a text of their own. The last
 * test logs from several threads into one Measurement.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "html_app/measure/events.h"

namespace kasanemi {
namespace {

Moment after(Moment m, std::int64_t us) { return Moment{m.us + us}; }

TEST(LauncherEvents, SwitchDecidesWhetherEventsAreKept) {
  Measurement m(StartClock::take());
  EXPECT_TRUE(m.logging_on()) << "no switch means logging";

  // The lambda holds a reference to this flag, so changing it takes effect without another
  // set_switch call. Events logged while it is off are dropped and do not turn up once it is on.
  bool on = false;
  m.set_switch([&on] { return on; });
  m.log_event("起動", "off");
  m.log_event("画面表示", "off", m.origin());
  EXPECT_TRUE(m.snapshot().empty());
  EXPECT_EQ(m.milestone("起動"), std::nullopt);

  // The switch is asked on every event, not once.
  on = true;
  m.log_event("起動", "on", m.origin());
  const auto events = m.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "起動");
  EXPECT_EQ(events[0].detail, "on");
}

// milestone() returns the first event of that name, rounded to one decimal, while the snapshot
// keeps the finer value: -5,060 us is -5.06 ms there and -5.1 as a milestone. 画面 is 12.36 ms and
// gives 12.4, not the later 20.0.
TEST(LauncherEvents, MillisecondsAndMilestones) {
  Measurement m(StartClock::take());
  // The origin is moved 250 ms away from the clock's own start, so times counted from the wrong
  // one would fail.
  const Moment origin = after(m.clock().wall0, 250'000);
  m.set_origin(origin, "プロセス生成時刻");

  const struct {
    const char* name;
    std::int64_t offset_us;
  } logged[] = {
      {"開始", 0},        {"画面", 12'360}, {"画面", 20'000},  // a later event of the same name
      {"前", -5'060},     {"切捨て", 12'340}, {"整数", 7'000},
  };
  for (const auto& e : logged) m.log_event(e.name, "", after(origin, e.offset_us));

  const auto events = m.snapshot();
  ASSERT_EQ(events.size(), std::size(logged));
  EXPECT_EQ(events[0].ms, 0.0);
  EXPECT_EQ(events[0].moment.us, origin.us);
  EXPECT_DOUBLE_EQ(events[3].ms, -5.06);

  const struct {
    const char* name;
    std::optional<double> ms;
  } milestones[] = {
      {"開始", 0.0}, {"画面", 12.4}, {"前", -5.1}, {"切捨て", 12.3}, {"整数", 7.0}, {"未記録", std::nullopt},
  };
  for (const auto& c : milestones) {
    const auto got = m.milestone(c.name);
    ASSERT_EQ(got.has_value(), c.ms.has_value()) << c.name;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.ms) << c.name;
    }
  }
}

// Kept notes are joined with ／, and blank ones leave no separator behind.
TEST(LauncherEvents, ApiNotesKeptOnce) {
  const struct {
    std::vector<std::string> notes;
    std::string expected;
  } cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"親プロセスを開けません"}, "親プロセスを開けません"},
      {{"親プロセスを開けません", "", "親プロセスを開けません"}, "親プロセスを開けません"},
      // A note already contained in the text adds nothing; a longer one is new.
      {{"生成時刻を取得できません: 5", "取得できません", "時刻なし"}, "生成時刻を取得できません: 5／時刻なし"},
      {{"abc", "xabcx"}, "abc／xabcx"},
  };
  for (const auto& c : cases) {
    Measurement m(StartClock::take());
    for (const auto& n : c.notes) m.note_api(n);
    EXPECT_EQ(m.api_note(), c.expected) << ::testing::PrintToString(c.notes);
  }
}

TEST(LauncherEvents, ConcurrentLoggingLosesNothing) {
  Measurement m(StartClock::take());
  constexpr int kThreads = 4;
  constexpr int kEach = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&m, t] {
      for (int i = 0; i < kEach; ++i) m.log_event("t" + std::to_string(t), std::to_string(i));
    });
  for (auto& th : threads) th.join();

  // The set shows that each of the 4 x 3,000 = 12,000 thread and index pairs arrived intact; the
  // snapshot size then rules out duplicates.
  std::set<std::string> seen;
  for (const auto& e : m.snapshot()) seen.insert(e.name + ":" + e.detail);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
  EXPECT_EQ(m.snapshot().size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace kasanemi
