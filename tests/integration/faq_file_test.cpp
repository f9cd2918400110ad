// The FAQ's database file: it is marked as the FAQ's, someone else's file is refused as it is,
// and it never stays in write-ahead-log mode.
#include <string>
#include <vector>

#include "faq/api.h"
#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

constexpr std::int64_t FAQ_MARK = 0x4B534E4D;

std::int64_t pragma(const std::string& path, const std::string& name) {
  Database db(path, 5000);
  Statement query(db, "PRAGMA " + name);
  return query.step() ? query.integer(0) : -1;
}

std::string journal_mode(const std::string& path) {
  Database db(path, 5000);
  return db.text_of("PRAGMA journal_mode");
}

TEST_F(FaqStoreFixture, SomeoneElsesDatabaseIsRefusedAndLeftAsItWas) {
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
    EXPECT_EQ(read(path), before) << other.name;
  }
  EXPECT_EQ(journal_mode(at("write-ahead log.db")), "wal");  // someone else's choice
}

TEST_F(FaqStoreFixture, ANewPathAnEmptyFileAndAnEarlierFaqFileBecomeTheFaqs) {
  const std::string fresh = at("new/faq.db"), empty = write("empty.db", ""), earlier = at("earlier.db");
  {
    Database db(earlier, 5000);
    db.exec("CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, answer TEXT NOT NULL"
            " DEFAULT '', category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL,"
            " updated_at TEXT NOT NULL); CREATE INDEX ix_faq_sort ON faq (sort, id);"
            " CREATE TABLE faq_meta (k TEXT PRIMARY KEY, v TEXT); CREATE TABLE help_faq AS SELECT * FROM faq;"
            " INSERT INTO faq (question, created_at, updated_at) VALUES ('前からの質問', 'a', 'b')");
  }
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
  raw("PRAGMA journal_mode = WAL");
  ASSERT_EQ(journal_mode(store.db_file()), "wal");
  add("次の質問");
  EXPECT_EQ(journal_mode(store.db_file()), "delete");
  EXPECT_EQ(questions(), (std::vector<std::string>{"質問", "次の質問"}));
  EXPECT_FALSE(std::filesystem::exists(path_from_utf8(store.db_file() + "-wal")));
}

}  // namespace
}  // namespace kasanemi::faq
