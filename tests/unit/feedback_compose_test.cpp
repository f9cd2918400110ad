/*
 * Covers the text side of a feedback message: subject, body, padded labels, environment lines, and
 * the record that tells the page what can be sent. The compose tests pass a payload and the host's
 * identity through fields_of, then hand the resulting fields to the subject or body builder. The
 * fixture tests write a settings file into a temporary folder and ask a Desk for its record, so
 * settings, identity and environment are checked together.
 */
#include <gtest/gtest.h>


#include "feedback/compose.h"
#include "feedback/desk.h"
#include "feedback_support.h"
#include "test_paths.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::ScopedEnv;
using testing::TempFolder;
using testing::write_file;

// The version gets a "v" unless it already starts with a small one, so "V2.0" becomes "vV2.0".
// Without a version the screen takes its place. Values in the payload win over the host's, but an
// empty version or a kind of only an ideographic space falls back. Runs of white space in a title
// shrink to one space.
TEST(FeedbackCompose, SubjectFollowsTheTemplateAndTheVersionRules) {
  const struct {
    Json payload;
    std::string version;  // as the host gives it
    std::string screen;
    std::string subject_template;
    std::string subject;
  } cases[] = {
      {{{"title", "保存できない"}}, "1.21", "画面 v22", "", "[問合せ] カサネミ v1.21（画面 v22） 保存できない"},
      {{{"title", "t"}}, "1.21", "", "", "[問合せ] カサネミ v1.21 t"},
      {{{"title", "t"}}, "v2.0", "", "", "[問合せ] カサネミ v2.0 t"},
      {{{"title", "t"}}, "V2.0", "", "", "[問合せ] カサネミ vV2.0 t"},
      {{{"title", "t"}}, "", "", "", "[問合せ] カサネミ t"},
      {{{"title", "t"}}, "", "画面 v22", "", "[問合せ] カサネミ v画面 v22 t"},
      {{{"title", "t"}, {"version", "9"}, {"screen", "S"}, {"app", " 別 "}}, "1", "画面", "", "[問合せ] 別 v9（S） t"},
      {{{"title", "t"}, {"version", ""}, {"kind", "　"}}, "1", "", "", "[問合せ] カサネミ v1 t"},
      {{{"title", " a　b\n\tc "}, {"kind", "不具合"}}, "", "", "", "[不具合] カサネミ a b c"},
      {{{"title", "t"}, {"feature", "保存"}}, "", "", "{標題}（{対象機能}）", "t（保存）"},
      {{{"title", "t"}}, "", "", "{種別}だけ", "問合せだけ"},
      {{{"title", "{対象機能}"}, {"feature", "F"}}, "", "", "", "[問合せ] カサネミ F"},
      {{{"title", "t"}, {"kind", "{標題}"}}, "", "", "", "[t] カサネミ t"},
  };
  for (const auto& c : cases) {
    const Fields fields = fields_of(c.payload, "カサネミ", c.version, c.screen);
    // An empty template gives the default layout. Values already filled in are scanned again by
    // later replacements: the kind "{標題}" ends up as "[t]", and the title "{対象機能}" as "F".
    EXPECT_EQ(subject_from(c.subject_template, fields), c.subject) << c.payload.dump();
  }
  // With an empty payload the kind has its own default, app and version come from the host, and
  // the rest stays empty.
  const Fields empty = fields_of(Json::object(), "カサネミ", "1.21", "");
  EXPECT_EQ(empty.kind, "問合せ");
  EXPECT_EQ(empty.app, "カサネミ");
  EXPECT_EQ(empty.version, "1.21");
  EXPECT_EQ(empty.feature, "");
  EXPECT_EQ(empty.title, "");
}

// Blank lines at the end of the text are cut, so the body stops after "1. 開く". An image whose name
// is missing or empty is listed as image.png, while "a/b.png" is shown as given. An environment
// name wider than its column is kept whole and simply pushes its colon to the right.
TEST(FeedbackCompose, BodyLaysOutLabelsTextImagesAndEnvironment) {
  const Json payload = {{"kind", "不具合"},
                        {"title", "落ちる"},
                        {"body", "手順\n1. 開く\n \n\t"},
                        {"images", {{{"name", "a/b.png"}, {"data", "x"}}, {{"data", "y"}}, {{"name", ""}}}}};
  const Fields fields = fields_of(payload, "カサネミ", "1.21", "画面 v22");
  const std::vector<EnvLine> env = {{"PC名", "host"}, {"ユーザー名", "u"}, {"ランタイム版", "r"}, {"長い長い長い名前", "x"}};
  EXPECT_EQ(body_from(fields, payload, env),
            "【対象アプリ名】カサネミ\n"
            "【バージョン　】1.21（画面 v22）\n"
            "【対象機能　　】\n"
            "【種別　　　　】不具合\n"
            "【標題　　　　】落ちる\n"
            "\n"
            "手順\n1. 開く\n"
            "\n"
            "【添付画像　　】3 枚\n"
            "　 1. a/b.png\n"
            "　 2. image.png\n"
            "　 3. image.png\n"
            "\n"
            "──────────────────────────────\n"
            "＜環境＞\n"
            "　PC名　　　　 : host\n"
            "　ユーザー名　 : u\n"
            "　ランタイム版 : r\n"
            "　長い長い長い名前 : x\n");
  // Without images the attachment block disappears entirely, but the empty text still leaves its
  // blank lines before the rule.
  const std::string plain = body_from(fields_of(Json::object(), "A", "", ""), Json::object(), {});
  EXPECT_EQ(plain,
            "【対象アプリ名】A\n【バージョン　】\n【対象機能　　】\n【種別　　　　】問合せ\n【標題　　　　】\n\n\n\n"
            "──────────────────────────────\n＜環境＞\n");
}

