/*
 * Checks the message builder from the reader's side. A field from header_field is split at its
 * line breaks to measure the lines, then unfolded and decoded again, so the tests compare what
 * arrives rather than where each break or encoded word falls. Whole messages from mime_message are
 * checked for header order, part layout and line endings, and address_list for the bare addresses
 * it takes from the same kind of list.
 */
#include <gtest/gtest.h>


#include "core/base64.h"
#include "core/codec.h"
#include "feedback/mime.h"
#include "feedback_support.h"

namespace kasanemi::feedback {
namespace {

// Splits at CR LF only, so a bare LF stays inside its line. The text after the last pair is kept
// even when it is empty, so an empty text gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The header's value as a reader sees it: unfolded, encoded words decoded, the blanks
// between two adjacent encoded words dropped.
std::string read_back(const std::string& field) {
  std::string unfolded = testing::replace_all(field, "\r\n ", " ");
  unfolded = unfolded.substr(unfolded.find(": ") + 2);
  const std::string open = "=?utf-8?b?";
  std::string out;
  std::size_t at = 0;
  bool after_word = false;
  for (auto start = unfolded.find(open); start != std::string::npos; start = unfolded.find(open, at)) {
    const auto end = unfolded.find("?=", start + open.size());
    if (end == std::string::npos) break;
    const std::string between = unfolded.substr(at, start - at);
    if (!(after_word && between.find_first_not_of(' ') == std::string::npos)) out += between;
    out += base64_decode(unfolded.substr(start + open.size(), end - start - open.size())).value_or("<bad>");
    at = end + 2;
    after_word = true;
  }
  return out + unfolded.substr(at);
}

// Holds a field to the usual mail limits: 78 characters a line without the CR LF, a blank at the
// start of each continuation, and 75 characters for an encoded word with its markers.
void expect_well_folded(const std::string& field) {
  const auto lines = lines_of(field);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 78u) << field;
    if (i) {
      EXPECT_EQ(lines[i].front(), ' ') << field;
    }
  }
  for (auto start = field.find("=?"); start != std::string::npos; start = field.find("=?", start + 2)) {
    // The ten characters of =?utf-8?b? are skipped, so the end marker is looked for in the
    // payload.
    const auto end = field.find("?=", start + 10);
    ASSERT_NE(end, std::string::npos) << field;
    EXPECT_LE(end + 2 - start, 75u) << field;
    start = end;
  }
}

// Each case must come back as read, which differs from value only where the field is rewritten: a
// semicolon between addresses becomes a comma, and quotes around a name vanish once the name is
// encoded. The literal =?utf-8?b?QQ==?= has to be encoded itself, because a reader would otherwise
// show it as A.
TEST(FeedbackMime, HeaderFieldsFoldAndEncodeWhatIsNotAscii) {
  const struct {
    std::string name;
    std::string value;
    bool addresses;
    std::string read;  // what a reader gets back
  } cases[] = {
      {"Subject", "hello world", false, "hello world"},
      {"Subject", "[問合せ] カサネミ v1.21（画面 v22） 保存できない", false, "[問合せ] カサネミ v1.21（画面 v22） 保存できない"},
      {"Subject", std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(50, 'z'), false,
       std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(50, 'z')},
      {"Subject", "長い件名" + std::string(30, 'a') + "ですよ。😀を含む長い長い長い長い長い長い長い長い長い長い長い長い件名", false,
       "長い件名" + std::string(30, 'a') + "ですよ。😀を含む長い長い長い長い長い長い長い長い長い長い長い長い件名"},
      {"Subject", "=?utf-8?b?QQ==?= literal", false, "=?utf-8?b?QQ==?= literal"},
      {"To", "a@example.com, b@example.com", true, "a@example.com, b@example.com"},
      {"To", "山田 太郎 <taro@example.com>, b@example.com", true, "山田 太郎 <taro@example.com>, b@example.com"},
      {"From", "\"問合せ 窓口\" <desk@example.com>", true, "問合せ 窓口 <desk@example.com>"},
      {"Cc", "a@x;\n b@y", true, "a@x, b@y"},
      {"To", "\"Yamada, Taro\" <taro@example.com>, 窓口 <desk@example.com>", true,
       "\"Yamada, Taro\" <taro@example.com>, 窓口 <desk@example.com>"},
      {"To", "Team: a@x, \"B, b\" <b@y>;, c@z", true, "Team: a@x, \"B, b\" <b@y>;, c@z"},
      {"To", "Nobody:;", true, "Nobody:;"},
  };
  for (const auto& c : cases) {
    const std::string field = header_field(c.name, c.value, c.addresses);
    EXPECT_EQ(field.rfind(c.name + ": ", 0), 0u) << field;
    expect_well_folded(field);
    EXPECT_EQ(read_back(field), c.read) << field;
  }
  // On one line this would take 101 characters. Two addresses fill 56 and the third would bring
  // the line to 82, so the only break comes after the second; a break after each address would
  // give four lines.
  const std::string list = header_field("To", "first.person@example.com, second.person@example.com, "
                                              "third.person@example.com, fourth@example.com", true);
  EXPECT_EQ(lines_of(list).size(), 2u) << list;
}

