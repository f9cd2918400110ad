/*
 * Drives Desk::send from the page's record to its answer without any delivery. The input is
 * checked first, then the copy is stored, and each chosen leg has its own result; here the legs
 * stop at a setting that is absent, so their messages can be compared exactly. Settings and copies
 * live in a temporary folder, new for each test.
 */
#include <gtest/gtest.h>

#include "feedback/desk.h"
#include "feedback/send.h"
#include "feedback_support.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

class FeedbackSend : public ::testing::Test {
 protected:
  void SetUp() override {
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22");
    where.here = dir / "exe";
    desk.setup(where);
  }
  void settings(const std::string& text) {
    write_file(dir / "exe/feedback.ini", "[settings]\nsave_dir = " + (dir / "save") + "\n" + text);
  }
  bool nothing_stored() const { return !fs::exists(dir.path() / "save"); }
  TempFolder dir;
  Desk desk;
};

TEST_F(FeedbackSend, StopsBeforeStoringWhenTheInputIsIncomplete) {
  // Without targets the settings decide, and at least one leg is on by default, or the cases
  // without a title would already stop at the targets.
  const Json ready = {{"title", "t"}, {"body", "b"}};
  const struct {
    std::string settings;
    Json payload;
    std::string message;
  } cases[] = {
      {"", {{"targets", {{"mail", false}, {"teams", false}}}, {"title", "t"}, {"body", "b"}}, "送り先が選ばれていません"},
      {"send_mail = いいえ\nsend_teams = off\n", ready, "送り先が選ばれていません"},
      {"", {{"targets", {{"mail", 0}, {"teams", ""}}}, {"title", "t"}, {"body", "b"}}, "送り先が選ばれていません"},
      {"", {{"title", "\u3000 "}, {"body", "b"}}, "標題を入れてください"},
      {"", {{"body", "b"}}, "標題を入れてください"},
      {"", {{"title", "t"}, {"body", " \n\u3000\t"}}, "本文を入れてください"},
      {"", Json("not a record"), "送り先が選ばれていません"},
  };
  for (const auto& c : cases) {
    // A payload that is no record names no targets either; with both legs switched off it stops at
    // the first check, before title and body are looked at.
    settings(c.settings + (c.payload.is_string() ? "send_mail = no\nsend_teams = no\n" : ""));
    const Json result = desk.send(c.payload);
    EXPECT_EQ(result, (Json{{"ok", false}, {"message", c.message}})) << c.payload.dump();
    EXPECT_TRUE(nothing_stored()) << c.payload.dump();
  }
}

TEST_F(FeedbackSend, LegsThatAreNotReadyFailWithTheirOwnMessagesAfterTheCopyIsStored) {
  settings("");
  // Mail is not among the targets, so the settings decide for it and its leg runs too. The second
  // image lacks its base64 padding: it is left out and noted, and the report goes on.
  const Json result = desk.send({{"title", "保存できない"},
                                 {"body", "本文"},
                                 {"targets", {{"teams", "yes"}}},
                                 {"images", {{{"name", "a.png"}, {"data", "QUJD"}}, {{"name", "b.png"}, {"data", "QUJ"}}}}});
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "subject", "folder", "images", "notes", "mail", "teams", "message"}));
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["subject"], "[問合せ] カサネミ v1.21（画面 v22） 保存できない");
  EXPECT_EQ(result["images"], 1);
  EXPECT_EQ(result["notes"], (Json{"画像 2 を読み取れませんでした"}));
  EXPECT_EQ(result["mail"], (Json{{"ok", false}, {"message", "宛先が設定されていません（feedback.ini の mail_to）"}}));
  EXPECT_EQ(result["teams"],
            (Json{{"ok", false}, {"message", "Teams の URL が設定されていません（feedback.ini の teams_url）"}}));
  const std::string folder = result["folder"];
  EXPECT_EQ(path_from_utf8(folder).parent_path(), dir.path() / "save");
  EXPECT_TRUE(fs::exists(path_from_utf8(folder) / path_from_utf8("本文.txt")));
  EXPECT_EQ(result["message"],
            "宛先が設定されていません（feedback.ini の mail_to）\n"
            "Teams の URL が設定されていません（feedback.ini の teams_url）\n"
            "控え: " + folder + "\n画像 2 を読み取れませんでした");
}

TEST_F(FeedbackSend, FailedCopyStillDelivers) {
  // A file where a folder is needed makes storing fail. The mail leg still runs, and Teams,
  // switched off, has no entry at all instead of a failed one.
  write_file(dir / "blocker", "x");
  write_file(dir / "exe/feedback.ini", "[settings]\nsave_dir = " + (dir / "blocker/save") + "\nsend_teams = no\n");
  const Json result = desk.send({{"title", "t"}, {"body", "b"}, {"images", {{{"name", "a.png"}, {"data", "QUJD"}}}}});
  EXPECT_EQ(result["folder"], "");
  EXPECT_EQ(result["images"], 0);
  EXPECT_EQ(result["notes"], (Json{"控えを残せませんでした"}));
  EXPECT_FALSE(result.contains("teams"));
  EXPECT_EQ(result["message"], "宛先が設定されていません（feedback.ini の mail_to）\n控えを残せませんでした");
}

TEST(FeedbackSendTargets, EntriesCountAsChosenTheWayThePageMeansThem) {
  // Numbers count by being other than zero, so 0.5 is chosen; null, an empty text and an empty
  // array are not.
  const std::pair<Json, bool> cases[] = {{true, true}, {false, false}, {1, true}, {0, false}, {0.5, true},
                                         {"x", true},  {"", false},    {nullptr, false}, {Json::array(), false}};
  for (const auto& [value, chosen] : cases) EXPECT_EQ(truthy(value), chosen) << value.dump();
}

}  // namespace
}  // namespace kasanemi::feedback
