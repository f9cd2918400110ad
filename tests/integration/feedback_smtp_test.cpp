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

// Gives the lower-case hex form in which the peer reports the attachments' digests, so contents
// can be compared without storing them in the records.
std::string hex_sha256(const std::string& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // The byte must be unsigned: a negative char shifted right would index before the start of the
  // digit table. For example, 0xd8 gives 13 and 8, written "d8".
  for (unsigned char c : platform::sha256(bytes)) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Writes a number in full-width digits, U+FF10 to U+FF19, which are the UTF-8 bytes EF BC 90 to EF
// BC 99. So 25 becomes EF BC 92 EF BC 95. It works for non-negative numbers only, since a minus
// sign would not map to a digit.
std::string full_width(int number) {
  std::string out;
  for (char c : std::to_string(number)) out += "\xef\xbc" + std::string(1, static_cast<char>(0x90 + (c - '0')));
  return out;
}

// Gives each test its own folder, certificate authority and desk. The desk is set up before
// feedback.ini exists, so a test must call settings before it sends. Tests that loop call settings
// again with the next peer's port, and the same desk has to pick up the change.
class FeedbackSmtp : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so missing certificates are
    // reported as such and not as failed deliveries.
    ASSERT_TRUE(ca.ok) << "openssl could not make the test certificates";
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22");
    where.here = dir / "exe";
    desk.setup(where);
  }
  // Writes the lines the tests have in common, followed by the caller's own. Every line of text
  // must end with a line break, and it must not repeat a key set here.
  void settings(const std::string& text) {
    write_file(dir / "exe/feedback.ini", "[settings]\nmail_method = smtp\nsend_teams = no\nsmtp_server = 127.0.0.1\n"
                                         "save_dir = " + (dir / "save") + "\n" + text);
  }
  // A separate folder for each peer keeps the numbered message files and the event log of one case
  // from being counted in the next. It must exist before the peer starts, which opens its stderr
  // file there.
  fs::path peer_folder(const std::string& name) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    return folder;
  }
  Json send_simple() { return desk.send({{"title", "件名"}, {"body", "本文"}}); }

  // The order of these members matters: the authority is made inside dir, and bundle needs the
  // path of the finished authority. Members are initialised in declaration order, whatever order a
  // constructor might name them in.
  TempFolder dir;
  peers::TestCa ca{dir.path() / "ca"};
  // Makes the test authority the trusted one for the whole process while the fixture lives. The
  // test of the ca_file setting removes it again.
  ScopedEnv bundle{"CURL_CA_BUNDLE", ca.ca()};
  // A proxy set in the developer's environment must not come between the desk and the loopback
  // server.
  ScopedEnv no_proxy_variable{"all_proxy", std::nullopt};
  Desk desk;
};

