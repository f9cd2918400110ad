// A page that calls the bridge in a loop: what it can make the launcher keep, write and start
// stays bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "core/program_starts.h"
#include "html_app/app.h"
#include "html_app/bridge/methods.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

// The span slides with each start taken. Starts at 0, 100 and 200 ms fill the three places, so 200
// and 900 are refused; at 1000 the start made at 0 is exactly one span old and no longer counts.
// 1100 and 1200 are taken in the same way as the starts at 100 and 200 leave. A refused try uses
// no place, or the one at 900 would still block 1200.
TEST(ProgramStartsTest, AFewWithinTheSpanTheRestRefusedUntilItPasses) {
  auto now = std::chrono::steady_clock::time_point{};
  ProgramStarts starts(3, std::chrono::milliseconds(1000), [&] { return now; });
  const struct {
    int advance_ms;
    bool taken;
  } steps[] = {{0, true},   {100, true},  {100, true},  {0, false}, {700, false},
               {100, true},  // the first start has left the span
               {0, false},   {100, true}, {100, true}, {0, false}, {5000, true}};
  int i = 0;
  for (const auto& step : steps) {
    now += std::chrono::milliseconds(step.advance_ms);
    EXPECT_EQ(starts.take(), step.taken) << "step " << i++;
  }
}

class LauncherPageFlood : public ::testing::Test {
 protected:
  LauncherPageFlood() : app(StartClock::take()) {}
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's files.
    dir = fs::temp_directory_path() / ("kasanemi_flood_" + std::to_string(platform::process_id()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // The tests read LOG_PATH, CSV_PATH and COMPARE_PATH without setting them, so the folder and
    // names are filled in before compute_measurement_paths is called.
    auto& v = app.values;
    v.HERE = v.BUNDLE = (dir / "app").string();
    fs::create_directories(v.HERE);
    v.BASE_NAME = "kasanemi";
    v.EXE_PATH = v.HERE + "/kasanemi";
    v.CONFIG_PATH = v.HERE + "/kasanemi.ini";
    v.PACKAGING = "スクリプト";
    v.HTML_PATH = v.HERE + "/kasa_nemi_v22.html";
    v.compute_measurement_paths();
    define_bridge(app);
  }
  void TearDown() override { fs::remove_all(dir); }
  Json call(const std::string& method, const Json& args) { return Json::parse(app.bridge.call(method, args.dump())); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  App app;
  fs::path dir;
};

TEST_F(LauncherPageFlood, LogKeepsABoundedListAndCountsTheRestInTheRemarks) {
  // Both texts are longer than their limits and carry a line break followed by what looks like a
  // log line of its own. In the name that part lies past the cut; in the detail it lies near the
  // start and survives, so it has to be escaped when written.
  const std::string detail = "長い説明\n  12:00:00.000  偽の行" + std::string(5000, 'x');
  const std::string name = std::string(300, 'n') + "\n  12:00:00.000  偽の行";
  for (std::size_t i = 0; i < PAGE_EVENTS_MAX + 50; ++i) EXPECT_EQ(call("log", {name, Json(), detail}), "ok");
  app.measurement.log_event("終了");  // the launcher's own events still go in

  const auto events = app.measurement.snapshot();
  // The one above the limit is the launcher's own closing event; the 50 surplus page events were
  // answered "ok" but only counted.
  ASSERT_EQ(events.size(), PAGE_EVENTS_MAX + 1);
  EXPECT_EQ(events.front().name, std::string(EVENT_NAME_MAX, 'n'));
  EXPECT_EQ(events.front().detail.rfind(detail.substr(0, EVENT_DETAIL_MAX) + "…（", 0), 0u);
  EXPECT_NE(events.front().detail.find("バイト省略）"), std::string::npos);
  EXPECT_EQ(events.back().name, "終了");
  EXPECT_EQ(app.measurement.dropped_events(), 50u);

  app.log_files.flush_log(app, true);
  const std::string log = read(app.values.LOG_PATH);
  EXPECT_NE(log.find("  備考: 画面表示完了を受け取れませんでした（HTML が計測に対応していない可能性）／"
                     "記録しきれなかったできごと: 50件（1回の起動で5000件まで）"),
            std::string::npos);
  // Every event is one line, with its name and the rest of its detail on it; none forged.
  std::size_t event_lines = 0;
  // Takes the log line by line and looks only at lines holding the forged words. Each must also
  // hold the cut name and a backslash and n in place of the line break, so a raw break, which
  // would split the event in two, fails here.
  for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find("偽の行") == std::string::npos) continue;
    ++event_lines;
    EXPECT_NE(line.find(std::string(EVENT_NAME_MAX, 'n') + "  長い説明\\n  12:00:00.000  偽の行xxx"), std::string::npos);
  }
  EXPECT_EQ(event_lines, PAGE_EVENTS_MAX);
  EXPECT_EQ(log.find("\n  12:00:00.000"), std::string::npos);
  EXPECT_NE(read(app.values.CSV_PATH).find("記録しきれなかったできごと: 50件"), std::string::npos);
}

