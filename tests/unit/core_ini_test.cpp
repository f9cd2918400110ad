/*
 * Feeds small INI texts to parse_ini and checks what comes back: a document when ok is set,
 * otherwise an error with a kind and a one-line description. Parsed sections are copied into plain
 * Expected values so that a whole document, order included, is compared at once. [DEFAULT] is kept
 * apart from the ordinary sections, and the lookup test shows how get and items fall back to it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ini.h"

namespace kasanemi {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries is a list of pairs and not a map, so the order of the settings in the text is part of
// what is compared.
struct Expected {
  std::string name;
  Entries entries;
};

// Takes only what sections() lists; the settings of [DEFAULT] are compared separately through
// defaults().
std::vector<Expected> sections_of(const IniDocument& document) {
  std::vector<Expected> out;
  for (const auto& section : document.sections()) out.push_back({section.name, section.entries});
  return out;
}

// Found through the argument's namespace when the vectors of Expected are compared, so it has to
// stay in the same namespace as the type.
bool operator==(const Expected& a, const Expected& b) {
  return a.name == b.name && a.entries == b.entries;
}

// GoogleTest finds this by name when an expectation fails; without it a section would be printed
// as raw bytes.
void PrintTo(const Expected& e, std::ostream* os) {
  *os << "[" << e.name << "] " << ::testing::PrintToString(e.entries);
}

// Blank lines inside a value are held back until another continuation line arrives: the one
// between "second" and "third" stays, the two before "next" go. A comment line within a value
// leaves no blank behind, and a value that starts on the following line keeps its empty first
// line, giving "\na\nb". [DEFAULT] may be opened twice and its settings add up, but [default] is
// an ordinary section because case counts.
TEST(CoreIni, ParsesWellFormedDocuments) {
  const struct {
    std::string text;
    std::vector<Expected> sections;
    Entries defaults;
  } cases[] = {
      {"[s]\nk = v\nk2: v2\n", {{"s", {{"k", "v"}, {"k2", "v2"}}}}, {}},
      // The key ends at the first delimiter of either kind.
      {"[s]\nurl = http://x:80/?a=b\nt: a = b\n",
       {{"s", {{"url", "http://x:80/?a=b"}, {"t", "a = b"}}}},
       {}},
      // Comments are full lines only; text after a value is part of it.
      {"[s]\nk = value ; remark\nh = a # b\n",
       {{"s", {{"k", "value ; remark"}, {"h", "a # b"}}}},
       {}},
      {"# top\n; top\n\n[s]\n  # indented comment\nk=1\n", {{"s", {{"k", "1"}}}}, {}},
      {"[s]\nk =\nj:\n", {{"s", {{"k", ""}, {"j", ""}}}}, {}},
      {"[s]\nk\t = \tv w\t\n", {{"s", {{"k", "v w"}}}}, {}},
      // Continuation lines: inner blank lines kept, trailing ones dropped.
      {"[s]\nk = first\n  second\n\n  third\n\n\nnext = 2\n",
       {{"s", {{"k", "first\nsecond\n\nthird"}, {"next", "2"}}}},
       {}},
      {"[s]\nk =\n    a\n    b\n", {{"s", {{"k", "\na\nb"}}}}, {}},
      {"[s]\nk = a\n  # c\n  b\n", {{"s", {{"k", "a\nb"}}}}, {}},
      {"[s]\nk = a\n\u3000b\n", {{"s", {{"k", "a\nb"}}}}, {}},
      // Deeper indentation wins even over text that looks like a header or a setting.
      {"[s]\nk = 1\n  [t]\n  x = y\n", {{"s", {{"k", "1\n[t]\nx = y"}}}}, {}},
      // Same indentation starts a new setting; deeper than that continues it.
      {"  [s]\n  a = 1\n  b = 2\n    c\n", {{"s", {{"a", "1"}, {"b", "2\nc"}}}}, {}},
      // A header ends any value, so the indented line below it is a setting.
      {"[s]\nk = 1\n[t]\n  x = y\n", {{"s", {{"k", "1"}}}, {"t", {{"x", "y"}}}}, {}},
      {"[s]\r\nk = v\r\n  w\r\n", {{"s", {{"k", "v\nw"}}}}, {}},
      {"[s] trailing\nk=1", {{"s", {{"k", "1"}}}}, {}},
      // Names compare with case.
      {"[S]\nKey=1\nkey=2\n[s]\nKey=3\n",
       {{"S", {{"Key", "1"}, {"key", "2"}}}, {"s", {{"Key", "3"}}}},
       {}},
      {"[DEFAULT]\nd = 0\n[default]\nd = 1\n", {{"default", {{"d", "1"}}}}, {{"d", "0"}}},
      {"[DEFAULT]\na=1\n[s]\n[DEFAULT]\nb=2\n", {{"s", {}}}, {{"a", "1"}, {"b", "2"}}},
      {"", {}, {}},
      {"\n  \n# only a comment\n", {}, {}},
  };
  for (const auto& c : cases) {
    const auto result = parse_ini(c.text);
    // Ends the test before a document from a failed parse is compared, and shows the parser's own
    // message.
    ASSERT_TRUE(result.ok) << c.text << "\n" << result.error.description;
    EXPECT_EQ(sections_of(result.document), c.sections) << c.text;
    EXPECT_EQ(result.document.defaults().entries, c.defaults) << c.text;
  }
}

// Lines count from 1 and include blanks and comments, so the repeated k after two blank lines is
// reported at 5. The same "[]" differs by place: before any header it is a missing header, inside
// a section it is a parsing error. Opening [DEFAULT] again is allowed, yet repeating one of its
// keys there is a duplicate. An indented "[s]" with no value above it to continue is read as a
// header.
TEST(CoreIni, ReportsEachFormatErrorWithItsLine) {
  const struct {
    std::string text;
    std::string kind;
    int line;
  } cases[] = {
      {"k = v\n[s]\n", "MissingSectionHeaderError", 1},
      {"# c\n\n  k = v\n", "MissingSectionHeaderError", 3},
      {"[]\n[s]\n", "MissingSectionHeaderError", 1},
      {"[s]\njunk\n", "ParsingError", 2},
      {"[s]\n[]\n", "ParsingError", 2},
      {"[s]\n= v\n", "ParsingError", 2},
      {"[s]\n : v\n", "ParsingError", 2},
      {"[s]\na=1\n[t]\n[s]\n", "DuplicateSectionError", 4},
      {"[s]\nk=1\n[t]\n  [s]\n", "DuplicateSectionError", 4},
      {"[settings]\nlog = a\nlog = b\n", "DuplicateOptionError", 3},
      {"[s]\nk=1\n\n  \nk : 2\r\n", "DuplicateOptionError", 5},
      {"[DEFAULT]\na=1\n[DEFAULT]\na=2\n", "DuplicateOptionError", 4},
      // The first error stops the parse.
      {"[s]\nk=1\nk=2\njunk\n", "DuplicateOptionError", 3},
  };
  for (const auto& c : cases) {
    const auto result = parse_ini(c.text);
    ASSERT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error.kind, c.kind) << c.text;
    EXPECT_TRUE(result.error.description.starts_with(std::to_string(c.line) + " 行目: "))
        << result.error.description;
    EXPECT_EQ(result.error.description.find('\n'), std::string::npos) << result.error.description;
  }
}

TEST(CoreIni, DuplicateKeyMessageNamesKeyAndSection) {
  const auto result = parse_ini("[settings]\nlog = a\nlog = b\n");
  EXPECT_EQ(result.error.description,
            "3 行目: キー 'log' がセクション [settings] で重複しています");
}

// A key is looked up in its own section first and then in [DEFAULT]: "over" gives "s" in [s] but
// "d" in [t]. The fallback needs an existing section, so "missing" finds nothing even for
// "shared".
TEST(CoreIni, LookupsFallBackToDefault) {
  const auto result = parse_ini(
      "[DEFAULT]\nshared = d\nover = d\n"
      "[s]\nover = s\nown = 1\n"
      "[t]\n");
  ASSERT_TRUE(result.ok);
  const auto& document = result.document;

  const struct {
    std::string section;
    std::string key;
    std::optional<std::string> expected;
  } gets[] = {
      {"s", "over", "s"},         {"s", "shared", "d"},
      {"t", "over", "d"},         {"s", "own", "1"},
      {"t", "own", std::nullopt}, {"s", "Over", std::nullopt},
      {"S", "own", std::nullopt}, {"missing", "shared", std::nullopt},
      {"DEFAULT", "shared", "d"}, {"DEFAULT", "own", std::nullopt},
  };
  for (const auto& g : gets) {
    EXPECT_EQ(document.get(g.section, g.key), g.expected) << g.section << "/" << g.key;
  }

  // A section's own entries come first in file order, followed by the defaults it does not
  // override. For [s], "over" is therefore listed once, with the value "s", and "shared" comes
  // last.
  const struct {
    std::string section;
    Entries expected;
  } items[] = {
      {"s", {{"over", "s"}, {"own", "1"}, {"shared", "d"}}},
      {"t", {{"shared", "d"}, {"over", "d"}}},
      {"missing", {}},
  };
  for (const auto& i : items) EXPECT_EQ(document.items(i.section), i.expected) << i.section;

  EXPECT_TRUE(document.has_section("s"));
  // [DEFAULT] can be read through get but does not count as a section.
  EXPECT_FALSE(document.has_section("DEFAULT"));
  EXPECT_FALSE(document.has_section("S"));
}

}  // namespace
}  // namespace kasanemi
