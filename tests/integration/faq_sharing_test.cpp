// One FAQ file shared by several people: other users are processes of their own that call the
// screen's bridge methods on the same database at the same moment.
#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../support/child_process.h"
#include "core/paths.h"
#include "faq_fixture.h"

namespace kasanemi::faq {
namespace {

using kasanemi::testing::ChildProcess;
using Strings = std::vector<std::string>;

class FaqSharingFixture : public FaqStoreFixture {
 protected:
  // Each call in a process of its own; all of them start together once every one is ready.
  std::vector<Json> at_once(const std::vector<std::pair<std::string, Json>>& calls) {
    store.list_items();  // the schema exists before the others open the file
    const std::string go = at("go");
    std::filesystem::remove(path_from_utf8(go));
    std::vector<std::unique_ptr<ChildProcess>> others;
    for (size_t i = 0; i < calls.size(); ++i) {
      others.push_back(std::make_unique<ChildProcess>(
          // ASCII only on the command line: Windows would pass other text through its code page.
          Strings{KASANEMI_FAQ_DRIVER, store.db_file(), go, calls[i].first, calls[i].second.dump(-1, ' ', true)},
          path_from_utf8(at("driver" + std::to_string(i) + ".log"))));
      EXPECT_EQ(others.back()->first_line(), "READY") << i;
    }
    std::ofstream(path_from_utf8(go)) << "go";
    std::vector<Json> answers;
    for (auto& other : others) {
      const std::string line = other->first_line(30);
      answers.push_back(line.empty() ? Json() : Json::parse(line));
      EXPECT_EQ(other->wait(), 0);
    }
    return answers;
  }
  Json one_other(const std::string& method, const Json& args) { return at_once({{method, args}}).front(); }
  Json entry(std::int64_t id) const {
    const Json listed = store.list_items();
    for (const auto& item : listed["items"])
      if (item["id"] == id) return item;
    return Json();
  }
};

TEST_F(FaqSharingFixture, OfSixPeopleSavingOneEntryAtOnceOneWinsAndTheOthersGetBothTexts) {
  const std::int64_t id = add("共有の質問", "元の回答", "分類");
  const Json read = entry(id);
  std::vector<std::pair<std::string, Json>> saves;
  for (int k = 0; k < 6; ++k)
    saves.push_back({"faq_save", Json::array({{{"id", id},
                                               {"rev", read["rev"]},
                                               {"question", "共有の質問"},
                                               {"answer", "版 " + std::to_string(k)},
                                               {"category", "分類"}}})});
  const std::vector<Json> answers = at_once(saves);
  const Json stored = entry(id);
  int won = 0;
  for (size_t k = 0; k < answers.size(); ++k) {
    const Json& a = answers[k];
    const std::string mine = "版 " + std::to_string(k);
    if (a["ok"] == true) {
      ++won;
      EXPECT_EQ(stored["answer"], mine);
      continue;
    }
    EXPECT_EQ(a["conflict"], true) << a.dump();
    EXPECT_TRUE(a["message"].get<std::string>().starts_with("この質問はほかの人が先に書き換えていました。")) << a.dump();
    EXPECT_EQ(a["yours"], (Json{{"question", "共有の質問"}, {"answer", mine}, {"category", "分類"}}));
    EXPECT_EQ(a["theirs"], stored);  // the winner's text, with the revision to save over it
  }
  EXPECT_EQ(won, 1);
  EXPECT_EQ(stored["rev"], read["rev"].get<std::int64_t>() + 1);

  // Merged on the screen and saved at the revision just shown: that goes through.
  const Json merged = store.save(Json{{"id", id}, {"rev", stored["rev"]}, {"question", "共有の質問"}, {"answer", "まとめた回答"}});
  EXPECT_EQ(merged["ok"], true) << merged.dump();
  EXPECT_EQ(entry(id)["answer"], "まとめた回答");
}

TEST_F(FaqSharingFixture, TheRevisionFollowsEveryChangeOfTheTextWhoeverMakesIt) {
  const std::int64_t id = add("質問", "回答");
  EXPECT_EQ(entry(id)["rev"], 0);
  const std::int64_t other = add("別の質問");
  store.move(other, -1);  // order is no edit
  EXPECT_EQ(entry(id)["rev"], 0);
  store.import_md(write("in.md", "## 質問\n取り込んだ回答\n"), true);
  EXPECT_EQ(entry(id)["rev"], 1);
  raw("UPDATE faq SET answer = 'よそで書いた回答' WHERE id = " + std::to_string(id));
  EXPECT_EQ(entry(id)["rev"], 2);
  // A save read before those changes is refused; one that writes what is there already is not.
  EXPECT_EQ(store.save(Json{{"id", id}, {"rev", 0}, {"question", "質問"}, {"answer", "古い画面から"}})["conflict"], true);
  EXPECT_EQ(store.save(Json{{"id", id}, {"rev", 0}, {"question", "質問"}, {"answer", "よそで書いた回答"}})["ok"], true);
  // Callers that send no revision write by id as before.
  EXPECT_EQ(store.save(Json{{"id", id}, {"question", "質問"}, {"answer", "版なし"}})["ok"], true);
  EXPECT_EQ(entry(id)["answer"], "版なし");
}

TEST_F(FaqSharingFixture, SavingAnEntrySomeoneDeletedKeepsTheTextAndCanSaveItAsNew) {
  const std::int64_t id = add("消される質問", "元の回答");
  const Json read = entry(id);
  EXPECT_EQ(one_other("faq_delete", Json::array({Json::array({id})}))["ok"], true);
  const Json item{{"id", id}, {"rev", read["rev"]}, {"question", "消される質問"}, {"answer", "書き足した回答"}, {"category", "c"}};
  const Json refused = store.save(item);
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["deleted"], true);
  EXPECT_EQ(refused["message"], "この質問はほかの人が削除していました。書いた内容は残っています。新しい質問として保存できます");
  EXPECT_EQ(refused["yours"], (Json{{"question", "消される質問"}, {"answer", "書き足した回答"}, {"category", "c"}}));
  EXPECT_EQ(store.list_items()["total"], 0);
  // Without a revision too: nothing is reported as written that was not.
  EXPECT_EQ(store.save(Json{{"id", id}, {"question", "消される質問"}})["deleted"], true);

