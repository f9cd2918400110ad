// A whole report with real peers: mail by SMTP and the Teams post in one send.
#include <gtest/gtest.h>

#include "../unit/feedback_support.h"
#include "core/base64.h"
#include "feedback/loopback_routes.h"
#include "feedback/desk.h"
#include "feedback/store.h"
#include "feedback_peers.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

// The desk is static, so the tests in this program that call this share one object, and each call
// points it at another folder through setup. Whatever the desk keeps beyond its setup lives on
// between tests. The callers write feedback.ini into the folder before they call.
Desk& desk_in(const fs::path& here) {
  static Desk desk;
  FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22", {{"実行の形", "スクリプト"}});
  where.here = kasanemi::utf8_from_path(here);
  desk.setup(where);
  return desk;
}

TEST(FeedbackSendWithPeers, MailSucceedsTeamsAnswers400AndBothAreReported) {
  TempFolder dir;
  // Without this, an http_proxy set on the developer's machine could take the post meant for the
  // loopback peer.
  ScopedEnv no_proxy("http_proxy", std::nullopt);
  // The comma expression creates the folder before the peer is constructed, because the peer's
  // stderr file and its records go there.
  peers::Peer smtp("smtp_peer.py", {"--mode", "plain"}, (fs::create_directories(dir.path() / "smtp"), dir.path() / "smtp"));
  peers::Peer http("http_peer.py", {}, (fs::create_directories(dir.path() / "http"), dir.path() / "http"));
  // The port stays 0 when the script did not announce one, so a peer that failed to start ends the
  // test here and not in a confusing delivery error.
  ASSERT_GT(smtp.port, 0);
  ASSERT_GT(http.port, 0);
  write_file(dir / "exe/feedback.ini",
             "[設定]\nメールの送り方 = 直接送信\n宛先 = a@example.com\nサーバ = 127.0.0.1\nポート = " +
                 std::to_string(smtp.port) + "\nWebhook = http://127.0.0.1:" + std::to_string(http.port) +
                 "/status/400/15\n控え = " + (dir / "save") + "\n");
  const Json result = desk_in(dir.path() / "exe").send({{"title", "t"}, {"body", "b"}});
  // One failed leg makes the whole report fail, even though the mail was delivered; the combined
  // message still tells both outcomes and where the copy is.
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["mail"]["ok"], true);
  EXPECT_EQ(result["teams"]["ok"], false);
  const std::string folder = result["folder"];
  EXPECT_EQ(result["message"], "メールを送信しました（a@example.com）\nTeams へ送れません（HTTP 400）エラーです\n控え: " + folder);
  // Exactly one record on each side shows that the answer 400 did not lead to a second post or a
  // second mail.
  EXPECT_EQ(peers::records(dir.path() / "smtp", "message_").size(), 1u);
  EXPECT_EQ(peers::records(dir.path() / "http", "request_").size(), 1u);
}

