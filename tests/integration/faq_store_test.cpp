/*
 * Drives the FAQ store against SQLite files, from schema creation through search, saving,
 * deletion, reordering and text export to failure handling. Entries go in through the store's own
 * calls, or through raw SQL where a test needs particular sort values, and are read back with
 * list_items, questions or sorts. Within a test, ids and sort values carry over from one step to
 * the next, so the statements and the rows of the case tables depend on their order. Log lines are
 * read under log_mutex.
 */
#include <string>
#include <vector>

#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

using Strings = std::vector<std::string>;

TEST_F(FaqStoreFixture, TheFirstConnectionMakesTheFolderTheFileAndTheSchema) {
  store.setup({.db_path = at("shared/help/faq.db"), .table = "help_faq"});
  // Reading through the store first makes sure it has connected, so the second connection below
  // finds a finished schema.
  EXPECT_EQ(store.list_items()["total"], 0);
  Database db(store.db_file(), 5000);
  // Sorting by name makes the expected list independent of creation order. Names beginning with
  // sqlite_ belong to the engine itself and are left out.
  Statement names(db, "SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
  Strings found;
  while (names.step()) found.push_back(names.text(0) + " " + names.text(1));
  EXPECT_EQ(found, (Strings{"table help_faq", "table help_faq_meta", "index ix_help_faq_category", "index ix_help_faq_sort",
                            "trigger tr_help_faq_rev"}));
}

TEST_F(FaqStoreFixture, SearchUsesLikeWithWildcardsAndAsciiOnlyCaseFolding) {
  add("割引は50%まで", "", "料金");
  add("abc の使い方");
  add("FAQ の見方", "", "使い方");
  // Found by "50%" through its answer: the percent sign acts as a wildcard, so "50 items" matches
  // without containing one. "ä" does not find this entry, because LIKE folds case for ASCII
  // letters only.
  add("Äpfel", "answer mentions 50 items");
  add("nothing here", "plain");
  const struct {
    const char* q;
    const char* category;
    Strings hits;
  } cases[] = {
      {"50%", "", {"割引は50%まで", "Äpfel"}},
      {"a_c", "", {"abc の使い方"}},
      {"faq", "", {"FAQ の見方"}},
      {"ä", "", {}},
      {"  使い方  ", "", {"abc の使い方", "FAQ の見方"}},  // question or category
      {"使い方", "使い方", {"FAQ の見方"}},
      {"", " 料金 ", {"割引は50%まで"}},
      {"", "使", {}},  // the category must match exactly
      {"zzz", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(questions(c.q, c.category), c.hits) << c.q << " / " << c.category;

  const Json none = store.list_items("zzz");
  // 使 starts with byte E4 and 料 with E6, hence this order. The list and the total of 5 ignore the
  // search, while hit counts only its matches.
  EXPECT_EQ(none["categories"], (Json{"使い方", "料金"}));  // every category, in byte order
  EXPECT_EQ(none["total"], 5);
  EXPECT_EQ(none["hit"], 0);
  EXPECT_EQ(none["app"], "カサネミ");
  EXPECT_EQ(none["image_base"], here);
  EXPECT_EQ(store.to_text("zzz")["text"], "FAQ（0件）\n");
}

TEST_F(FaqStoreFixture, SavingAddsAtTheEndAndUpdatesInPlace) {
  const Json first = store.save(Json{{"question", "  最初の質問 "}, {"answer", " 回答\n "}, {"category", " 分類 "}});
  EXPECT_EQ(first, (Json{{"ok", true}, {"id", 1}, {"message", "登録しました"}}));
  const Json item = store.list_items()["items"][0];
  EXPECT_EQ(item, (Json{{"id", 1}, {"question", "最初の質問"}, {"answer", "回答"}, {"category", "分類"}, {"sort", 1},
                        {"created_at", "2024-05-01T09:30:00"}, {"updated_at", "2024-05-01T09:30:00"}, {"rev", 0}}));

  // The gaps tell "highest sort plus one" apart from a row count: with 3 and 7 stored, the third
  // entry gets 8, not 3.
  raw("UPDATE faq SET sort = 3 WHERE id = 1");
  add("二つ目");
  raw("UPDATE faq SET sort = 7 WHERE id = 2");
  EXPECT_EQ(store.list_items()["items"][1]["sort"], 7);
  add("三つ目");
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{3, 7, 8}));

  // One hour in microseconds, so the update is stamped 10:30 while created_at keeps 09:30.
  store.set_clock([] { return Moment{fixed_moment().us + 3'600'000'000LL}; });
  const Json updated = store.save(Json{{"id", "2"}, {"question", "二つ目（改）"}, {"answer", "新しい回答"}});
  EXPECT_EQ(updated, (Json{{"ok", true}, {"id", "2"}, {"message", "書き換えました"}}));
  const Json second = store.list_items()["items"][1];
  EXPECT_EQ(second["question"], "二つ目（改）");
  EXPECT_EQ(second["sort"], 7);
  EXPECT_EQ(second["created_at"], "2024-05-01T09:30:00");
  EXPECT_EQ(second["updated_at"], "2024-05-01T10:30:00");

  // Json{3} is the one-element array [3], so this deletes the third entry and leaves its id stale
  // for the save that follows.
  store.remove(Json{3});
  const Json stale = store.save(Json{{"id", 3}, {"question", "消えた質問"}});
  EXPECT_EQ(stale["deleted"], true);  // told, never reported as written
  EXPECT_EQ(questions(), (Strings{"最初の質問", "二つ目（改）"}));
  // A deleted id is never handed out again.
  EXPECT_EQ(add("四つ目"), 4);

  // The ideographic space U+3000 is trimmed like an ordinary blank, so this question counts as
  // empty.
  EXPECT_EQ(store.save(Json{{"question", " \u3000 "}, {"answer", "x"}}),
            (Json{{"ok", false}, {"message", "質問を書いてください"}}));
  EXPECT_EQ(store.save(Json{{"id", 0}, {"question", "id 0 is new"}})["id"], 5);
  EXPECT_THROW(store.save(Json{{"id", "x1"}, {"question", "q"}}), Failure);
  // Ids 1, 2, 4 and 5 remain: 3 was deleted, and the blank question and the id "x1" wrote nothing.
  EXPECT_EQ(store.list_items()["total"], 4);

  const std::string long_q = "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわをん";
  add(long_q);
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(logged.front(), "[faq] 登録しました: 最初の質問");
  // The log line keeps the first 40 characters of the 46-character question, cut between
  // characters and not inside one.
  EXPECT_EQ(logged.back(), "[faq] 登録しました: あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらり");
}

TEST_F(FaqStoreFixture, DeleteCountsTheIdsGiven) {
  for (const char* q : {"a", "b", "c"}) add(q);
  // The rows run against the same store, so each starts from what the previous one left. The count
  // is that of ids passed, not of rows removed: [3, 3] reports 2 but removes only "c", and ["1",
  // 99] reports 2 but removes only "a".
  const struct {
    Json ids;
    Json result;
    Strings left;
  } cases[] = {
      {Json::array(), {{"ok", false}, {"message", "選ばれていません"}}, {"a", "b", "c"}},
      {Json(), {{"ok", false}, {"message", "選ばれていません"}}, {"a", "b", "c"}},
      {Json{3, 3}, {{"ok", true}, {"count", 2}, {"message", "2件を消しました"}}, {"a", "b"}},
      {Json{"1", 99}, {{"ok", true}, {"count", 2}, {"message", "2件を消しました"}}, {"b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.remove(c.ids), c.result) << c.ids.dump();
    EXPECT_EQ(questions(), c.left) << c.ids.dump();
  }
  // A bad id fails the whole call before anything is deleted.
  EXPECT_THROW(store.remove(Json{2, "two"}), Failure);
  // "b" has id 2, the valid id at the head of the refused list, so its survival shows that nothing
  // was deleted before the bad id was found.
  EXPECT_EQ(questions(), (Strings{"b"}));
  std::lock_guard lock(log_mutex);
  EXPECT_EQ(logged.back(), "[faq] 削除: 2件");
}

TEST_F(FaqStoreFixture, MovingSwapsNeighboursAndRenumbersTheWholeStore) {
  for (const char* q : {"a", "b", "c"}) add(q);
  // Entries 1 and 2 tie at 5 and are listed in id order. The refused moves must leave 5, 5, 9
  // untouched; a successful one rewrites all sorts as 1, 2, 3.
  raw("UPDATE faq SET sort = CASE id WHEN 1 THEN 5 WHEN 2 THEN 5 ELSE 9 END");
  const struct {
    Json fid, delta;
    bool ok;
    Strings order;
    std::vector<std::int64_t> sorts;
  } cases[] = {
      {1, -1, false, {"a", "b", "c"}, {5, 5, 9}},  // first entry up
      {3, 1, false, {"a", "b", "c"}, {5, 5, 9}},   // last entry down
      {42, 1, false, {"a", "b", "c"}, {5, 5, 9}},
      {"x", 1, false, {"a", "b", "c"}, {5, 5, 9}},
      {1, "down", false, {"a", "b", "c"}, {5, 5, 9}},
      {1, 0, true, {"b", "a", "c"}, {1, 2, 3}},  // 0 moves down; ties separated
      {"3", -7, true, {"b", "c", "a"}, {1, 2, 3}},
  };
  // Order matters: the last row starts from b, a, c. Its delta of -7 moves "c" up a single place,
  // giving b, c, a, because only the sign counts.
  for (const auto& c : cases) {
    EXPECT_EQ(store.move(c.fid, c.delta), (Json{{"ok", c.ok}})) << c.fid << " " << c.delta;
    EXPECT_EQ(questions(), c.order);
    EXPECT_EQ(sorts(), c.sorts);
  }
}

TEST_F(FaqStoreFixture, CopiesTheShownEntriesAsNumberedText) {
  add("使い方は？", "## 手順\n1. 開く", "基本");
  add("まだ答えのない質問");
  add("別の分類", "![図](img/a.png)", "その他");
  EXPECT_EQ(store.to_text()["text"],
            "FAQ（3件）\n\n"
            "1. 使い方は？  ［基本］\n## 手順\n1. 開く\n\n"
            "2. まだ答えのない質問\n（回答はまだありません）\n\n"
            "3. 別の分類  ［その他］\n![図](img/a.png)\n");
  // Numbering follows the filtered list, so the third entry becomes number 1 here.
  EXPECT_EQ(store.to_text("", "その他")["text"], "FAQ（1件）\n\n1. 別の分類  ［その他］\n![図](img/a.png)\n");
}

TEST_F(FaqStoreFixture, TableNamesThatAreSqlKeywordsWork) {
  store.setup({.seed_path = write("seed.md", "## 種\n")});
  for (const std::string name : {"order", "select", "group", "faq"}) {
    // Only the table changes: the seed file set above stays in force, and each table counts as
    // new, so seeding adds its one entry every time.
    store.setup({.table = name});
    EXPECT_EQ(store.seed_if_new(), 1) << name;
    const std::int64_t first = add(name + " 1", "回答", "分類");
    add(name + " 2");
    EXPECT_EQ(questions(), (std::vector<std::string>{"種", name + " 1", name + " 2"})) << name;
    EXPECT_EQ(store.move(first, 1)["ok"], true) << name;
    EXPECT_EQ(store.remove(Json::array({first}))["count"], 1) << name;
    EXPECT_EQ(store.list_items()["categories"], Json::array()) << name;
  }
}

TEST_F(FaqStoreFixture, AFailingLogCallbackIsIgnored) {
  store.setup({.log = [](const std::string&) { throw std::runtime_error("broken log"); }});
  EXPECT_EQ(store.save(Json{{"question", "q"}})["ok"], true);
}

TEST_F(FaqStoreFixture, AnUnopenableDatabaseFailsWithTheEnginesError) {
  write("blocker", "a file where a folder should be");
  store.setup({.db_path = at("blocker/faq.db")});
  EXPECT_THROW(store.list_items(), Failure);
  // The path opens as an ordinary file, but its content lacks the SQLite header, so the failure
  // comes from the engine and not from the file system.
  store.setup({.db_path = write("not_a_db.db", std::string(4096, 'x'))});
  try {
    store.list_items();
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "SqliteError");
    EXPECT_STREQ(e.what(), "データベースファイルではありません: file is not a database");
  }
}

}  // namespace
}  // namespace kasanemi::faq
