// Two processes on one database file: the second writer waits for the first, up to 5 s.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

// A child process that takes the write lock, signals through a pipe, holds it for
// `hold_ms` and commits one row of its own.
pid_t hold_write_lock(const std::string& db_path, int hold_ms) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    int status = 1;
    try {
      Database db(db_path, 5000);
      db.exec("BEGIN IMMEDIATE");
      db.exec("INSERT INTO faq (question, created_at, updated_at) VALUES ('他の手順', 'x', 'x')");
      const char go = 1;
      if (::write(ready[1], &go, 1) == 1) {
        ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
        db.exec("COMMIT");
        status = 0;
      }
    } catch (...) {
    }
    ::_exit(status);
  }
  ::close(ready[1]);
  char go = 0;
  const bool started = ::read(ready[0], &go, 1) == 1;
  ::close(ready[0]);
  return started ? pid : -1;
}

int finish(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(FaqStoreFixture, ASecondWriterWaitsForTheFirstToCommit) {
  store.list_items();  // the schema exists before the other process writes
  const pid_t other = hold_write_lock(store.db_file(), 1200);
  ASSERT_GT(other, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store.save(Json{{"question", "待ってから登録"}})["ok"], true);
  EXPECT_GE(seconds_since(start), 0.8);
  EXPECT_EQ(finish(other), 0);
  const Json items = store.list_items()["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["question"], "待ってから登録");
  EXPECT_EQ(items[1]["sort"], 1);  // the other row kept the default 0
}

TEST_F(FaqStoreFixture, ALockHeldPastFiveSecondsFailsTheOperationAndLeavesNothing) {
  add("前からある質問");
  const std::string md = write("many.md", "## 一\n## 二\n## 三\n");
  const pid_t other = hold_write_lock(store.db_file(), 6500);
  ASSERT_GT(other, 0);
  const auto start = std::chrono::steady_clock::now();
  try {
    store.import_md(md);
    ADD_FAILURE() << "the import went through a held lock";
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "SqliteError");
    EXPECT_STREQ(e.what(), "データベースが他で使用中です。しばらくしてからもう一度お試しください: database is locked");
  }
  const double waited = seconds_since(start);
  EXPECT_GE(waited, 4.9);
  EXPECT_LT(waited, 6.4);
  EXPECT_EQ(finish(other), 0);
  EXPECT_EQ(store.list_items()["total"], 2);  // the other process's row, none of the import
}

}  // namespace
}  // namespace kasanemi::faq
