// Mail by SMTP to a real server on 127.0.0.1: TLS from the first byte or by STARTTLS, the
// certificate checked against a test authority, AUTH with fallback, envelope and message as
// a standard MIME parser reads them.
#include <gtest/gtest.h>

#include <algorithm>

#include "../unit/feedback_support.h"
#include "core/base64.h"
#include "feedback/desk.h"
#include "feedback_peers.h"
#include "platform/package.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;

namespace fs = std::filesystem;

std::string hex_sha256(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : platform::sha256(bytes)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string full_width(int number) {
  std::string out;
  for (char c : std::to_string(number)) out += "\xef\xbc" + std::string(1, static_cast<char>(0x90 + (c - '0')));
  return out;
}

class FeedbackSmtp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ca.ok) << "openssl could not make the test certificates";
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22");
    where.here = dir / "exe";
    desk.setup(where);
  }
  void settings(const std::string& text) {
    write_file(dir / "exe/feedback.ini", "[settings]\nmail_method = smtp\nsend_teams = no\nsmtp_server = 127.0.0.1\n"
                                         "save_dir = " + (dir / "save") + "\n" + text);
  }
  fs::path peer_folder(const std::string& name) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    return folder;
  }
  Json send_simple() { return desk.send({{"title", "件名"}, {"body", "本文"}}); }

  TempFolder dir;
  peers::TestCa ca{dir.path() / "ca"};
  ScopedEnv bundle{"CURL_CA_BUNDLE", ca.ca()};
  ScopedEnv no_proxy_variable{"all_proxy", std::nullopt};
  Desk desk;
};

TEST_F(FeedbackSmtp, StartTlsWithLoginFallbackDeliversWhatAParserReadsBack) {
  const fs::path out = peer_folder("smtp");
  peers::Peer smtp("smtp_peer.py",
                   {"--mode", "starttls", "--cert", ca.cert("local"), "--key", ca.key("local"), "--user", "desk",
                    "--password", "p%ss w0rd", "--refuse", "CRAM-MD5"},
                   out);
  ASSERT_GT(smtp.port, 0);
  settings("smtp_port = " + full_width(smtp.port) + "\nsmtp_security = TLS\nsmtp_user = desk\n"
           "smtp_password = p%%ss w0rd\nmail_to = 山田 太郎 <to1@example.com>, to2@example.com\n"
           "mail_cc = cc@example.com\nmail_from = 問合せ窓口 <desk@example.com>\n");
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  const std::string jpeg(300000, '\xd8');
  const Json result = desk.send({{"kind", "不具合"},
                                 {"title", "保存できない"},
                                 {"feature", "比較"},
                                 {"body", "押すと落ちます。\n二行目"},
                                 {"images",
                                  {{{"name", "画面_20250401_090507.png"}, {"data", "data:image/png;base64," + base64_encode(png)}},
                                   {{"name", "a/b:c.jpg"}, {"data", base64_encode(jpeg)}}}}});
  ASSERT_EQ(result["ok"], true) << result.dump(2);
  EXPECT_EQ(result["mail"]["message"], "メールを送信しました（山田 太郎 <to1@example.com>, to2@example.com）");
  EXPECT_EQ(result["images"], 2);

  const auto log = peers::events(out);
  const std::vector<std::string> auth(std::find(log.begin(), log.end(), "STARTTLS"), log.end());
  ASSERT_FALSE(auth.empty()) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(auth.begin(), auth.end(), "AUTH CRAM-MD5 refused"), 1);
  EXPECT_EQ(std::find(auth.begin(), auth.end(), "AUTH CRAM-MD5 refused") <
                std::find(auth.begin(), auth.end(), "AUTH PLAIN ok"),
            true);
  EXPECT_NE(std::find(log.begin(), log.end(), "MAIL desk@example.com tls=1 auth=1"), log.end());
  EXPECT_EQ(log.back(), "QUIT");

  const auto messages = peers::records(out, "message_");
  ASSERT_EQ(messages.size(), 1u);
  const auto& m = messages[0];
  EXPECT_EQ(m["mail_from"], "desk@example.com");
  EXPECT_EQ(m["rcpt_tos"], (nlohmann::json{"to1@example.com", "to2@example.com", "cc@example.com"}));
  EXPECT_EQ(m["headers"], (nlohmann::json{"Subject", "From", "To", "Cc", "MIME-Version", "Content-Type"}));
  EXPECT_EQ(m["subject"], "[不具合] カサネミ v1.21（画面 v22） 保存できない");
  EXPECT_EQ(m["subject"], result["subject"]);
  EXPECT_EQ(m["from"], "問合せ窓口 <desk@example.com>");
  EXPECT_EQ(m["to"], "山田 太郎 <to1@example.com>, to2@example.com");
  EXPECT_EQ(m["cc"], "cc@example.com");
  EXPECT_EQ(m["defects"], nlohmann::json::array());
  const std::string copy = peers::read_file(fs::path(result["folder"].get<std::string>()) / "本文.txt");
  std::string body = m["body"];
  EXPECT_EQ(testing::replace_all(copy, "\r\n", "\n"), m["subject"].get<std::string>() + "\n\n" + body);
  EXPECT_NE(body.find("【対象機能　　】比較\n"), std::string::npos);
  EXPECT_NE(body.find("　 2. a/b:c.jpg\n"), std::string::npos);
  EXPECT_EQ(m["attachments"],
            (nlohmann::json{{{"filename", "画面_20250401_090507.png"}, {"content_type", "image/png"}, {"sha256", hex_sha256(png)}},
                            {{"filename", "a_b_c.jpg"}, {"content_type", "image/jpeg"}, {"sha256", hex_sha256(jpeg)}}}));

  // The password went to the server and nowhere else.
  EXPECT_EQ(result.dump().find("p%ss"), std::string::npos);
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "save")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(peers::read_file(entry.path()).find("p%ss"), std::string::npos);
    }
  }
}