TEST_F(FeedbackSmtp, StartTlsWithLoginFallbackDeliversWhatAParserReadsBack) {
  KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS();
  const fs::path out = peer_folder("smtp");
  // The server refuses CRAM-MD5 whatever the password, which forces the step to the next
  // mechanism.
  peers::Peer smtp("smtp_peer.py",
                   {"--mode", "starttls", "--cert", ca.cert("local"), "--key", ca.key("local"), "--user", "desk",
                    "--password", "p%ss w0rd", "--refuse", "CRAM-MD5"},
                   out);
  ASSERT_GT(smtp.port, 0);
  // Two readings of the settings are covered here: the port in full-width digits must still parse
  // as a number, and the doubled percent sign stands for a single one, so "p%%ss w0rd" matches the
  // "p%ss w0rd" the peer expects.
  settings("smtp_port = " + full_width(smtp.port) + "\nsmtp_security = TLS\nsmtp_user = desk\n"
           "smtp_password = p%%ss w0rd\nmail_to = 山田 太郎 <to1@example.com>, to2@example.com\n"
           "mail_cc = cc@example.com\nmail_from = 問合せ窓口 <desk@example.com>\n");
  // The eight-byte PNG signature and four more bytes, 12 in all. It includes bytes that a text
  // conversion would damage, such as CR LF and a value above 7F.
  const std::string png("\x89PNG\r\n\x1a\nrest", 12);
  // Not a real JPEG, so the expected type image/jpeg cannot come from the content. At 300000 bytes
  // it becomes 400000 base64 characters, enough to show that a long attachment arrives whole.
  const std::string jpeg(300000, '\xd8');
  // One picture is passed as a data URL and the other as bare base64; both forms must be accepted
  // in the same report.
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
  // Only events from STARTTLS onward are examined. If the connection was never upgraded, the range
  // is empty and the assertion below stops the test.
  const std::vector<std::string> auth(std::find(log.begin(), log.end(), "STARTTLS"), log.end());
  ASSERT_FALSE(auth.empty()) << ::testing::PrintToString(log);
  EXPECT_EQ(std::count(auth.begin(), auth.end(), "AUTH CRAM-MD5 refused"), 1);
  EXPECT_EQ(std::find(auth.begin(), auth.end(), "AUTH CRAM-MD5 refused") <
                std::find(auth.begin(), auth.end(), "AUTH PLAIN ok"),
            true);
  // The envelope carries the bare address without the display name, and the peer notes that both
  // encryption and login were in place when it arrived.
  EXPECT_NE(std::find(log.begin(), log.end(), "MAIL desk@example.com tls=1 auth=1"), log.end());
  EXPECT_EQ(log.back(), "QUIT");

  const auto messages = peers::records(out, "message_");
  ASSERT_EQ(messages.size(), 1u);
  const auto& m = messages[0];
  EXPECT_EQ(m["mail_from"], "desk@example.com");
  // The envelope lists the To addresses and then the Cc address, again without display names.
  EXPECT_EQ(m["rcpt_tos"], (nlohmann::json{"to1@example.com", "to2@example.com", "cc@example.com"}));
  // The whole list is compared, so an added, missing or reordered header fails here.
  EXPECT_EQ(m["headers"],
            (nlohmann::json{"Subject", "From", "To", "Cc", "Date", "Message-ID", "MIME-Version", "Content-Type"}));
  EXPECT_EQ(m["date_parsed"], true);
  EXPECT_EQ(m["header_defects"], nlohmann::json::object());
  EXPECT_EQ(m["subject"], "[不具合] カサネミ v1.21（画面 v22） 保存できない");
  EXPECT_EQ(m["subject"], result["subject"]);
  EXPECT_EQ(m["from"], "問合せ窓口 <desk@example.com>");
  EXPECT_EQ(m["to"], "山田 太郎 <to1@example.com>, to2@example.com");
  EXPECT_EQ(m["cc"], "cc@example.com");
  EXPECT_EQ(m["defects"], nlohmann::json::array());
  const std::string copy = peers::read_file(path_from_utf8(result["folder"].get<std::string>()) / path_from_utf8("本文.txt"));
  std::string body = m["body"];
  // The saved copy is the subject, a blank line and then the mail's body. It is written with CRLF
  // line ends, while the peer's record has plain LF, so the line ends are evened out before
  // comparing.
  EXPECT_EQ(testing::replace_all(copy, "\r\n", "\n"), m["subject"].get<std::string>() + "\n\n" + body);
  EXPECT_NE(body.find("【対象機能　　】比較\n"), std::string::npos);
  // The slash and the colon in "a/b:c.jpg" are replaced by underscores, and the list in the body
  // shows the same name as the attachment.
  EXPECT_NE(body.find("【添付画像　　】2 枚\n　 1. 画面_20250401_090507.png\n　 2. a_b_c.jpg\n"), std::string::npos) << body;
  // The digests show that the decoded attachments equal the original bytes, not merely that the
  // names and types are right.
  EXPECT_EQ(m["attachments"],
            (nlohmann::json{{{"filename", "画面_20250401_090507.png"}, {"content_type", "image/png"}, {"sha256", hex_sha256(png)}},
                            {{"filename", "a_b_c.jpg"}, {"content_type", "image/jpeg"}, {"sha256", hex_sha256(jpeg)}}}));

  // The password went to the server and nowhere else.
  EXPECT_EQ(result.dump().find("p%ss"), std::string::npos);
  // Searches every file in the save folder, not just the text copy, because the password could end
  // up in any of them.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path() / "save")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(peers::read_file(entry.path()).find("p%ss"), std::string::npos);
    }
  }
}

