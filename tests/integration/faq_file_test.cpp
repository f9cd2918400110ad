// The FAQ's database file: it is marked as the FAQ's, someone else's file is refused as it is,
// and it never stays in write-ahead-log mode.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "faq/api.h"
#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

using kasanemi::testing::ChildProcess;
using Strings = std::vector<std::string>;

constexpr std::int64_t FAQ_MARK = 0x4B534E4D;

// Takes a finished listing, so it also serves a Store other than the fixture's own, which
// `questions()` cannot read.
Strings questions_of(const Json& listed) {
  Strings out;
  for (const auto& item : listed["items"]) out.push_back(item["question"]);
  return out;
}

std::int64_t pragma(const std::string& path, const std::string& name) {
  Database db(path, 5000);
  Statement query(db, "PRAGMA " + name);
  return query.step() ? query.integer(0) : -1;
}

// Write-ahead logging is recorded in the file itself, so a new connection sees it. Otherwise a new
// connection reports SQLite's default, "delete".
std::string journal_mode(const std::string& path) {
  Database db(path, 5000);
  return db.text_of("PRAGMA journal_mode");
}

TEST_F(FaqStoreFixture, SomeoneElsesDatabaseIsRefusedAndLeftAsItWas) {
  // Each case defeats a simpler test of ownership: a table named faq with other columns, an
  // faq_meta table under another application_id, and an faq table of the right shape with
  // unrelated tables next to it.
  const struct {
    const char* name;
    const char* sql;
  } others[] = {
      {"their tables", "CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO customers VALUES (1, 'a')"},
      {"their own faq table", "CREATE TABLE faq (id INTEGER PRIMARY KEY, title TEXT); INSERT INTO faq VALUES (1, 'x')"},
      {"their mark", "PRAGMA application_id = 1234; CREATE TABLE faq_meta (k TEXT PRIMARY KEY, v TEXT)"},
      {"an faq beside their tables",
       "CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, answer TEXT NOT NULL DEFAULT '',"
       " category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
       " updated_at TEXT NOT NULL); CREATE TABLE orders (n INTEGER); CREATE TABLE x_meta (k TEXT)"},
      {"write-ahead log", "PRAGMA journal_mode = WAL; CREATE TABLE notes (t TEXT)"},
  };
  FaqApi api(store);
  Bridge bridge;
  api.attach(bridge);
  for (const auto& other : others) {
    const std::string path = at(std::string(other.name) + ".db");
    {
      // The scope closes this connection before the bytes are read. For the write-ahead log case,
      // closing the last connection also moves the log's content into the main file.
      Database db(path, 5000);
      db.exec(other.sql);
    }
    const std::string before = read(path);
    store.setup({.db_path = path});
    const Json listed = Json::parse(bridge.call("faq_list", "[]"));
    EXPECT_EQ(listed["ok"], false) << other.name;
    EXPECT_EQ(listed["foreign"], true) << other.name;
    EXPECT_EQ(listed["message"], "このファイルはほかのアプリのデータベースなので、FAQ には使えません。"
                                 "FAQ には別のファイルを指定してください（SqliteError: " + path + "）")
        << other.name;
    EXPECT_EQ(Json::parse(bridge.call("faq_save", R"([{"question": "q"}])"))["foreign"], true) << other.name;
    // The header holds the application_id and the write-ahead setting, so comparing bytes also
    // catches a file that was merely marked or switched.
    EXPECT_EQ(read(path), before) << other.name;
  }
  EXPECT_EQ(journal_mode(at("write-ahead log.db")), "wal");  // someone else's choice
}

TEST_F(FaqStoreFixture, ANewPathAnEmptyFileAndAnEarlierFaqFileBecomeTheFaqs) {
  // The folder "new" does not exist yet, and a file of zero bytes counts as a valid, empty SQLite
  // database.
  const std::string fresh = at("new/faq.db"), empty = write("empty.db", ""), earlier = at("earlier.db");
  {
    Database db(earlier, 5000);
    // An FAQ without mark or revision column. help_faq is copied before the INSERT runs, so it
    // stays empty, which is why its total is 0 at the end.
    db.exec("CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, answer TEXT NOT NULL"
            " DEFAULT '', category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL); CREATE INDEX ix_faq_sort ON faq (sort, id);"
            " CREATE TABLE faq_meta (k TEXT PRIMARY KEY, v TEXT); CREATE TABLE help_faq AS SELECT * FROM faq;"
            " INSERT INTO faq (question, created_at, updated_at) VALUES ('前からの質問', 'a', 'b')");
  }
  // `earlier` comes last on purpose: the store still points at it when the questions are read
  // after the loop.
  for (const auto& path : {fresh, empty, earlier}) {
    store.setup({.db_path = path});
    EXPECT_EQ(store.save(Json{{"question", "新しい質問"}})["ok"], true) << path;
    EXPECT_EQ(pragma(path, "application_id"), FAQ_MARK) << path;
    EXPECT_EQ(pragma(path, "user_version"), 1) << path;
  }
  EXPECT_EQ(questions(), (std::vector<std::string>{"前からの質問", "新しい質問"}));
  // A file with several FAQ tables of its own stays open to every one of them.
  store.setup({.table = "help_faq"});
  EXPECT_EQ(store.list_items()["total"], 0);
}