  const Json again = store.save(refused["yours"]);
  EXPECT_EQ(again["message"], "登録しました");
  EXPECT_EQ(entry(again["id"].get<std::int64_t>())["answer"], "書き足した回答");
}

TEST_F(FaqSharingFixture, AFileMadeBeforeRevisionsGainsThemAndKeepsItsEntries) {
  raw("CREATE TABLE faq (id INTEGER PRIMARY KEY AUTOINCREMENT, question TEXT NOT NULL, answer TEXT NOT NULL DEFAULT '',"
      " category TEXT NOT NULL DEFAULT '', sort INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);"
      "CREATE INDEX ix_faq_sort ON faq (sort, id); CREATE TABLE faq_meta (k TEXT PRIMARY KEY, v TEXT);"
      "INSERT INTO faq_meta VALUES ('seeded', '2023-01-01T00:00:00');"
      "INSERT INTO faq (question, answer, sort, created_at, updated_at) VALUES ('古い質問', '古い回答', 1, 'a', 'b')");
  const Json old = entry(1);
  EXPECT_EQ(old["question"], "古い質問");
  EXPECT_EQ(old["rev"], 0);
  EXPECT_EQ(store.save(Json{{"id", 1}, {"rev", 0}, {"question", "古い質問"}, {"answer", "新しい回答"}})["ok"], true);
  EXPECT_EQ(entry(1)["rev"], 1);
  // A program that knows only the old columns still adds entries.
  raw("INSERT INTO faq (question, created_at, updated_at) VALUES ('古い版から', 'x', 'x')");
  EXPECT_EQ(questions(), (Strings{"古い版から", "古い質問"}));
  EXPECT_EQ(store.seed_if_new(), 0);
}

TEST_F(FaqSharingFixture, AMoveGoesWhereTheUserSawItGoAfterSomeoneElseReordered) {
  for (const char* q : {"a", "b", "c", "d"}) add(q);
  // The screen shows a b c d; meanwhile someone puts d first.
  EXPECT_EQ(one_other("faq_move", Json::array({4, -1, "first"})), (Json{{"ok", true}}));
  EXPECT_EQ(questions(), (Strings{"d", "a", "b", "c"}));
  // "b down" on that screen means just after c, whatever the order is now.
  EXPECT_EQ(store.move(2, 1, Json{{"after", 3}}), (Json{{"ok", true}}));
  EXPECT_EQ(questions(), (Strings{"d", "a", "c", "b"}));
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 2, 3, 4}));
  const struct {
    Json fid, place;
    Json result;
    Strings order;
  } cases[] = {
      {1, "last", {{"ok", true}}, {"d", "c", "b", "a"}},
      {1, "first", {{"ok", true}}, {"a", "d", "c", "b"}},
      {3, {{"after", 3}}, {{"ok", true}}, {"a", "d", "c", "b"}},
      {3, {{"after", "1"}}, {{"ok", true}}, {"a", "c", "d", "b"}},
      {3, "middle", {{"ok", false}, {"message", "移す先が正しくありません: middle"}}, {"a", "c", "d", "b"}},
      {"x", "first", {{"ok", false}, {"message", "移す質問や移す先が正しくありません"}}, {"a", "c", "d", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store.move(c.fid, 0, c.place), c.result) << c.fid << " " << c.place;
    EXPECT_EQ(questions(), c.order) << c.fid << " " << c.place;
  }
}

TEST_F(FaqSharingFixture, AMoveOfOrAfterAnEntrySomeoneDeletedIsRefusedAndChangesNothing) {
  for (const char* q : {"a", "b", "c"}) add(q);
  EXPECT_EQ(one_other("faq_delete", Json::array({Json::array({3})}))["ok"], true);
  const Json after_gone = store.move(1, 1, Json{{"after", 3}});
  EXPECT_EQ(after_gone, (Json{{"ok", false}, {"gone", true},
                              {"message", "移す先の目印にした質問はほかの人が削除していました。一覧を新しくしました"}}));
  EXPECT_EQ(one_other("faq_delete", Json::array({Json::array({1})}))["ok"], true);
  const Json moved_gone = store.move(1, -1, "first");
  EXPECT_EQ(moved_gone["gone"], true);
  EXPECT_EQ(moved_gone["message"], "移そうとした質問はほかの人が削除していました。一覧を新しくしました");
  EXPECT_EQ(questions(), (Strings{"b"}));
}

TEST_F(FaqSharingFixture, PeopleReorderingAtOnceLeaveEveryEntryOnceInAWholeOrder) {
  for (const char* q : {"a", "b", "c", "d", "e", "f"}) add(q);
  std::vector<std::pair<std::string, Json>> moves;
  for (int id = 1; id <= 6; ++id)
    moves.push_back({"faq_move", Json::array({id, 1, id % 2 ? Json("first") : Json{{"after", 7 - id}}})});
  for (const Json& answer : at_once(moves)) EXPECT_EQ(answer, (Json{{"ok", true}})) << answer.dump();
  Strings order = questions();
  EXPECT_EQ(sorts(), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (Strings{"a", "b", "c", "d", "e", "f"}));
}

}  // namespace
}  // namespace kasanemi::faq