TEST_F(FeedbackSmtp, TlsFromTheFirstByteChecksTheServerName) {
  KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS();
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
      // rfind with position 0 tests for a prefix. The rest of the text comes from the TLS library
      // and may vary, so it is not compared.
      EXPECT_EQ(message.rfind("メールを送れません: 証明書を確認できません（SSLError: ", 0), 0u) << message;
      // The peer may have written no log at all when the handshake fails, so a missing file is as
      // good as a log without MAIL.
      EXPECT_FALSE(fs::exists(out / "events.log") && peers::read_file(out / "events.log").find("MAIL") != std::string::npos);
    }
    EXPECT_EQ(result["ok"], c.delivered);
  }
}

// The ca_file setting serves the mail leg too: TLS from the first byte, checked against it.
TEST_F(FeedbackSmtp, TheExtraAuthorityFileServesMailToo) {
  KASANEMI_SKIP_WITHOUT_REAL_CERTIFICATE_CHECKS();
  // Overrides the fixture's variable, so ca_file is the only way left for the test authority to
  // become trusted.
  ScopedEnv no_bundle("CURL_CA_BUNDLE", std::nullopt);
  // The run without the file has to fail. Otherwise the success of the second run would not show
  // that the setting made the difference.
  for (const bool with_file : {false, true}) {
    const fs::path out = peer_folder(with_file ? "ca_file" : "no_ca_file");
    peers::Peer smtp("smtp_peer.py", {"--mode", "ssl", "--cert", ca.cert("local"), "--key", ca.key("local")}, out);
    ASSERT_GT(smtp.port, 0);
    // Without the file the setting is present but empty, which must behave as if no extra
    // authority had been given.
    settings("smtp_port = " + std::to_string(smtp.port) + "\nsmtp_security = ssl\nmail_to = a@example.com\nca_file = " +
             (with_file ? ca.ca() : std::string()) + "\n");
    const std::string message = send_simple()["mail"]["message"];
    if (with_file) {
      EXPECT_EQ(message, "メールを送信しました（a@example.com）");
    } else {
      EXPECT_EQ(message.rfind("メールを送れません: 証明書を確認できません（SSLError: ", 0), 0u) << message;
    }
    EXPECT_EQ(peers::records(out, "message_").size(), with_file ? 1u : 0u);
  }
}

