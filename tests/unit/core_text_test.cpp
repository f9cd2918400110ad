#include <gtest/gtest.h>

#include <string>

#include "core/text.h"

namespace kasanemi {
namespace {

TEST(CoreText, TrimRemovesOnlyUnicodeWhiteSpaceAtTheEdges) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n x\r\n", "x"},
      {"\u3000全角\u3000", "全角"},
      {"\u00A0a\u2003", "a"},              // no-break and em space are White_Space
      {"a\u3000b", "a\u3000b"},            // inner blanks stay
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not White_Space
      {"\u3000 \t", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

// Widths add up per character: "ab時刻 " is 1 + 1 + 2 + 2 + 1 = 7. Byte or code point counts would
// misalign such text in a terminal table.
TEST(CoreText, DisplayWidthCountsWideFullAndAmbiguousAsTwo) {
  const struct {
    std::string input;
    int expected;
  } cases[] = {
      {"", 0},           {"abc", 3}, {"時刻", 4}, {"—", 2},  // U+2014, ambiguous
      {"■", 2},                                              // ambiguous
      {"é", 2},                                              // Latin-1 letters are ambiguous too
      {"Ａ", 2},                                             // fullwidth
      {"ｱ", 1},                                              // halfwidth katakana
      {"\U0001F600", 2},                                     // wide, outside the BMP
      {"ab時刻 ", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(display_width(c.input), c.expected) << c.input;
}

// The width is a minimum in columns. "時刻" takes 4, so 14 adds ten spaces, while 3 leaves it as it
// is instead of cutting a character. A negative width adds nothing.
TEST(CoreText, PadFillsToColumnsAndNeverCuts) {
  const struct {
    std::string input;
    int width;
    std::string expected;
  } cases[] = {
      {"時刻", 14, "時刻" + std::string(10, ' ')},
      {"■x", 4, "■x "},
      {"", 3, "   "},
      {"abc", 3, "abc"},
      {"abcdef", 2, "abcdef"},
      {"時刻", 3, "時刻"},
      {"x", -1, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(pad(c.input, c.width), c.expected) << c.input;
}

// Folding is for comparing and may change the length: "ß" becomes "ss" and the ligature becomes
// "ffi". Lower-casing keeps both, and looks at a sigma's place in the word.
TEST(CoreText, LowerAndFoldDifferWhereUnicodeSaysSo) {
  const struct {
    std::string input;
    std::string lower;
    std::string folded;
  } cases[] = {
      {"ABC Ｑ", "abc ｑ", "abc ｑ"},
      {"ÀÉÎ", "àéî", "àéî"},
      {"Straße", "straße", "strasse"},
      {"ΣΑΣ", "σας", "σασ"},        // final sigma only when lower-casing
      {"İ", "i\u0307", "i\u0307"},  // root locale, not Turkish
      {"ﬃ", "ﬃ", "ffi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.input), c.lower) << c.input;
    EXPECT_EQ(fold_case(c.input), c.folded) << c.input;
  }
}

TEST(CoreText, Utf32ConversionRoundTripsAndReplacesWhatCannotBeEncoded) {
  EXPECT_EQ(to_utf32("a時\U0001F600"), std::u32string(U"a時\U0001F600"));
  EXPECT_EQ(to_utf8(U"a時\U0001F600"), "a時\U0001F600");

  // A cut-off sequence gives one replacement character, not one for each byte. The first literal
  // is split because "b" is a hex digit and would otherwise be taken into the \xFF escape.
  const struct {
    std::string utf8;
    std::u32string utf32;
  } lossy_in[] = {
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xE6\x99", U"\uFFFD"},
  };
  for (const auto& c : lossy_in) EXPECT_EQ(to_utf32(c.utf8), c.utf32);

  // A lone surrogate and the first value past U+10FFFF. They are built by cast because a character
  // escape may not name them.
  const std::u32string bad_code_points[] = {
      std::u32string(1, static_cast<char32_t>(0xD800)),
      std::u32string(1, static_cast<char32_t>(0x110000)),
  };
  for (const auto& c : bad_code_points) EXPECT_EQ(to_utf8(c), "\uFFFD");
}

TEST(CoreText, ReplaceAllJoinAndStripChars) {
  const struct {
    std::string text, from, to, expected;
  } replaced[] = {
      {"a\nb\n", "\n", "\n\n", "a\n\nb\n\n"},  // what was put in is not searched again
      {"{版}{版}", "{版}", "v1", "v1v1"},
      {"abc", "", "x", "abc"},                  // nothing to look for changes nothing
      {"", "a", "b", ""},
  };
  for (const auto& c : replaced) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.expected) << c.text;

  // The second argument is a set of characters and not a prefix: " ._" strips any mix of them from
  // both ends, and those inside stay.
  const struct {
    std::string text, chars, expected;
  } stripped[] = {
      {"\"'値'\"", "\"", "'値'"},
      {"__a_b__", "_", "a_b"},
      {" ._", " ._", ""},
      {"値", "\"", "値"},
  };
  for (const auto& c : stripped) EXPECT_EQ(strip_chars(c.text, c.chars), c.expected) << c.text;

  // Empty items still get their separators, which keeps blank lines.
  EXPECT_EQ(join({"一", "", "三"}, "\n"), "一\n\n三");
  EXPECT_EQ(join({}, ", "), "");
  EXPECT_EQ(join({"only"}, ", "), "only");

  EXPECT_EQ(trim_end(" 行\u3000\t\n"), " 行");  // the start is kept
  EXPECT_EQ(trim_end("\u3000 "), "");
}

TEST(CoreText, CutsNeverInsideACharacter) {
  const struct {
    std::string text;
    std::size_t max;
    std::string kept;
  } cases[] = {
      {"abc", 3, "abc"}, {"abc", 2, "ab"}, {"あい", 6, "あい"}, {"あい", 5, "あ"},
      {"あい", 3, "あ"},  {"あい", 2, ""},  {"a\xF0\x9F\x98\x80", 4, "a"}, {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf8(c.text, c.max), c.kept) << c.text << " " << c.max;
}

TEST(CoreText, ControlCharactersAreWrittenAsEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "a\\nb"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("\0\x1b\x7f", 3), "\\x00\\x1b\\x7f"},
      {"x\u2028y\u2029z\u0085", "x\\u2028y\\u2029z\\u0085"},
      {"日本語 — ■", "日本語 — ■"},  // other characters stay, the three-byte ones near U+2028 included
      {"\xE2\x80\xA7\xC2\xA0", "\xE2\x80\xA7\xC2\xA0"},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(on_one_line(text), written) << text;
}

}  // namespace
}  // namespace kasanemi
