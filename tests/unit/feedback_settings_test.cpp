/*
 * Covers reading feedback.ini, from the text of the file to the values a Desk hands out. The first
 * tests give text straight to config_from_text and look at single keys and at "_state", which says
 * in words how the reading went. The fixture tests put real files into a temporary folder to check
 * which file is chosen, how its bytes are decoded and when the cached record is renewed. In the
 * tests a faulty file shows up as default values with an explaining state, not as an exception.
 */
#include <gtest/gtest.h>

#include "feedback/desk.h"
#include "feedback/settings.h"
#include "feedback_support.h"

namespace kasanemi::feedback {
namespace {

using testing::identity_setup;
using testing::TempFolder;
using testing::write_file;

// Only repeated in "_path" and "_state"; config_from_text works on the text it is given and needs
// no such file.
const std::string kPath = "/x/feedback.ini";
const std::string kFailed = "読み込みに失敗しました（既定値で動作）: ";

// Builds a line of references: teams_url points to k1, k1 to k2, and so on to the last one, which
// holds "end". The count includes teams_url itself, so chain(10) has ten values to expand,
// teams_url and k1 to k9.
std::string chain(int values_with_percent) {
  std::string text = "[settings]\nteams_url = %(k1)s\n";
  for (int i = 1; i < values_with_percent; ++i)
    text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
  text += "k" + std::to_string(values_with_percent) + " = end\n";
  return text;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// teams_url refers `fanout` times to l1, l1 `fanout` times to l2, ... down to a leaf value.
std::string fan(int levels, int fanout, const std::string& leaf) {
  // Each level multiplies by the fanout: fan(2, 16, "ab") reaches its leaf 16 * 16 = 256 times,
  // which gives 512 characters.
  const auto refs = [&](int level) {
    std::string line;
    for (int i = 0; i < fanout; ++i) line += "%(l" + std::to_string(level) + ")s";
    return line;
  };
  std::string text = "[settings]\nteams_url = " + refs(1) + "\n";
  for (int level = 1; level < levels; ++level)
    text += "l" + std::to_string(level) + " = " + refs(level + 1) + "\n";
  return text + "l" + std::to_string(levels) + " = " + leaf + "\n";
}

TEST(FeedbackSettings, ExpandsPercentReferencesOrFailsTheWholeReading) {
  const struct {
    std::string text;
    std::string teams_url;  // empty: the reading fails with `fault`
    std::string fault;
  } cases[] = {
      {"[settings]\nteams_url = https://h/a%%2Fb\n", "https://h/a%2Fb", ""},
      {"[settings]\nbase = https://h\nteams_url = %(base)s/p?x=%%41\n", "https://h/p?x=%41", ""},
      {"[DEFAULT]\nhost = h.example\n[settings]\nteams_url = https://%(host)s/\n", "https://h.example/", ""},
      {"[settings]\nt = 100%%\nteams_url = %(t)s\n", "100%", ""},
      {"[settings]\nother = 50% off\nteams_url = u\n", "u", ""},  // unknown keys are never expanded
      {chain(10), "end", ""},
      {chain(11), "", "InterpolationDepthError: "},
      {"[settings]\nteams_url = https://h/a%2Fb\n", "", "InterpolationSyntaxError: "},
      {"[settings]\nteams_url = 50%\n", "", "InterpolationSyntaxError: "},
      {"[settings]\nx = 1\nteams_url = %(x)d\n", "", "InterpolationSyntaxError: "},
      {"[settings]\nteams_url = %()s\n", "", "InterpolationSyntaxError: "},
      {"[settings]\nteams_url = %(nowhere)s\n", "", "InterpolationMissingOptionError: "},
      // Nested references multiply: bounded in length and in references followed.
      {fan(2, 16, "ab"), repeated("ab", 16 * 16), ""},
      {fan(9, 16, "x"), "", "InterpolationSizeError: "},
      {fan(9, 16, ""), "", "InterpolationSizeError: "},
      {fan(1, 1, std::string(64 * 1024 + 1, 'x')), "", "InterpolationSizeError: "},
      {fan(1, 1, std::string(64 * 1024, 'x')), std::string(64 * 1024, 'x'), ""},
      {"[settings]\nmail_to = a@x\nmail_to = b@x\n", "", "DuplicateOptionError: "},
      {"[settings]\n[settings]\n", "", "DuplicateSectionError: "},
      {"mail_to = a@x\n[settings]\n", "", "MissingSectionHeaderError: "},
      {"[settings]\njust words\n", "", "ParsingError: "},
  };
  for (const auto& c : cases) {
    const Config cfg = config_from_text(c.text, kPath);
    if (c.fault.empty()) {
      EXPECT_EQ(cfg.at("_state"), "読み込みました: " + kPath) << c.text;
      EXPECT_EQ(cfg.at("teams_url"), c.teams_url) << c.text;
    } else {
      EXPECT_EQ(cfg.at("_state").rfind(kFailed + c.fault, 0), 0u) << c.text << " -> " << cfg.at("_state");
      // A single fault discards the whole file: apart from "_state", the record must equal the
      // defaults. The state is copied over because the cases fix only the start of its message.
      EXPECT_EQ(cfg, [&] {
        Config defaults = default_config(kPath);
        defaults["_state"] = cfg.at("_state");
        return defaults;
      }()) << c.text;
    }
  }
}

// [settings] wins over [feedback] even when it comes later in the file, and within a section
// mail_to wins over 宛先, which wins over メール宛先. Section names ignore case, but "Mail_To" is not
// recognised as a key. [DEFAULT] only helps when a known section exists. A key left empty stays
// empty and does not take its default.
TEST(FeedbackSettings, LooksKeysUpBySectionOrderThenNameOrderAndCleansQuotes) {
  const struct {
    std::string text;
    std::string key;
    std::string value;
  } cases[] = {
      {"[feedback]\nmail_to = b@x\n[Settings]\n宛先 = a@x\n", "mail_to", "a@x"},
      {"[settings]\n宛先 = alias@x\nmail_to = key@x\n", "mail_to", "key@x"},
      {"[settings]\nメール宛先 = second@x\n宛先 = first@x\n", "mail_to", "first@x"},
      {"[設定]\nCC = c@x\n[settings]\nmail_from = f@x\n", "mail_cc", "c@x"},
      {"[settings]\nMail_To = a@x\n", "mail_to", ""},
      {"[SETTINGS]\nmail_to = a@x\n", "mail_to", "a@x"},
      {"[問合せ]\nWebhookURL = https://w\n", "teams_url", "https://w"},
      {"[other]\nmail_to = a@x\n", "mail_to", ""},
      {"[DEFAULT]\nmail_to = d@x\n[feedback]\n", "mail_to", "d@x"},
      {"[DEFAULT]\nmail_to = d@x\n", "mail_to", ""},
      {"[settings]\nmail_method =\n", "mail_method", ""},
      {"[settings]\nsmtp_port = \"587\"\n", "smtp_port", "587"},
      {"[settings]\nmail_to = \"'a@x'\"\n", "mail_to", "a@x"},
      {"[settings]\nmail_to = '\"a@x\"'\n", "mail_to", "\"a@x\""},
      {"[settings]\nmail_to = \"\"a@x \"\n", "mail_to", "a@x "},
      {"[settings]\nmail_to =　a@x　\n", "mail_to", "a@x"},
      {"[settings]\nmail_to = a@x,\n  b@x\n", "mail_to", "a@x,\nb@x"},
      // Quotes that belong to an address list stay; other settings lose them as before.
      {"[settings]\nmail_cc = \"Boss, The\" <boss@example.com>\n", "mail_cc", "\"Boss, The\" <boss@example.com>"},
      {"[settings]\nmail_to = \"窓口\" <a@x>, \"Y, T\" <t@x>\n", "mail_to", "\"窓口\" <a@x>, \"Y, T\" <t@x>"},
      {"[settings]\nmail_from = \"Desk\" <d@x>\n", "mail_from", "\"Desk\" <d@x>"},
      {"[settings]\nmail_to = \"a@x, b@x\"\n", "mail_to", "a@x, b@x"},
      {"[settings]\napp_name = \"Boss, The\" <boss@example.com>\n", "app_name", "Boss, The\" <boss@example.com>"},
  };
  // Double quotes are stripped first and single ones after them, once each: "'a@x'" loses both
  // kinds, '"a@x"' only the single ones. Spaces inside the quotes survive, since trimming comes
  // earlier. In an address key, quotes around a display name stay, because cutting the first would
  // break the name; app_name does lose it.
  for (const auto& c : cases) {
    const Config cfg = config_from_text(c.text, kPath);
    EXPECT_EQ(cfg.at(c.key), c.value) << c.text;
    EXPECT_EQ(cfg.at("_state"), "読み込みました: " + kPath) << c.text;
  }
  const Config none = config_from_text("", kPath);
  EXPECT_EQ(none.at("mail_method"), "下書き");
  EXPECT_EQ(none.at("smtp_port"), "25");
  EXPECT_EQ(none.at("mail_subject"), "[{種別}] {アプリ}{版} {標題}");
  // The two additional entries are "_path" and "_state".
  EXPECT_EQ(none.size(), DEFAULTS().size() + 2);
}

// The number is 1 for yes, 0 for no and -1 for a word that is not recognised. In that last case
// as_bool returns its second argument, so each word is tried with both fallbacks.
TEST(FeedbackSettings, YesNoWords) {
  const std::pair<std::string, int> cases[] = {
      {"はい", 1}, {"する", 1}, {" YES ", 1}, {"y", 1}, {"True", 1}, {"on", 1}, {"1", 1},
      {"いいえ", 0}, {"しない", 0}, {"no", 0}, {"N", 0}, {"false", 0}, {"OFF", 0}, {"0", 0},
      {"", -1}, {"maybe", -1}, {"2", -1}, {"はい。", -1}};
  for (const auto& [word, meaning] : cases) {
    EXPECT_EQ(as_bool(word, true), meaning != 0) << word;
    EXPECT_EQ(as_bool(word, false), meaning == 1) << word;
  }
}

// Starts with both search places set but no file in either, so each test decides which copy
// exists.
class FeedbackDeskSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    FeedbackSetup where;
    where.here = dir / "exe";
    where.bundle = dir / "bundle";
    desk.setup(where);
  }
  // Comes before the desk so that it is destroyed after it.
  TempFolder dir;
  Desk desk;
};

TEST_F(FeedbackDeskSettings, FindsTheFileBesideTheExecutableFirstThenTheBuiltInCopy) {
  const std::string beside = dir / "exe/feedback.ini";
  const std::string built_in = dir / "bundle/feedback.ini";
  auto cfg = desk.reload_config();
  EXPECT_EQ(cfg->at("_path"), beside);
  // With no file anywhere, the path reported is the one beside the executable, the first place
  // searched.
  EXPECT_EQ(cfg->at("_state"), "見つかりません（既定値で動作）: " + beside);

  write_file(built_in, "[settings]\nmail_to = bundle@x\n");
  cfg = desk.reload_config();
  EXPECT_EQ(cfg->at("_path"), built_in);
  EXPECT_EQ(cfg->at("mail_to"), "bundle@x");

  write_file(beside, "[settings]\nmail_to = beside@x\n");
  EXPECT_EQ(desk.current_config()->at("mail_to"), "bundle@x");  // the cached record until re-read
  cfg = desk.reload_config();
  EXPECT_EQ(cfg->at("_path"), beside);
  EXPECT_EQ(cfg->at("mail_to"), "beside@x");
  EXPECT_EQ(desk.config_path(), beside);
}

TEST_F(FeedbackDeskSettings, ReadsShiftJisAndReportsUnreadableFiles) {
  const std::string path = dir / "exe/feedback.ini";
  // "[settings]\n宛先 = sjis@x\n" in code page 932.
  write_file(path, "[settings]\r\n\x88\xb6\x90\xe6 = sjis@x\r\n");
  auto cfg = desk.reload_config();
  EXPECT_EQ(cfg->at("mail_to"), "sjis@x");
  EXPECT_EQ(cfg->at("_state"), "読み込みました: " + path);

  // The byte order mark has to be dropped, or the first line would not be recognised as a section
  // header.
  write_file(path, "\xef\xbb\xbf[settings]\nmail_to = bom@x\n");
  EXPECT_EQ(desk.reload_config()->at("mail_to"), "bom@x");

  // Unreadable in both encodings: 0x82 cannot start a UTF-8 character, and in code page 932 it
  // needs a second byte that a space cannot be. The recipient then falls back to its empty
  // default.
  write_file(path, "[settings]\nmail_to = \x82\x20\n");
  cfg = desk.reload_config();
  EXPECT_EQ(cfg->at("_state"), "読めませんでした: " + path);
  EXPECT_EQ(cfg->at("mail_to"), "");
}

TEST_F(FeedbackDeskSettings, SetupKeepsEarlierValuesAndTheFileWinsOverTheHost) {
  desk.setup(identity_setup("カサネミ", "1.21", "画面 v22", {{"画面HTML", "/a.html"}}));
  // Empty strings and an empty list of extras leave the earlier values alone, so a host can call
  // setup several times with only what it knows.
  desk.setup(identity_setup("", "", ""));
  const Identity id = desk.identity();
  EXPECT_EQ(id.app, "カサネミ");
  EXPECT_EQ(id.version, "1.21");
  EXPECT_EQ(id.screen, "画面 v22");
  ASSERT_EQ(id.extra.size(), 1u);
  EXPECT_EQ(desk.app_name(), "カサネミ");
  EXPECT_EQ(desk.app_version(), "1.21");

  write_file(dir / "exe/feedback.ini", "[settings]\nアプリ名 = 別名\n版 = 3.0\n");
  // The file is found although the last two calls dealt only with the identity, so the folder
  // given in SetUp is still in force. The new names count only after this reload.
  desk.reload_config();
  EXPECT_EQ(desk.app_name(), "別名");
  EXPECT_EQ(desk.app_version(), "3.0");
  // Even an identity given after the reading does not displace the name from the file.
  desk.setup(identity_setup("ほか", "9", ""));
  EXPECT_EQ(desk.app_name(), "別名");

  Desk fresh;
  FeedbackSetup where;
  where.here = dir / "nowhere";
  fresh.setup(where);
  // The program's own name without ".exe": it also names the folder of the local copies.
  EXPECT_EQ(fresh.app_name(), "unit_tests");
  EXPECT_EQ(fresh.app_version(), "");
}

// Keeps the shipped example valid. Its port and recipient differ from the built-in 25 and empty
// text, so they show that the file's values really arrive; mail_method and mail_subject are the
// same as the defaults.
TEST(FeedbackSettings, TheExampleFileReadsCleanly) {
  const std::string path = std::string(KASANEMI_SOURCE_DIR) + "/assets/feedback.ini";
  const Config cfg = read_config(path);
  EXPECT_EQ(cfg.at("_state"), "読み込みました: " + path);
  EXPECT_EQ(cfg.at("mail_method"), "下書き");
  EXPECT_EQ(cfg.at("mail_to"), "support@example.com");
  EXPECT_EQ(cfg.at("smtp_port"), "587");
  EXPECT_EQ(cfg.at("mail_subject"), "[{種別}] {アプリ}{版} {標題}");
  EXPECT_EQ(cfg.at("send_teams"), "はい");
}

}  // namespace
}  // namespace kasanemi::feedback