TEST_F(FaqStoreFixture, AWriteAheadLogFaqIsSwitchedBackToTheRollbackJournal) {
  add("質問");
  // The setting outlives this connection, so the store's next save meets a file already in
  // write-ahead mode.
  raw("PRAGMA journal_mode = WAL");
  ASSERT_EQ(journal_mode(store.db_file()), "wal");
  add("次の質問");
  EXPECT_EQ(journal_mode(store.db_file()), "delete");
  EXPECT_EQ(questions(), (std::vector<std::string>{"質問", "次の質問"}));
  // A log left here could hold changes that are missing from the main file.
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(store.db_file() + "-wal")));
}

// A PC that stopped half-way through a write leaves its journal beside the file; on a share
// that no one here may write to, it cannot be played back. The FAQ still reads, as it was
// before that write, and says that it cannot be edited here.
TEST_F(FaqStoreFixture, AReadOnlyShareWithAJournalLeftBehindStillReads) {
  if (kasanemi::testing::running_under_wine()) GTEST_SKIP() << "the stand-in for a read-only share is Linux's";
  for (const char* q : {"一", "二", "三"}) add(q);
  {
    // READY means the child holds the write lock. Leaving the scope ends it before its 60000 ms
    // are over, so it never commits and its journal stays on disk.
    ChildProcess writer({KASANEMI_LOCK_HOLDER, store.db_file(), "60000", "200"}, path_from_utf8(at("writer.log")));
    ASSERT_EQ(writer.first_line(), "READY");
  }  // ended in the middle of its write
  const std::string journal = store.db_file() + "-journal";
  ASSERT_TRUE(std::filesystem::exists(path_from_utf8(journal)));
  const std::string db_bytes = read(store.db_file()), journal_bytes = read(journal);
  // Linux's immutable flag stands for the share's refusal: even this test's user cannot write.
  const std::string folder = at("app");
  // The folder is flagged as well as the two files, since its flag is what prevents creating or
  // deleting files in it. True means that chattr succeeded.
  const auto flag = [&](const char* how) {
    return std::system(("chattr " + std::string(how) + " '" + folder + "' '" + store.db_file() + "' '" + journal +
                        "' 2>/dev/null").c_str()) == 0;
  };
  if (!flag("+i")) GTEST_SKIP() << "no immutable flag here to stand for a read-only share";
  // Runs on every way out of the test, including a failed ASSERT or an exception. With the flags
  // still set, TearDown could not remove the folder.
  struct Unflag {
    std::function<bool(const char*)> flag;
    ~Unflag() { flag("-i"); }
  } unflag{flag};

  // A new Store, so that its first contact with the file happens when nothing can be written any
  // more.
  Store reader;
  reader.setup({.db_path = store.db_file(), .seed_path = "なし"});
  const Json listed = reader.list_items();
  EXPECT_EQ(questions_of(listed), (Strings{"一", "二", "三"}));  // none of the unfinished write
  EXPECT_EQ(listed["read_only"], true);
  EXPECT_EQ(listed["notice"], READ_ONLY_NOTICE);
  EXPECT_EQ(Json::parse(reader.list_json())["notice"], READ_ONLY_NOTICE);
  // The save has to throw; a normal return counts as a failure even if the reply says it was not
  // ok.
  try {
    reader.save(Json{{"question", "書けないはず"}});
    ADD_FAILURE() << "a save went somewhere";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.sentence(), "データベースに書き込めません。読み取り専用です");
  }
  EXPECT_EQ(read(store.db_file()), db_bytes);
  // The journal must be neither played back nor deleted, since whoever can write to the share
  // still needs it to undo the unfinished write.
  EXPECT_EQ(read(journal), journal_bytes);
  // The process id limits the search to copies made by this process. `reader` is still alive here,
  // so a copy has to be gone before the Store is.
  const std::string copies = "kasanemi-faq-" + std::to_string(platform::process_id()) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_FALSE(utf8_from_path(entry.path().filename()).starts_with(copies)) << "a copy was left behind";
}

}  // namespace
}  // namespace kasanemi::faq