// ASCII letters count as one column and Japanese ones as two; "±" is counted as two as well.
// Ideographic spaces are added until twelve columns are reached, so an odd rest rounds up: 11
// columns get one space and end at 13. Names already that wide are left alone.
TEST(FeedbackCompose, PadFillsNamesWithIdeographicSpacesToTwelveColumns) {
  const std::pair<std::string, int> cases[] = {
      {"PC名", 4}, {"ユーザー名", 1}, {"OS", 5}, {"実行体", 3}, {"日時", 4}, {"ランタイム版", 0},
      {"abcdefghijk", 1}, {"abcdefghijkl", 0}, {"ユーザー名前だよ", 0}, {"", 6}, {"±", 5}};
  for (const auto& [name, fill] : cases) {
    std::string expected = name;
    for (int i = 0; i < fill; ++i) expected += "　";
    EXPECT_EQ(pad_label(name), expected) << name;
  }
  // The second argument replaces the twelve: one column, then two spaces, makes five for a target
  // of four.
  EXPECT_EQ(pad_label("a", 4), "a　　");
}

// Method words are trimmed and compared without regard to case. Anything unknown, and the empty
// word, means "draft", so a typing error in the settings opens a draft instead of sending
// directly.
TEST(FeedbackCompose, MailMethodWordsAndTeamsHosts) {
  const std::pair<std::string, std::string> methods[] = {
      {"smtp", "smtp"}, {" SMTP ", "smtp"}, {"直接", "smtp"}, {"直接送信", "smtp"}, {"送信", "smtp"},
      {"eml", "eml"}, {"ファイル", "eml"}, {"下書きファイル", "eml"},
      {"下書き", "draft"}, {"", "draft"}, {"outlook", "draft"}};
  for (const auto& [word, method] : methods) {
    Config cfg = default_config("/x");
    cfg["mail_method"] = word;
    EXPECT_EQ(mail_method_of(cfg), method) << word;
  }
  // The host is what stands between the scheme and the next slash, with its port and its spelling
  // kept. The scheme may be in any case but must be http or https; otherwise the result is empty.
  const std::pair<std::string, std::string> hosts[] = {
      {"https://example.webhook.office.com/webhookb2/x", "example.webhook.office.com"},
      {"HTTPS://Host:8443/path", "Host:8443"},
      {" http://h ", "h"},
      {"http://h?x=1", "h?x=1"},
      {"ftp://h/x", ""},
      {"h/x", ""},
      {"", ""}};
  for (const auto& [url, host] : hosts) EXPECT_EQ(host_of(url), host) << url;
}

TEST(FeedbackCompose, EnvironmentLinesComeInTheirOrderWithTheHostsExtras) {
  // Clears LOGNAME so that the user name comes from USER, whatever the machine running the test
  // has set.
  ScopedEnv logname("LOGNAME", std::nullopt);
  ScopedEnv user("USER", std::string("tester"));
  const auto lines = env_lines_with({{"画面HTML", "/p.html"}, {"実行の形", "スクリプト"}});
  std::vector<std::string> names;
  for (const auto& line : lines) names.push_back(line.name);
  // Guards the iterator arithmetic below, which would leave the vector if there were too few
  // lines.
  ASSERT_GE(names.size(), 6u);
  // The host's extra lines keep their order and stand between the fixed ones and the time, which
  // comes last.
  EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
            (std::vector<std::string>{"画面HTML", "実行の形", "日時"}));
  const std::vector<std::string> expected_start = {"PC名", "ユーザー名", "OS", "実行体", "ランタイム版"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), expected_start);
  EXPECT_EQ(lines[1].value, "tester");
  EXPECT_TRUE(testing::like(lines[2].value, kasanemi::testing::paths_have_drives() ? "Windows * (*)" : "Linux * (*)"))
      << lines[2].value;
  EXPECT_TRUE(testing::like(lines.back().value, "####/##/## ##:##:##")) << lines.back().value;

  ScopedEnv no_user("USER", std::nullopt);
  ScopedEnv lname("LNAME", std::string("from-lname"));
  ScopedEnv username("USERNAME", std::string("from-username"));
  // With LOGNAME and USER both gone, LNAME is preferred to USERNAME.
  EXPECT_EQ(env_lines_with({})[1].value, "from-lname");
}