// The Teams post says the pictures are in the mail only when that mail went out; the mail's
// body lists what it carries and what was left out, and why; a long text is shortened in
// Teams with a note saying where the whole of it is.
TEST(FeedbackSendWithPeers, TheTeamsPostSaysWhereThePicturesAreAndTheMailListsWhatItCarries) {
  std::string long_text;
  // Gives 120 lines of 99 characters each. The last character is a line break, yet the shortened
  // text is expected to end in "う…".
  for (int i = 0; i < 12000; ++i) long_text += i % 100 == 99 ? "\n" : "う";
  // The second picture is one byte over the limit for a single picture, so it is left out while
  // the first one goes.
  const Json images = {{{"name", "a.png"}, {"data", base64_encode("small picture")}},
                       {{"name", "big.png"}, {"data", base64_encode(std::string(MAX_ONE + 1, 'b'))}}};
  // With a size limit of 1000 bytes the mail cannot be delivered, which changes both notes in the
  // Teams post: the full text and the picture are then said to be in the sender's copy only.
  const struct {
    std::string smtp_limit;  // "" for none
    std::string text;
    bool mail_ok;
    std::string teams_end;  // how the posted text ends
  } cases[] = {
      {"", long_text, true, "う…（全文はメールと控えにあります）\n\n（画像 1 枚はメールに添付しています）"},
      {"", "短い本文", true, "短い本文\n\n（画像 1 枚はメールに添付しています）"},
      {"1000", "短い本文", false, "短い本文\n\n（画像 1 枚はメールで届いていません。送った人の控えにあります）"},
      {"1000", long_text, false, "う…（全文は控えにあります）\n\n（画像 1 枚はメールで届いていません。送った人の控えにあります）"},
  };
  for (const auto& c : cases) {
    TempFolder dir;
    ScopedEnv no_proxy("http_proxy", std::nullopt);
    std::vector<std::string> smtp_args = {"--mode", "plain"};
    if (!c.smtp_limit.empty()) smtp_args.insert(smtp_args.end(), {"--size-limit", c.smtp_limit});
    peers::Peer smtp("smtp_peer.py", smtp_args, (fs::create_directories(dir.path() / "smtp"), dir.path() / "smtp"));
    peers::Peer http("http_peer.py", {}, (fs::create_directories(dir.path() / "http"), dir.path() / "http"));
    ASSERT_GT(smtp.port, 0);
    ASSERT_GT(http.port, 0);
    // Sends requests for the webhook's host name to the local peer, so the desk works with a
    // realistic address and nothing leaves the machine.
    route_to_loopback_for_tests({"contoso.webhook.office.com::127.0.0.1:" + std::to_string(http.port)});
    write_file(dir / "exe/feedback.ini",
               "[設定]\nメールの送り方 = 直接送信\n宛先 = a@example.com\nサーバ = 127.0.0.1\nポート = " +
                   std::to_string(smtp.port) +
                   "\nWebhook = http://contoso.webhook.office.com/webhookb2/g@t/IncomingWebhook/a/o\nTeamsの形 = text\n控え = " +
                   (dir / "save") + "\n");
    const Json result = desk_in(dir.path() / "exe").send({{"title", "t"}, {"body", c.text}, {"images", images}});
    // The route is not tied to this desk or scope, so it is cleared right after the send, before
    // an ASSERT can leave the test and pass it on to later ones.
    route_to_loopback_for_tests({});
    EXPECT_EQ(result["mail"]["ok"], c.mail_ok) << result["mail"]["message"];
    EXPECT_EQ(result["teams"]["ok"], true) << result["teams"]["message"];
    EXPECT_EQ(result["images"], 1);
    const auto requests = peers::records(dir.path() / "http", "request_");
    ASSERT_EQ(requests.size(), 1u);
    // The peer records the request body in base64; decoded, it is the JSON document that was
    // posted.
    const std::string posted = nlohmann::json::parse(*base64_decode(requests[0]["body"].get<std::string>()))["text"];
    EXPECT_TRUE(posted.ends_with(c.teams_end)) << posted.substr(posted.size() > 300 ? posted.size() - 300 : 0);

    const std::string listing = "【添付画像　　】1 枚\n　 1. a.png\n【外した画像　】1 枚\n　 ・ big.png（1 枚 8 MiB を超えるため外しました）\n";
    // The copy is read in every case, the refused mails included, because it must be written
    // whether or not delivery works.
    const std::string copy = peers::read_file(path_from_utf8(result["folder"].get<std::string>()) / path_from_utf8("本文.txt"));
    EXPECT_NE(testing::replace_all(copy, "\r\n", "\n").find(listing), std::string::npos) << copy;
    const auto mails = peers::records(dir.path() / "smtp", "message_");
    // Asserted before indexing: in the refused cases the list is empty and mails[0] would not
    // exist.
    ASSERT_EQ(mails.size(), c.mail_ok ? 1u : 0u);
    if (c.mail_ok) {
      EXPECT_NE(mails[0]["body"].get<std::string>().find(listing), std::string::npos) << mails[0]["body"];
      EXPECT_EQ(mails[0]["attachments"].size(), 1u);
    }
  }
}