// Only mechanisms the server offers are tried, best first, the next after a mechanism the
// server cannot use, all on one connection; every session ends with QUIT, a refused login
// included.
TEST_F(FeedbackSmtp, LoginTriesTheOfferedMechanismsOnOneConnectionAndAlwaysQuits) {
  // Each row lists the complete sequence of AUTH events, so an attempt too many fails as surely as
  // a missing one. Two answers are told apart: "refused" rejects the mechanism and lets the next
  // one be tried, while "bad" rejects the password and ends the login.
  const struct {
    std::string offer;
    std::string refuse;    // mechanisms the server refuses whatever the password
    std::string password;  // as the server expects it; the settings always say "right"
    std::string to;
    std::vector<std::string> auth;
    std::string message;  // prefix
  } cases[] = {
      {"CRAM-MD5,PLAIN,LOGIN", "", "right", "ok@example.com", {"AUTH CRAM-MD5 ok"}, "メールを送信しました（"},
      {"PLAIN,LOGIN", "", "right", "ok@example.com", {"AUTH PLAIN ok"}, "メールを送信しました（"},
      {"LOGIN", "", "right", "ok@example.com, nobody@example.com", {"AUTH LOGIN ok"}, "メールを送信しました（"},
      {"CRAM-MD5,PLAIN,LOGIN", "CRAM-MD5,PLAIN", "right", "ok@example.com",
       {"AUTH CRAM-MD5 refused", "AUTH PLAIN refused", "AUTH LOGIN ok"}, "メールを送信しました（"},
      // Refused credentials stay refused: no second mechanism is tried with them.
      {"CRAM-MD5,PLAIN,LOGIN", "", "other", "ok@example.com", {"AUTH CRAM-MD5 bad"},
       "メールを送れません: ログインできませんでした（利用者名かパスワードが違います）"},
      {"CRAM-MD5,PLAIN,LOGIN", "CRAM-MD5", "other", "ok@example.com", {"AUTH CRAM-MD5 refused", "AUTH PLAIN bad"},
       "メールを送れません: ログインできませんでした（利用者名かパスワードが違います）"},
      {"PLAIN", "", "other", "ok@example.com", {"AUTH PLAIN bad"},
       "メールを送れません: ログインできませんでした（利用者名かパスワードが違います）"},
      {"", "", "right", "ok@example.com", {}, "メールを送れません: ログインできませんでした（サーバーが使えるログイン方式を示していません）"},
      {"PLAIN", "", "right", "nobody@example.com", {"AUTH PLAIN ok"},
       "メールを送れません: サーバーが宛先を受け付けませんでした: nobody@example.com（550 5.1.1 <nobody@example.com>: "
       "Recipient address rejected: User unknown）"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each row its own folder, since several rows share the same offer and could
    // not be named after it.
    const fs::path out = peer_folder("plain_" + std::to_string(++n));
    peers::Peer smtp("smtp_peer.py",
                     {"--mode", "plain", "--user", "u", "--password", c.password, "--offer", c.offer, "--refuse",
                      c.refuse, "--refuse-rcpt", "nobody@example.com"},
                     out);
    ASSERT_GT(smtp.port, 0);
    settings("smtp_port = " + std::to_string(smtp.port) + "\nsmtp_user = u\nsmtp_password = right\nmail_to = " + c.to + "\n");
    const auto started = std::chrono::steady_clock::now();
    const Json result = send_simple();
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string message = result["mail"]["message"];
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // "right" is the configured password in every row, so this checks that neither a success nor a
    // failure message repeats it.
    EXPECT_EQ(message.find("right"), std::string::npos);
    std::vector<std::string> auth;
    const auto log = peers::events(out);
    for (const auto& line : log)
      if (line.rfind("AUTH ", 0) == 0) auth.push_back(line);
    EXPECT_EQ(auth, c.auth) << c.offer;
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("EHLO"); }), 2)
        << "one connection: the library's greeting and the one that reads the mechanisms "
        << ::testing::PrintToString(log);
    // Calling back() on an empty log would be undefined, so this has to stay in front of the next
    // line.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "QUIT") << ::testing::PrintToString(log);
    // In the row with two recipients one is refused, yet the report still counts as sent and is
    // recorded once.
    EXPECT_EQ(peers::records(out, "message_").size(), result["ok"] == true ? 1u : 0u);
    // Not a timed assertion of speed: a refused login must not sit in a 30-second wait.
    EXPECT_LT(took, std::chrono::seconds(25)) << c.offer;
  }
}