// Gives each test a Desk that looks for feedback.ini in its own temporary folder. The file does
// not exist until a test calls settings(); that works after SetUp because info() picks up the file
// as it is at the time of the call.
class FeedbackInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    FeedbackSetup where = identity_setup("カサネミ", "1.21", "画面 v22", {{"設定", "読み込みました"}});
    where.here = dir / "exe";
    desk.setup(where);
  }
  void settings(const std::string& text) { write_file(dir / "exe/feedback.ini", text); }
  // Declared before the desk, so the folder is created first and removed only after the desk is
  // gone.
  TempFolder dir;
  Desk desk;
};

TEST_F(FeedbackInfo, RecordCarriesEveryKeyInOrder) {
  settings("[settings]\nmail_to = a@x\nmail_cc =  c@x \nteams_url = HTTPS://Hook.Example:8443/p\nsave_dir = " +
           (dir / "copies") + "\n");
  const Json info = desk.info();
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  // Compares the order as well as the names, so the record has to keep its keys as inserted; a
  // container sorted by key would fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"module", "app", "version", "screen", "kinds", "templates", "labels",
                                            "mail_ready", "mail_reason", "mail_to", "mail_cc", "mail_method",
                                            "mail_method_label", "teams_ready", "teams_host", "send_mail",
                                            "send_teams", "config", "config_state", "save_dir", "env"}));
  EXPECT_EQ(info["module"], "1.2");
  EXPECT_EQ(info["version"], "1.21");
  EXPECT_EQ(info["screen"], "画面 v22");
  EXPECT_EQ(info["kinds"], (Json{"問合せ", "要望", "不具合"}));
  EXPECT_EQ(info["templates"]["不具合"],
            "＜事象＞\n\n\n＜期待していた結果＞\n\n\n＜実際の結果＞\n\n\n＜再現の手順＞\n1. \n2. \n3. \n");
  EXPECT_EQ(info["templates"]["要望"], "＜どの場面ですか＞\n\n\n＜追加してほしい機能＞\n\n\n＜あると、どう良くなりますか＞\n\n");
  EXPECT_EQ(info["labels"][1], "【バージョン　】");
  EXPECT_EQ(info["mail_ready"], true);
  EXPECT_EQ(info["mail_reason"], "");
  EXPECT_EQ(info["mail_cc"], "c@x");
  EXPECT_EQ(info["mail_method"], "draft");
  EXPECT_EQ(info["mail_method_label"], "下書きを開く");
  EXPECT_EQ(info["teams_host"], "Hook.Example:8443");
  EXPECT_EQ(info["send_teams"], true);
  EXPECT_EQ(info["config"], dir / "exe/feedback.ini");
  EXPECT_EQ(info["save_dir"], dir / "copies");
  EXPECT_EQ(info["env"].back()["name"], "日時");
  // The host's extra line stands directly before the time.
  EXPECT_EQ(info["env"][info["env"].size() - 2], (Json{{"name", "設定"}, {"value", "読み込みました"}}));
}

// The recipient is checked before the SMTP server, so the first case names only mail_to. A preset
// needs readiness too: the second case says はい but send_mail stays false. When ready, a preset is
// on unless the file turns it off, as the third case shows without any send_mail line.
TEST_F(FeedbackInfo, ReadinessAndPresetsFollowTheSettingsAsReadNow) {
  const struct {
    std::string text;
    bool mail_ready;
    std::string reason;
    std::string label;
    bool send_mail;
    bool teams_ready;
    bool send_teams;
  } cases[] = {
      {"", false, "宛先（mail_to）が未設定です", "下書きを開く", false, false, false},
      {"[settings]\nmail_to = a@x\nmail_method = smtp\nsend_mail = はい\n", false,
       "SMTP サーバ（smtp_server）が未設定です", "SMTP で直接送信", false, false, false},
      {"[settings]\nmail_to = a@x\nmail_method = 直接\nsmtp_server = s\nteams_url = x\n", true, "", "SMTP で直接送信",
       true, true, true},
      {"[settings]\nmail_to = a@x\nmail_method = eml\nsend_mail = no\nteams_url = x\nsend_teams = 0\n", true, "",
       "下書きファイルを開く", false, true, false},
  };
  for (const auto& c : cases) {
    settings(c.text);
    const Json info = desk.info();
    EXPECT_EQ(info["mail_ready"], c.mail_ready) << c.text;
    EXPECT_EQ(info["mail_reason"], c.reason) << c.text;
    EXPECT_EQ(info["mail_method_label"], c.label) << c.text;
    EXPECT_EQ(info["send_mail"], c.send_mail) << c.text;
    EXPECT_EQ(info["teams_ready"], c.teams_ready) << c.text;
    EXPECT_EQ(info["send_teams"], c.send_teams) << c.text;
    // The address "x" is enough to make Teams ready, yet it has no http scheme, so there is no
    // host to show.
    EXPECT_EQ(info["teams_host"], "") << c.text;
  }
}

}  // namespace
}  // namespace kasanemi::feedback