TEST_F(FeedbackSmtp, TlsFromTheFirstByteChecksTheServerName) {
  const struct {
    std::string cert;
    bool delivered;
  } cases[] = {{"local", true}, {"other", false}};
  for (const auto& c : cases) {
    const fs::path out = peer_folder("ssl_" + c.cert);
    peers::Peer smtp("smtp_peer.py", {"--mode", "ssl", "--cert", ca.cert(c.cert), "--key", ca.key(c.cert)}, out);
    ASSERT_GT(smtp.port, 0);
    // No sender and no user: the recipient text becomes the sender.
    settings("smtp_port = " + std::to_string(smtp.port) + "\nsmtp_security = SSL\nmail_to = only@example.com\n");
    const Json result = send_simple();
    const std::string message = result["mail"]["message"];
    if (c.delivered) {
      EXPECT_EQ(message, "メールを送信しました（only@example.com）");
      const auto m = peers::records(out, "message_");
      ASSERT_EQ(m.size(), 1u);
      EXPECT_EQ(m[0]["mail_from"], "only@example.com");
      EXPECT_EQ(m[0]["from"], "only@example.com");
      const auto log = peers::events(out);
      EXPECT_NE(std::find(log.begin(), log.end(), "MAIL only@example.com tls=1 auth=0"), log.end());
    } else {
      EXPECT_EQ(message.rfind("メールを送れません: SSLError: ", 0), 0u) << message;
      EXPECT_FALSE(fs::exists(out / "events.log") && peers::read_file(out / "events.log").find("MAIL") != std::string::npos);
    }
    EXPECT_EQ(result["ok"], c.delivered);
  }
}

TEST_F(FeedbackSmtp, RefusalsEndInTheirMessagesAndTheSessionStillQuits) {
  const struct {
    std::string offer;
    std::string password;  // as the server expects it; the settings always say "right"
    std::string to;
    std::vector<std::string> auth;
    std::string message;  // prefix
    bool quits;  // libcurl drops a session whose login was refused without QUIT
  } cases[] = {
      {"LOGIN", "right", "ok@example.com, nobody@example.com", {"AUTH LOGIN ok"}, "メールを送信しました（", true},
      {"CRAM-MD5,PLAIN,LOGIN", "other", "ok@example.com", {"AUTH CRAM-MD5 bad", "AUTH PLAIN bad", "AUTH LOGIN bad"},
       "メールを送れません: SMTPAuthenticationError: ", false},
      {"PLAIN", "right", "nobody@example.com", {"AUTH PLAIN ok"}, "メールを送れません: CurlError: ", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path out = peer_folder("plain_" + std::to_string(++n));
    peers::Peer smtp("smtp_peer.py",
                     {"--mode", "plain", "--user", "u", "--password", c.password, "--offer", c.offer, "--refuse-rcpt",
                      "nobody@example.com"},
                     out);
    ASSERT_GT(smtp.port, 0);
    settings("smtp_port = " + std::to_string(smtp.port) + "\nsmtp_user = u\nsmtp_password = right\nmail_to = " + c.to + "\n");
    const Json result = send_simple();
    const std::string message = result["mail"]["message"];
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    EXPECT_EQ(message.find("right"), std::string::npos);
    std::vector<std::string> auth;
    const auto log = peers::events(out);
    for (const auto& line : log)
      if (line.rfind("AUTH ", 0) == 0) auth.push_back(line);
    EXPECT_EQ(auth, c.auth) << c.offer;
    EXPECT_EQ(log.back() == "QUIT", c.quits) << ::testing::PrintToString(log);
    EXPECT_EQ(peers::records(out, "message_").size(), result["ok"] == true ? 1u : 0u);
  }
}

TEST_F(FeedbackSmtp, UnreachableServerIsAConnectionFailure) {
  settings("smtp_port = " + std::to_string(peers::free_port()) + "\nmail_to = a@example.com\n");
  const Json result = send_simple();
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["mail"]["message"].get<std::string>().rfind("メールを送れません: ConnectionError: ", 0), 0u)
      << result.dump();
  EXPECT_NE(result["message"].get<std::string>().find("\n控え: "), std::string::npos);
}

}  // namespace
}  // namespace kasanemi::feedback