// Sends keep what the user has in the save folder, give each report its own folder, and
// trim only the desk's old report folders once delivery is done.
TEST(FeedbackSendWithPeers, ReportCopiesDeleteNothingForeignAndNeverShareAFolder) {
  TempFolder dir;
  ScopedEnv no_proxy("http_proxy", std::nullopt);
  peers::Peer http("http_peer.py", {}, (fs::create_directories(dir.path() / "http"), dir.path() / "http"));
  ASSERT_GT(http.port, 0);
  const fs::path save = dir.path() / "save";
  std::vector<std::string> foreign;
  for (int i = 1; i <= 35; ++i) foreign.push_back("project_" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  // Begins with digits and an underscore, as report folders do, but does not follow their full
  // pattern, so it must survive the trimming.
  foreign.push_back("00_digits_first");
  for (const auto& name : foreign) write_file(save / name / "data.txt", name);
  // Thirty-one old reports, with times 100000 to 100030, so the limit is already exceeded before
  // the first send.
  for (int i = 0; i < 31; ++i) fs::create_directories(save / ("20000101_" + std::to_string(100000 + i) + "_問合せ"));
  write_file(dir / "exe/feedback.ini", "[settings]\nsend_mail = no\nteams_url = http://127.0.0.1:" +
                                           std::to_string(http.port) + "/hook\nsave_dir = " + kasanemi::utf8_from_path(save) + "\n");
  Desk& desk = desk_in(dir.path() / "exe");
  const std::string image = "data:image/png;base64,UE5H";
  const Json first = desk.send({{"title", "一通目"}, {"body", "b"}, {"images", {{{"name", "a.png"}, {"data", image}}}}});
  // Same picture name, sent straight after the first. Both reports can fall within the same
  // second, so a time stamp alone would not keep their folders apart.
  const Json second = desk.send({{"title", "二通目"}, {"body", "b"}, {"images", {{{"name", "a.png"}, {"data", image}}}}});
  ASSERT_EQ(first["ok"], true) << first.dump();
  ASSERT_EQ(second["ok"], true) << second.dump();
  const std::string a = first["folder"];
  const std::string b = second["folder"];
  EXPECT_NE(a, b);
  EXPECT_TRUE(testing::read_file(kasanemi::path_from_utf8(a + "/本文.txt")).find("一通目") != std::string::npos);
  EXPECT_TRUE(testing::read_file(kasanemi::path_from_utf8(b + "/本文.txt")).find("二通目") != std::string::npos);
  EXPECT_TRUE(fs::exists(kasanemi::path_from_utf8(a) / "01_a.png"));
  EXPECT_TRUE(fs::exists(kasanemi::path_from_utf8(b) / "01_a.png"));
  for (const auto& name : foreign) EXPECT_EQ(testing::read_file(save / name / "data.txt"), name);
  std::size_t reports = 0;
  // Counts only names the desk itself recognises as report folders, so the 36 foreign ones do not
  // enter the total.
  for (const auto& entry : fs::directory_iterator(save))
    if (is_report_folder_name(kasanemi::utf8_from_path(entry.path().filename()))) ++reports;
  // 31 old folders and 2 new ones make 33, and 30 are kept. The three oldest go, 100000 to 100002,
  // which makes 100003 the oldest one left.
  EXPECT_EQ(reports, 30u);
  EXPECT_FALSE(fs::exists(save / "20000101_100002_問合せ"));
  EXPECT_TRUE(fs::exists(save / "20000101_100003_問合せ"));
}

}  // namespace
}  // namespace kasanemi::feedback