// The configured address lists, read back by Python's parser with policy=default: no defects,
// exactly the configured mailboxes in To, Cc and From, the same addresses on the envelope.
TEST_F(FeedbackSmtp, AddressListsReachExactlyTheirRecipients) {
  using Boxes = std::vector<std::pair<std::string, std::string>>;
  const struct {
    std::string to;
    std::string cc;
    std::string from;
    std::string user;
    Boxes to_boxes;
    Boxes cc_boxes;
    Boxes from_boxes;
  } cases[] = {
      {"窓口 <desk@example.com>, \"Yamada, Taro\" <taro@example.com>", "\"Boss, The\" <boss@example.com>", "", "",
       {{"窓口", "desk@example.com"}, {"Yamada, Taro", "taro@example.com"}}, {{"Boss, The", "boss@example.com"}},
       {{"窓口", "desk@example.com"}}},
      {"\"山田, 太郎\" <t@example.com>; plain@example.com", "", "\"Desk (main)\" <d@example.com>", "",
       {{"山田, 太郎", "t@example.com"}, {"", "plain@example.com"}}, {}, {{"Desk (main)", "d@example.com"}}},
      {"Team: a@example.com, \"B, b\" <b@example.com>;, c@example.com", "Empty:;", "", "login@example.com",
       {{"", "a@example.com"}, {"B, b", "b@example.com"}, {"", "c@example.com"}}, {}, {{"", "login@example.com"}}},
      {std::string("x@example.com, ") + "\"" + std::string(90, 'n') + "\" <long@example.com>, " +
           "とても長い名前の窓口担当者さま（総務部・情報システム課・問い合わせ受付係） <jp@example.com>",
       "", "", "",
       {{"", "x@example.com"},
        {std::string(90, 'n'), "long@example.com"},
        {"とても長い名前の窓口担当者さま（総務部・情報システム課・問い合わせ受付係）", "jp@example.com"}},
       {}, {{"", "x@example.com"}}},
      // The older form with the name as a comment after the address keeps the name.
      {"yamada@example.com (山田 太郎), b@example.com (営業 (東京))", "", "", "",
       {{"山田 太郎", "yamada@example.com"}, {"営業 (東京)", "b@example.com"}}, {}, {{"山田 太郎", "yamada@example.com"}}},
      // A group whose name is encoded words: a blank before its ":".
      {"問合せ窓口の皆さん: a@example.com, 鈴木 <s@example.com>;", "", "", "",
       {{"", "a@example.com"}, {"鈴木", "s@example.com"}}, {}, {{"", "a@example.com"}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path out = peer_folder("addresses_" + std::to_string(++n));
    peers::Peer smtp("smtp_peer.py", {"--mode", "plain", "--user", c.user, "--password", "pw"}, out);
    ASSERT_GT(smtp.port, 0);
    // Quotes at both ends of a value stay when the value reads as an address list.
    settings("smtp_port = " + std::to_string(smtp.port) + "\nmail_to = " + c.to + "\nmail_cc = " + c.cc +
             "\nmail_from = " + c.from + "\nsmtp_user = " + c.user + "\nsmtp_password = pw\n");
    const Json result = send_simple();
    ASSERT_EQ(result["ok"], true) << result.dump(2);
    const auto messages = peers::records(out, "message_");
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m["defects"], nlohmann::json::array()) << c.to;
    EXPECT_EQ(m["header_defects"], nlohmann::json::object()) << c.to;
    const auto boxes = [](const nlohmann::json& list) {
      // A message without a Cc header has no array here, and that counts as an empty list.
      Boxes out;
      if (list.is_array())
        for (const auto& pair : list) out.emplace_back(pair[0], pair[1]);
      return out;
    };
    // A display name too long for one encoded word is split over several, which Python's
    // address parser reads back with a blank between the words: compared without blanks.
    const auto unspaced = [](Boxes list) {
      // The limit is in bytes, so it is 15 Japanese characters. An encoded word holds at most 75
      // characters; "=?UTF-8?B?" and "?=" take 12 of them, which leaves room for 60 base64
      // characters, or 45 bytes. Shorter names are still compared with their blanks, so "Yamada,
      // Taro" must match exactly.
      for (auto& box : list)
        if (box.first.size() > 45) box.first = testing::replace_all(box.first, " ", "");
      return list;
    };
    EXPECT_EQ(unspaced(boxes(m["to_addresses"])), unspaced(c.to_boxes)) << c.to;
    EXPECT_EQ(boxes(m["cc_addresses"]), c.cc_boxes) << c.cc;
    EXPECT_EQ(boxes(m["from_addresses"]), c.from_boxes) << c.from;
    // The expected envelope is built from the same lists as the headers, To first and then Cc, so
    // the two cannot drift apart in the case table.
    nlohmann::json envelope = nlohmann::json::array();
    for (const auto& list : {c.to_boxes, c.cc_boxes})
      for (const auto& box : list) envelope.push_back(box.second);
    EXPECT_EQ(m["rcpt_tos"], envelope);
    EXPECT_EQ(m["mail_from"], c.from_boxes.front().second);
    EXPECT_EQ(m["date_parsed"], true);
    EXPECT_TRUE(m["message_id"].is_string() && m["message_id"].get<std::string>().starts_with("<"));
    // Within 78 wherever a break is possible; a quoted name without blanks has none.
    const bool unbreakable = c.to.find(std::string(90, 'n')) != std::string::npos;
    // 78 is the recommended line length for mail and 998 the hard limit. The name of 90 letters
    // offers no blank to fold at, so only the hard limit applies to that row.
    EXPECT_LE(m["longest_line"].get<int>(), unbreakable ? 998 : 78);
  }
}

// What the server refuses is said in its words: a recipient among several is named while the
// others get the report, a greeting that refuses shows its text, a message over the size the
// server announces is stopped before anything is uploaded, and the size is declared.
TEST_F(FeedbackSmtp, RefusalsAreNamedInTheServersWords) {
  // 6000 bytes of picture become 8000 base64 characters, so the message exceeds the 4000-byte
  // limit of the third row whatever else it contains.
  const std::string big = base64_encode(std::string(6000, 'x'));
  const struct {
    std::vector<std::string> peer;
    std::string cc;
    bool with_image;
    bool ok;
    std::string message;  // prefix
    // Empty means that nothing may be delivered; otherwise it is the exact envelope left after the
    // refused recipients are dropped.
    std::vector<std::string> delivered_to;
  } cases[] = {
      {{"--refuse-rcpt", "cc2@example.com"}, "cc1@example.com, cc2@example.com", false, true,
       "メールを送信しました（a@example.com）。ただし、次の宛先にはサーバーが届けませんでした: cc2@example.com（550 5.1.1 "
       "<cc2@example.com>: Recipient address rejected: User unknown）",
       {"a@example.com", "cc1@example.com"}},
      {{"--refuse-rcpt", "a@example.com,cc1@example.com"}, "cc1@example.com", false, false,
       "メールを送れません: サーバーが宛先を受け付けませんでした: a@example.com（550 5.1.1 <a@example.com>: Recipient "
       "address rejected: User unknown）、cc1@example.com（550 ",
       {}},
      {{"--size-limit", "4000"}, "", true, false, "メールを送れません: メールが大きすぎてサーバーが受け付けません（", {}},
      {{"--greeting", "554 5.7.1 peer.test: service closed for maintenance"}, "", false, false,
       "メールを送れません: サーバーが接続を受け付けませんでした（554 5.7.1 peer.test: service closed for maintenance）", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path out = peer_folder("refusals_" + std::to_string(++n));
    std::vector<std::string> args = {"--mode", "plain"};
    args.insert(args.end(), c.peer.begin(), c.peer.end());
    peers::Peer smtp("smtp_peer.py", args, out);
    ASSERT_GT(smtp.port, 0);
    settings("smtp_port = " + std::to_string(smtp.port) + "\nmail_to = a@example.com\nmail_cc = " + c.cc + "\n");
    Json payload = {{"title", "件名"}, {"body", "本文"}};
    if (c.with_image) payload["images"] = {{{"name", "big.png"}, {"data", big}}};
    const Json result = desk.send(payload);
    const std::string message = result["mail"]["message"];
    EXPECT_EQ(result["ok"], c.ok) << message;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    // Only the first row is both sent and given a Cc, and there cc2 is refused. A complete failure
    // must carry no warning, because its message already says what went wrong.
    EXPECT_EQ(result["mail"].contains("warning"), c.ok && !c.cc.empty()) << result["mail"].dump();
    const auto messages = peers::records(out, "message_");
    ASSERT_EQ(messages.size(), c.delivered_to.empty() ? 0u : 1u) << message;
    if (!messages.empty()) {
      // The accepted recipients alone are on the envelope, so cc2 is missing although the report
      // was sent.
      EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json(c.delivered_to));
    }
    const auto log = peers::events(out);
    if (c.with_image) {
      // Stopped on the announced limit: no MAIL, no upload.
      EXPECT_NE(message.find("サーバーの上限は 4000 バイト"), std::string::npos) << message;
      // The limit is known from the server's greeting exchange, so the desk can give up before it
      // starts a mail transaction.
      EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("MAIL"); }), 0)
          << ::testing::PrintToString(log);
    }
    // A server that refuses at the greeting has closed the session itself.
    if (c.peer.front() != "--greeting") {
      EXPECT_EQ(log.back(), "QUIT") << ::testing::PrintToString(log);
    }
  }
}

