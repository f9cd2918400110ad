// The draft's route to the mail program on Windows: no Outlook to drive here, so the draft
// file goes to the program associated with .eml files, a recorder registered for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../support/file_association.h"
#include "../unit/feedback_support.h"
#include "feedback/desk.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// What the recorder was started with, once it has written it.
std::string recorded(const fs::path& record) {
  for (int i = 0; i < 200; ++i) {
    const std::string lines = testing::read_file(record);
    if (!lines.empty()) return lines;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

TEST(FeedbackDraftRouteWindows, WithoutOutlookTheDraftFileGoesToTheAssociatedProgram) {
  const std::string recorder =
      utf8_from_path(fs::absolute(path_from_utf8(KASANEMI_OPEN_RECORDER)).make_preferred());
  kasanemi::testing::FileAssociation eml(".eml", "message/rfc822", "\"" + recorder + "\" \"%1\"");
  ASSERT_TRUE(eml.active());
  for (const char* method : {"下書き", "eml"}) {
    TempFolder dir;
    ScopedEnv record("KASANEMI_OPEN_RECORD", dir / "opened.txt");
    write_file(dir / "exe/feedback.ini", std::string("[settings]\nmail_method = ") + method +
                                             "\nmail_to = a@example.com\nsend_teams = no\nsave_dir = " +
                                             (dir / "save") + "\n");
    Desk desk;
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22");
    where.here = dir / "exe";
    desk.setup(where);
    const Json result = desk.send(
        {{"title", "下書き"}, {"body", "本文です"}, {"images", {{{"name", "画面.png"}, {"data", "QUJD"}}}}});

    const std::string draft = result["folder"].get<std::string>() + "\\問合せ.eml";
    ASSERT_TRUE(fs::exists(path_from_utf8(draft))) << result.dump(2);
    EXPECT_EQ(result["ok"], true) << method;
    EXPECT_EQ(result["mail"]["message"],
              "メールの下書きを開きました（open_recorder.exe）。内容を確かめて送信してください。"
              "／窓が出てこないときは、この下書きを直接開いてください: " + draft)
        << method;
    EXPECT_EQ(recorded(dir.path() / "opened.txt"), draft + "\n") << method;
    EXPECT_TRUE(testing::read_file(path_from_utf8(draft)).starts_with("Subject: ")) << method;
  }
}

}  // namespace
}  // namespace kasanemi::feedback
