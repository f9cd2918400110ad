/*
 * Checks that FAQ entries survive the trip between memory and Markdown text. Tables of small texts
 * go through parse_md and are compared as whole entries; other tests send entries through to_md
 * and compare both the exact text written and what parse_md makes of it. Random entries repeat
 * that round trip for 200 seeds. The writer's escapes exist to be undone by the reader, so a rule
 * changed on one side must be matched on the other. The last test covers decode_bytes, which turns
 * the bytes of a file into text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "faq/markdown.h"
#include "faq_generated_entries.h"

namespace kasanemi::faq {
namespace {

using Entries = std::vector<Entry>;

// A head is ## plus one blank plus at least one more character, counted in characters and not in
// bytes. So ## with two spaces is a head whose question trims to nothing, and that entry is
// dropped with its lines, while ## with a single ideographic space stays ordinary text. An escape
// removes exactly one backslash: two of them before ## come back as one.
TEST(FaqMarkdown, ParseFindsHeadsCategoriesAndAnswers) {
  const struct {
    const char* why;
    std::string text;
    Entries expected;
  } cases[] = {
      {"text before the first head is ignored",
       "# タイトル\nメモ\n## 質問1\n回答1\n", {{"質問1", "", "回答1"}}},
      {"the category line may follow blank lines and is not part of the answer",
       "## Q\n\n  \n分類: 使い方\n\n回答\n", {{"Q", "使い方", "回答"}}},
      {"full-width colon", "## Q\n分類：使い方\nA", {{"Q", "使い方", "A"}}},
      {"blanks around the word and colon", "## Q\nカテゴリ : 使い方\nA", {{"Q", "使い方", "A"}}},
      {"English word in any case", "## Q\nCategory:使い方\nA", {{"Q", "使い方", "A"}}},
      {"an empty category line is consumed", "## Q\n分類:\nA", {{"Q", "", "A"}}},
      {"only the first non-blank line can be the category", "## Q\nA\n分類: x", {{"Q", "", "A\n分類: x"}}},
      {"a category-like first answer line becomes the category", "## Q\ncategory: x\nrest",
       {{"Q", "x", "rest"}}},
      {"three number signs are an answer heading", "## Q\n### 小見出し\n本文", {{"Q", "", "### 小見出し\n本文"}}},
      {"no blank after ## is no head", "## Q\n##質問\n", {{"Q", "", "##質問"}}},
      {"an ideographic space after ## makes a head", "##\u3000質問\nA", {{"質問", "", "A"}}},
      {"trailing blanks of a head are dropped", "##   Q \u3000\t\nA", {{"Q", "", "A"}}},
      {"## and one blank is an ordinary line", "## Q\n## \nA", {{"Q", "", "## \nA"}}},
      {"## and two blanks opens an entry dropped with its lines", "## Q\nA\n##  \nlost\n## R\nB",
       {{"Q", "", "A"}, {"R", "", "B"}}},
      {"a head inside a fenced block is part of the answer", "## Q\n```\n## inside\n```\n## R\nB",
       {{"Q", "", "```\n## inside\n```"}, {"R", "", "B"}}},
      {"a tilde fence closes only with tildes at least as long", "## Q\n~~~~\n```\n## in\n~~~\n~~~~\n",
       {{"Q", "", "~~~~\n```\n## in\n~~~\n~~~~"}}},
      {"a fence that nothing closes is no fence", "## Q\n```\n## R\nB", {{"Q", "", "```"}, {"R", "", "B"}}},
      {"a fence before the first head hides its heads", "```\n## example\n```\n## Q\nA", {{"Q", "", "A"}}},
      {"an escaped head line loses one backslash", "## Q\n\\## 注意\n\\\\## x\n\\# h1\n\\##y",
       {{"Q", "", "## 注意\n\\## x\n\\# h1\n\\##y"}}},
      {"an escaped fence line loses one backslash and opens nothing", "## Q\n\\```\n## R\n\\  ~~~ x",
       {{"Q", "", "```"}, {"R", "", "  ~~~ x"}}},
      {"line breaks of a question and a category travel as references",
       "## 一行目&#10;二行目&#13;&#10;&#38;#10;&amp;\n分類: a&#10;b\nA", {{"一行目\n二行目\r\n&#10;&amp;", "a\nb", "A"}}},
      {"CR LF and lone CR are line ends", "## Q\r\n分類: c\r\nA1\rA2\r\n", {{"Q", "c", "A1\nA2"}}},
      {"leading empty lines and trailing white space of the answer go, indentation stays",
       "## Q\n\n\n    code\n  \n\n", {{"Q", "", "    code"}}},
      {"an entry may have no answer", "## Q1\n## Q2\n", {{"Q1", "", ""}, {"Q2", "", ""}}},
      {"no head at all", "# only a title\ntext\n", {}},
      {"blanks inside a question stay", "##\t質問 \u3000 の\u2028続き\u2029\nA", {{"質問 \u3000 の\u2028続き", "", "A"}}},
      {"one multi-byte blank alone is an ordinary line", "## Q\n##\u3000\nA", {{"Q", "", "##\u3000\nA"}}},
      {"a no-break space is a blank, a zero-width space is not", "## Q\n##\u00a0x\n##\u200bx",
       {{"Q", "", ""}, {"x", "", "##\u200bx"}}},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the why text names the row that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(parse_md(c.text), c.expected) << c.why;
}

// A head with a long run of blanks before its last word once made the reader try every
// split of the run: minutes for this line.
TEST(FaqMarkdown, LongRunsOfBlanksInAHeadReadInOnePass) {
  // No time limit is checked: with 400000 blanks, a scan that restarts at each blank shows up as a
  // test that hardly ends.
  const std::string blanks(400000, ' ');
  EXPECT_EQ(parse_md("## x" + blanks + "y\nA\n"), (Entries{{"x" + blanks + "y", "", "A"}}));
  // Runs on either side of the question are trimmed, whereas the run between x and y above is kept
  // whole.
  EXPECT_EQ(parse_md("##" + blanks + "y" + blanks + "\nA\n"), (Entries{{"y", "", "A"}}));
  // Blanks alone after ## open an entry without a question, so the line A is lost with it and Q
  // keeps an empty answer.
  EXPECT_EQ(parse_md("## Q\n##" + blanks + "\nA\n"), (Entries{{"Q", "", ""}}));
}

TEST(FaqMarkdown, WritesTheLayoutAndReadsItBack) {
  // The blanks around the first question and category, and the newline and space ending its
  // answer, are there to be trimmed. The ## inside the closed fence of the last entry must come
  // out without a backslash.
  const Entries entries{{" 検索のしかた ", " 使い方 ", "1. 入力\n2. 実行\n\n| a | b |\n|---|---|\n| 1 | 2 |\n "},
                        {"空の回答", "", ""},
                        {"分類なし", "", "### 手順\n```\n## コード\n```"}};
  const std::string md = to_md(entries, {}, "カサネミ");
  EXPECT_EQ(md,
            "# FAQ（カサネミ）\n\n"
            "<!-- 「## 」で始まる行が質問です。その次の「分類:」の行は任意。\n"
            "     回答の中で見出しを使うときは ### 以下にしてください。 -->\n\n"
            "## 検索のしかた\n分類: 使い方\n\n1. 入力\n2. 実行\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n"
            "## 空の回答\n\n"
            "## 分類なし\n\n### 手順\n```\n## コード\n```\n");
  // The result is compared with a trimmed copy and not with entries, because the outer blanks are
  // gone once written.
  const Entries back = parse_md(md);
  const Entries expected{{"検索のしかた", "使い方", "1. 入力\n2. 実行\n\n| a | b |\n|---|---|\n| 1 | 2 |"},
                         {"空の回答", "", ""},
                         {"分類なし", "", "### 手順\n```\n## コード\n```"}};
  EXPECT_EQ(back, expected);

  // A given title replaces the whole heading, app name included; with neither of them the heading
  // is plain FAQ.
  EXPECT_TRUE(to_md({}, "手引き", "カサネミ").starts_with("# 手引き\n\n<!--"));
  EXPECT_TRUE(to_md({}, {}, {}).starts_with("# FAQ\n\n<!--"));
  EXPECT_TRUE(to_md({}, {}, {}).ends_with("-->\n"));
}

// What the writer does to each thing the reader would otherwise misread.
TEST(FaqMarkdown, TheWriterEscapesWhatTheReaderWouldMisread) {
  // A fence is judged within its own answer. If nothing closes it there, the fence line and the ##
  // under it both get a backslash, since a fence in a later entry could otherwise close it and
  // hide the heads between. An answer that starts like a category line gets an empty 分類: line
  // above it when the entry has no category, because the reader takes only the first non-blank
  // line as one.
  const struct {
    const char* why;
    Entry entry;
    std::string written;  // the entry's part of the file
  } cases[] = {
      {"a heading line in an answer", {"Q", "", "前\n## 注意\n後"}, "## Q\n\n前\n\\## 注意\n後\n"},
      {"an escaped-looking line keeps its backslash", {"Q", "", "\\## x"}, "## Q\n\n\\\\## x\n"},
      {"## and two blanks", {"Q", "", "a\n##  \nb"}, "## Q\n\na\n\\##  \nb\n"},
      {"a heading inside a fence stays", {"Q", "", "```\n## in\n```"}, "## Q\n\n```\n## in\n```\n"},
      {"a fence that nothing closes in its answer", {"Q", "", "```\n## in"}, "## Q\n\n\\```\n\\## in\n"},
      {"a category-like first line under no category", {"Q", "", "分類: x\ny"}, "## Q\n分類:\n\n分類: x\ny\n"},
      {"a category-like first line under a category", {"Q", "c", "category: x"}, "## Q\n分類: c\n\ncategory: x\n"},
      {"the first line keeps its indentation", {"Q", "", "    code\n    more"}, "## Q\n\n    code\n    more\n"},
      {"line breaks in a question", {"一\n二", "", "A"}, "## 一&#10;二\n\nA\n"},
      {"a reference in a question", {"&#10; &x", "", ""}, "## &#38;#10; &x\n"},
  };
  const std::string top = to_md({});
  for (const auto& c : cases) {
    const std::string md = to_md({c.entry});
    // top is the text written for no entries, so cutting it off leaves the entry; the extra 1
    // skips the blank line between the two.
    EXPECT_EQ(md.substr(top.size() + 1), c.written) << c.why;
    const Entries back = parse_md(md);
    // Stops the test before back[0] is read from an empty list, and catches an answer line misread
    // as a second head.
    ASSERT_EQ(back.size(), 1u) << c.why;
    EXPECT_EQ(back[0].question, c.entry.question) << c.why;
    EXPECT_EQ(back[0].category, c.entry.category) << c.why;
    EXPECT_EQ(back[0].answer, trim_end(c.entry.answer)) << c.why;
  }
}

// Equality is exact here, without any trimming, so generated_entries has to yield entries already
// in the form the reader returns, for example with no blanks around a question.
TEST(FaqMarkdown, WhatTheWriterWritesTheReaderReadsBackUnchanged) {
  for (unsigned seed = 1; seed <= 200; ++seed) {
    // A fresh generator for each round makes a failure repeatable from the printed seed, without
    // running the rounds before it.
    std::mt19937 random(seed);
    const Entries entries = generated_entries(random, 12);
    const std::string md = to_md(entries, {}, "カサネミ");
    const Entries back = parse_md(md);
    ASSERT_EQ(back, entries) << "seed " << seed << "\n" << md;
  }
}

// Some bytes are valid in more than one encoding, so the choice between them matters. A4 B7 is two
// half-width katakana in Shift_JIS but し in EUC-JP, and EUC-JP is expected. 82 A0 B1 B2 cannot be
// EUC-JP, as 82 starts no character there, so it reads as あ and two half-width katakana. Where no
// encoding fits, each bad byte becomes one U+FFFD and the ASCII between them survives.
TEST(FaqMarkdown, DecodesTheThreeEncodingsAndFallsBackToReplacement) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"## 質問\n", "## 質問\n"},
      {"\xEF\xBB\xBF## 質問\n", "## 質問\n"},
      {"## \x8E\xBF\x96\xE2\n", "## 質問\n"},  // Shift_JIS
      {"## \xBC\xC1\xCC\xE4\n", "## 質問\n"},  // EUC-JP
      {"## \x82\x20\xA4\x20x", "## \uFFFD \uFFFD x"},  // invalid in all three
      // Kana only: valid Shift_JIS as half-width katakana, but it reads as EUC-JP.
      {"## \xA4\xB7\xA4\xC4\xA4\xE2\xA4\xF3\n", "## しつもん\n"},
      {"\xA5\xAB\xA5\xBF\xA5\xAB\xA5\xCA", "カタカナ"},
      // Half-width katakana in Shift_JIS among kana stays Shift_JIS.
      {"\x82\xA0\xB1\xB2", "あｱｲ"},
      {"\x8E\xBF\x96\xE2\xB1", "質問ｱ"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_bytes(c.bytes), c.text);
}

}  // namespace
}  // namespace kasanemi::faq