TEST_F(FeedbackSmtp, TheMessageSizeIsDeclaredWithMailFrom) {
  const fs::path out = peer_folder("size");
  // The generous limit makes the server announce its support for sizes without getting in the way
  // of the short message.
  peers::Peer smtp("smtp_peer.py", {"--mode", "plain", "--size-limit", "100000"}, out);
  ASSERT_GT(smtp.port, 0);
  settings("smtp_port = " + std::to_string(smtp.port) + "\nmail_to = a@example.com\n");
  const Json result = send_simple();
  ASSERT_EQ(result["ok"], true) << result.dump();
  const auto log = peers::events(out);
  const auto size = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.starts_with("MAIL-SIZE "); });
  // Must come before size is used below: dereferencing the end iterator would be undefined if no
  // size was declared.
  ASSERT_NE(size, log.end()) << ::testing::PrintToString(log);
  const auto raw = peers::read_file(out / "message_1.eml");
  // "MAIL-SIZE " is ten characters long, so substr(10) leaves the number. It may differ by up to 4
  // bytes from the message the peer stored.
  EXPECT_NEAR(std::stod(size->substr(10)), static_cast<double>(raw.size()), 4.0);
}

// A list that does not read as addresses is refused with the setting named, never guessed at.
TEST_F(FeedbackSmtp, AnUnreadableAddressListIsRefusedBeforeConnecting) {
  // The quotation mark before Yamada is never closed, which makes the list unreadable. Nothing
  // listens on the chosen port, so a desk that connected first would report a connection failure
  // and not name the mail_to setting.
  settings("smtp_port = " + std::to_string(kasanemi::testing::free_loopback_port()) + "\nmail_to = taro, \"Yamada <y@example.com>\n");
  const Json result = send_simple();
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["mail"]["message"].get<std::string>().rfind("メールを送れません: 宛先（feedback.ini の mail_to）を読み取れません: ", 0), 0u)
      << result.dump();
}

TEST_F(FeedbackSmtp, UnreachableServerIsAConnectionFailure) {
  // The port was free a moment ago and no peer is started on it, so the connection is refused.
  settings("smtp_port = " + std::to_string(kasanemi::testing::free_loopback_port()) + "\nmail_to = a@example.com\n");
  const Json result = send_simple();
  EXPECT_EQ(result["ok"], false);
  EXPECT_EQ(result["mail"]["message"].get<std::string>().rfind("メールを送れません: サーバーに接続できません（ConnectionError: ", 0), 0u)
      << result.dump();
  // Even without any delivery the report is kept, and the message ends by telling the user where
  // the copy lies.
  EXPECT_NE(result["message"].get<std::string>().find("\n控え: "), std::string::npos);
}

}  // namespace
}  // namespace kasanemi::feedback