TEST_F(LauncherPageFlood, ComparisonsPastTheSizeBoundGoToAFreshFile) {
  const std::string old_rows = "\xEF\xBB\xBF" "比較日時\r\n" + std::string(MEASURE_FILE_MAX, 'r') + "\r\n";
  // The unnamed stream closes at the end of the statement, so the whole file is on disk before the
  // launcher looks at its size. The first comparison moves it aside; the second finds a small file
  // and adds to it.
  std::ofstream(app.values.COMPARE_PATH, std::ios::binary) << old_rows;
  call("log", {"比較完了", Json(), {{"左", "a.txt"}, {"右", "b.txt"}}});
  call("log", {"比較完了", Json(), {{"左", "c.txt"}, {"右", "d.txt"}}});

  EXPECT_EQ(read(old_file_name(app.values.COMPARE_PATH, 1)), old_rows);
  const std::string fresh = read(app.values.COMPARE_PATH);
  EXPECT_EQ(fresh.rfind("\xEF\xBB\xBF" "比較日時,包み方,", 0), 0u);
  EXPECT_NE(fresh.find("a.txt,b.txt"), std::string::npos);
  EXPECT_NE(fresh.find("c.txt,d.txt"), std::string::npos);
}

TEST_F(LauncherPageFlood, LaunchRowPastTheSizeBoundStartsAFreshFileAtRunNumberOne) {
  std::ofstream(app.values.CSV_PATH, std::ios::binary)
      << "\xEF\xBB\xBF" "実行日時,通番\r\n" << std::string(MEASURE_FILE_MAX, 'r') << "\r\n";
  std::ofstream(app.values.LOG_PATH, std::ios::binary) << std::string(MEASURE_FILE_MAX + 1, 'l');
  app.log_files.flush_log(app, true);
  const std::string fresh = read(app.values.CSV_PATH);
  // The comma after the second heading tells the fresh header from the old one, which ended there.
  ASSERT_EQ(fresh.rfind("\xEF\xBB\xBF" "実行日時,通番,", 0), 0u);
  EXPECT_NE(fresh.find("\r\n2"), std::string::npos);  // the row's date begins with the year
  EXPECT_NE(fresh.find(",1,"), std::string::npos);
  EXPECT_EQ(read(old_file_name(app.values.LOG_PATH, 1)).size(), MEASURE_FILE_MAX + 1);
  EXPECT_EQ(read(app.values.LOG_PATH).rfind(std::string(78, '='), 0), 0u);  // a whole block, header first
}

TEST_F(LauncherPageFlood, RevealStartsNothingOnceTheFewAreUsed) {
  const std::string file = (dir / "a.txt").string();
  std::ofstream(file) << "x";
  // Uses up the starts that the whole process shares, so the calls below are refused and no file
  // manager opens on the machine running the test.
  while (program_starts().take()) {
  }
  // Sized before the threads begin, so the pointers into it stay valid and each thread writes an
  // element of its own.
  std::vector<Json> answers(64);
  std::vector<std::thread> callers;
  for (auto& answer : answers)
    callers.emplace_back([&, target = &answer] { *target = call("reveal", {file}); });
  for (auto& t : callers) t.join();
  for (const auto& answer : answers)
    EXPECT_EQ(answer, (Json{{"ok", false}, {"message", TOO_MANY_STARTS}}));
  // What would start nothing is answered as before.
  EXPECT_EQ(call("reveal", {(dir / "no" / "x").string()})["message"], "見つかりません: " + (dir / "no" / "x").string());
}

}  // namespace
}  // namespace kasanemi
