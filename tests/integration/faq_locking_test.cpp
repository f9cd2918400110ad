// Two processes on one database file: the second writer waits for the first, up to 5 s.
#include <chrono>
#include <memory>
#include <string>

#include "../support/child_process.h"
#include "core/paths.h"
#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

using kasanemi::testing::ChildProcess;

// A second process that holds the write lock for `hold_ms` and then commits one row of its
// own; none when it could not take the lock.
std::unique_ptr<ChildProcess> hold_write_lock(const std::string& db_path, int hold_ms) {
  auto holder = std::make_unique<ChildProcess>(
      std::vector<std::string>{KASANEMI_LOCK_HOLDER, db_path, std::to_string(hold_ms)},
      kasanemi::path_from_utf8(db_path + ".holder.log"));
  if (!holder->started() || holder->first_line() != "READY") return nullptr;
  return holder;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(FaqStoreFixture, ASecondWriterWaitsForTheFirstToCommit) {
  store.list_items();  // the schema exists before the other process writes
  const auto other = hold_write_lock(store.db_file(), 1200);
  ASSERT_NE(other, nullptr);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store.save(Json{{"question", "待ってから登録"}})["ok"], true);
  EXPECT_GE(seconds_since(start), 0.8);
  EXPECT_EQ(other->wait(), 0);
  const Json items = store.list_items()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["question"], "待ってから登録");
  EXPECT_EQ(items[1]["sort"], 1);  // the other row kept the default 0
}

TEST_F(FaqStoreFixture, ALockHeldPastFiveSecondsFailsTheOperationAndLeavesNothing) {
  add("前からある質問");
  const std::string md = write("many.md", "## 一\n## 二\n## 三\n");
  const auto other = hold_write_lock(store.db_file(), 6500);
  ASSERT_NE(other, nullptr);
  const auto start = std::chrono::steady_clock::now();
  try {
    store.import_md(md);
    ADD_FAILURE() << "the import went through a held lock";
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "SqliteError");
    EXPECT_STREQ(e.what(), "ほかの人が FAQ を保存しているところです。少し待ってからもう一度お試しください: database is locked");
  }
  const double waited = seconds_since(start);
  EXPECT_GE(waited, 4.9);
  EXPECT_LT(waited, 6.4);
  EXPECT_EQ(other->wait(), 0);
  EXPECT_EQ(store.list_items()["total"], 2);  // the other process's row, none of the import
}

}  // namespace
}  // namespace kasanemi::faq