// Returns the repaired text, not a yes or no: a line equal to its own repair held valid UTF-8
// already.
std::string valid_utf8(const std::string& bytes) { return kasanemi::decode_utf8_lossy(bytes); }

// Text no header line may break: invalid UTF-8, control characters, words longer than a line.
TEST(FeedbackMime, HostileTextStaysWithinTheLineLimits) {
  const std::string long_word(121, 'w');
  const std::string huge_word(2500, 'h');
  const struct {
    std::string name;
    std::string value;
    bool addresses;
    std::string read;
    bool short_lines;  // every line within 78 (a break is possible everywhere)
  } cases[] = {
      {"Subject", std::string(49, '\x80'), false, "", true},
      {"Subject", "ok \xe3\x81 \xff\xfe end", false, "ok \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd end", true},
      {"Subject", "see " + long_word + " now", false, "see " + long_word + " now", true},
      {"Subject", long_word, false, long_word, true},
      {"Subject", huge_word, false, huge_word, true},
      {"Subject", "a\x01" "b\x7f" "\tc", false, "a b c", true},
      {"To", std::string(200, 'x') + "\x01" + std::string(900, 'y') + "@example.com", true, "", false},
      // A quoted name without blanks offers no break: it keeps its line, whole.
      {"To", "\"" + std::string(300, 'q') + "\" <q@x>", true, "\"" + std::string(300, 'q') + "\" <q@x>", false},
  };
  for (const auto& c : cases) {
    const std::string field = header_field(c.name, c.value, c.addresses);
    for (const auto& line : lines_of(field)) {
      // 78 is the length to aim for and 998 the most a mail line may hold; the larger one applies
      // where the text offers no place to break.
      EXPECT_LE(line.size(), c.short_lines ? 78u : 998u) << field.substr(0, 200);
      EXPECT_EQ(valid_utf8(line), line);
      // Read as unsigned, since the bytes of a multi-byte character may be negative as char and
      // would fail the comparison with 0x20.
      for (unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << field.substr(0, 200);
    }
    if (!c.read.empty()) {
      EXPECT_EQ(read_back(field), c.read) << field.substr(0, 200);
    }
  }
  // 49 continuation bytes read back as one replacement character each.
  std::string replaced;
  for (int i = 0; i < 49; ++i) replaced += "\xef\xbf\xbd";
  EXPECT_EQ(read_back(header_field("Subject", std::string(49, '\x80'))), replaced);
}

TEST(FeedbackMime, MessageHasTheHeaderOrderAndTheParts) {
  // From and Cc are empty and must leave no line behind; the true adds X-Unsent, which the second
  // message, with false, goes without.
  const std::string single = mime_message({"件名", "", "to@x", "", true, "", ""}, "本文\n", {});
  const auto lines = lines_of(single);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0].rfind("Subject: =?utf-8?b?", 0), 0u);
  EXPECT_EQ(lines[1], "To: to@x");
  EXPECT_EQ(lines[2], "X-Unsent: 1");
  EXPECT_EQ(lines[3], "MIME-Version: 1.0");
  EXPECT_EQ(lines[4], "Content-Type: text/plain; charset=\"utf-8\"");
  EXPECT_EQ(lines[5], "Content-Transfer-Encoding: base64");
  EXPECT_EQ(lines[6], "");
  // The body is encoded with its LF untouched; its seven bytes make twelve base64 characters, so
  // one line holds it all.
  EXPECT_EQ(base64_decode(lines[7]), "本文\n");
  EXPECT_EQ(single.find("Date:"), std::string::npos);
  EXPECT_EQ(single.find("Message-ID:"), std::string::npos);
  EXPECT_EQ(single.find("\n", 0) - 1, single.find("\r\n"));  // every line ends in CR LF
  EXPECT_EQ(testing::replace_all(single, "\r\n", "").find('\n'), std::string::npos);

  const std::string mixed = mime_message({"s", "from@x", "to@x", "cc@x", false, "", ""}, "b",
                                         {{"a.png", "image/png", "PNG"},
                                          {"画面_20250401_090507.png", "", "X"},
                                          {"odd.bin", "bad type\r\nX-Injected: 1", "Y"}});
  const auto m = lines_of(mixed);
  EXPECT_EQ(m[0], "Subject: s");
  EXPECT_EQ(m[1], "From: from@x");
  EXPECT_EQ(m[2], "To: to@x");
  EXPECT_EQ(m[3], "Cc: cc@x");
  EXPECT_EQ(m[4], "MIME-Version: 1.0");
  const std::string type = "Content-Type: multipart/mixed; boundary=\"";
  ASSERT_TRUE(m[5].starts_with(type) && m[5].ends_with("\"") && m[5].size() > type.size() + 1) << m[5];
  const std::string mark = m[5].substr(type.size(), m[5].size() - type.size() - 1);
  EXPECT_NE(mixed.find("\r\n--" + mark + "\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"), std::string::npos);
  EXPECT_NE(mixed.find("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"a.png\"\r\n\r\nUE5H\r\n"),
            std::string::npos);
  // An empty type falls back to application/octet-stream, and a name outside ASCII is written as
  // percent escapes of its UTF-8 bytes: 画 becomes %E7%94%BB.
  EXPECT_NE(mixed.find("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment;\r\n filename*=utf-8''%E7%94%BB%E9%9D%A2_20250401_090507.png\r\n"),
            std::string::npos)
      << mixed;
  // The type with a CR LF in it must not open a header line of its own.
  EXPECT_EQ(mixed.find("X-Injected"), std::string::npos);
  EXPECT_TRUE(mixed.ends_with("\r\n--" + mark + "--\r\n"));
}

