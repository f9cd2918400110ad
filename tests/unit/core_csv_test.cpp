/*
 * Checks the CSV writer for single cells and the parser for whole texts, first each against fixed
 * examples, then together: rows joined from written cells must parse back unchanged.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/csv.h"

namespace kasanemi {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// A comma, a double quote, CR or LF brings on quoting; spaces, semicolons, tabs and backslashes do
// not. Inner quotes are doubled, so a lone quote becomes four.
TEST(CsvCell, QuotesOnlyWhenNeeded) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"起動 区分", "起動 区分"},
      {"a;b\tc", "a;b\tc"},
      {"1,234", "\"1,234\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line1\nline2", "\"line1\nline2\""},
      {"report\r2024.txt", "\"report\r2024.txt\""},
      {"crlf\r\n", "\"crlf\r\n\""},
      {"C:\\Apps\\カサネミ.exe", "C:\\Apps\\カサネミ.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_cell(c.text), c.expected) << c.text;
}

// Outside quotes CR, LF and CRLF each end one row; inside they are kept as data. A final line
// ending adds no row, but a blank line between rows gives one empty field. A quote in mid-field is
// literal, and an unclosed one runs to the end of the text.
TEST(CsvParse, ReadsRowsAndQuotedFields) {
  const struct {
    std::string text;
    Rows expected;
  } cases[] = {
      {"", {}},
      {"a", {{"a"}}},
      {"a,b\n", {{"a", "b"}}},
      {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a\rb\nc", {{"a"}, {"b"}, {"c"}}},
      {",\n", {{"", ""}}},
      {"a,\"\",b", {{"a", "", "b"}}},
      {"\"x,y\",\"he said \"\"no\"\"\"\n", {{"x,y", "he said \"no\""}}},
      {"\"two\r\nlines\",z\nnext", {{"two\r\nlines", "z"}, {"next"}}},
      {"\"ends with CR\r\"\r", {{"ends with CR\r"}}},
      {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
      {"ab\"c,d", {{"ab\"c", "d"}}},
      {"\"unclosed,\nrest", {{"unclosed,\nrest"}}},
      {"実行日時,EXEパス\n2026-09-06 14:39:00,/opt/カサネミ\n",
       {{"実行日時", "EXEパス"}, {"2026-09-06 14:39:00", "/opt/カサネミ"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_csv(c.text), c.expected) << c.text;
}

TEST(CsvParse, ReadsBackWhatCellsWrite) {
  const Rows cases[] = {
      {{"", ""}},
      {{"plain", "1,5", "q\"uote", "multi\nline"}},
      {{"\"\"", ",", "\n\n", "末尾,"}, {"second", "row"}},
      {{"only"}},
  };
  for (const auto& rows : cases) {
    for (const char* ending : {"\n", "\r\n"}) {
      std::string text;
      for (const auto& row : rows) {
        // The comma goes before each cell but the first, so two empty cells are written as a
        // single comma.
        for (std::size_t i = 0; i < row.size(); ++i) text += (i ? "," : "") + csv_cell(row[i]);
        text += ending;
      }
      EXPECT_EQ(parse_csv(text), rows) << text;
    }
  }
}

}  // namespace
}  // namespace kasanemi