TEST(FeedbackMime, LongFileNamesContinueOverSeveralLines) {
  // Eighteen characters of three bytes each take 162 characters as percent escapes, too many for
  // one line.
  const std::string name = "とても長い名前の画面写真を添付します_" + std::string(30, 'a') + ".png";
  const std::string mail = mime_message({"s", "", "t@x", "", false, "", ""}, "b", {{name, "image/png", "x"}});
  const auto start = mail.find("Content-Disposition:");
  const std::string field = mail.substr(start, mail.find("\r\n\r\n", start) - start);
  expect_well_folded(field);
  std::string joined;
  // The pieces are numbered from 0 and joined in that order; the first number not found ends the
  // search.
  for (int n = 0;; ++n) {
    const std::string key = "filename*" + std::to_string(n) + "*=";
    const auto at = field.find(key);
    if (at == std::string::npos) break;
    const auto end = field.find_first_of(";\r", at);
    joined += field.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  }
  ASSERT_EQ(joined.rfind("utf-8''", 0), 0u) << field;
  std::string decoded;
  // Starts behind the seven characters of utf-8''. An escape such as %E7 gives one byte and takes
  // three characters, two skipped below and one by the loop.
  for (std::size_t i = 7; i < joined.size(); ++i) {
    if (joined[i] == '%') {
      decoded += static_cast<char>(std::stoi(joined.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += joined[i];
    }
  }
  EXPECT_EQ(decoded, name);
}

TEST(FeedbackMime, EnvelopeAddressesComeFromTheLists) {
  // Display names, comments, group names and routes fall away and empty entries are skipped, while
  // a comma in quotes does not split: the entry for "Doe, John" gives john@y alone. An address
  // without a domain, without its closing bracket or outside ASCII gives nothing.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"a@x", {"a@x"}},
      {"a@x, b@y; c@z", {"a@x", "b@y", "c@z"}},
      {"山田 <taro@x>, \"Doe, John\" <john@y>", {"taro@x", "john@y"}},
      {"a@x (desk), , b@y", {"a@x", "b@y"}},
      {"Team: a@x, b@y;, c@z", {"a@x", "b@y", "c@z"}},
      {"\"odd local\"@x", {"\"odd local\"@x"}},
      {"<@route:a@x>", {"a@x"}},
      {"", {}},
      // Not address lists: nothing for the envelope.
      {"taro", {}},
      {"a@", {}},
      {"Name <a@x", {}},
      {"山田@例え.jp", {}},
  };
  for (const auto& [text, addresses] : cases) EXPECT_EQ(address_list(text), addresses) << text;
}

}  // namespace
}  // namespace kasanemi::feedback
