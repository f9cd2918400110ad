#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/failure.h"
#include "ocr/ocr_engine.h"

namespace kasanemi {
namespace {

std::vector<OcrWord> words(std::initializer_list<const char*> texts) {
  std::vector<OcrWord> out;
  for (const char* text : texts) out.push_back({text, 0, 0, 10, 10});
  return out;
}

TEST(OcrEngine, JoinWordsPutsOneBlankOnlyBetweenAsciiWords) {
  const struct {
    std::vector<OcrWord> words;
    std::string expected;
  } cases[] = {
      {words({"Total", "12", "%"}), "Total 12%"},
      {words({"(", "a", ")"}), "(a)"},
      {words({"A", ","}), "A,"},
      {words({"$", "5"}), "$5"},
      {words({"日本", "語"}), "日本語"},
      {words({"PDF", "を"}), "PDFを"},
      {words({"を", "PDF"}), "をPDF"},
      {words({"a", "", "b"}), "a b"},  // an empty word adds nothing, not even a blank
      {words({"", "x"}), "x"},
      {words({"", ""}), ""},
      {words({"x", ".", "!", "?", ";", ":", "]", "}"}), "x.!?;:]}"},
      {words({"[", "{", "1"}), "[{1"},
      {words({"1", "2"}), "1 2"},
      {words({"Ａ", "B"}), "ＡB"},  // full-width letters are not ASCII
      {words({"e.g.", "UTF-8"}), "e.g. UTF-8"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(join_words(c.words), c.expected) << c.expected;
}

OcrLine line_at(double top, double left, double height, const char* text) { return {{text, left, top, 20, height}}; }

TEST(OcrEngine, LinesInOrderUseFixedBandsOfTheMedianHeight) {
  const struct {
    const char* name;
    std::vector<OcrLine> lines;
    std::vector<std::string> expected;
  } cases[] = {
      // heights 10 and 30: the upper middle value gives bands of 18, so tops 0 and 8 share a row
      {"upper middle", {line_at(0, 100, 10, "A"), line_at(8, 0, 30, "B")}, {"B", "A"}},
      // all heights 0: bands of 6; 2.9 rounds to row 0, 3.1 to row 1
      {"zero heights", {line_at(0, 30, 0, "a"), line_at(2.9, 20, 0, "b"), line_at(3.1, 10, 0, "c")}, {"b", "a", "c"}},
      // middle height 20: bands of 12; 90 (7.5) and 101.9 share row 8, ordered by left
      {"shared row",
       {line_at(90, 50, 20, "right"), line_at(101.9, 10, 20, "left"), line_at(300, 0, 20, "z")},
       {"left", "right", "z"}},
      // a pixel apart across a band boundary: rows 8 and 9
      {"band boundary", {line_at(102.1, 10, 20, "lower"), line_at(101.9, 50, 20, "upper")}, {"upper", "lower"}},
      // halves go to the even row: 102 is row 8 with 90, 114 is row 10 with 125
      {"half to even",
       {line_at(114, 0, 20, "114"), line_at(125, 10, 20, "125"), line_at(102, 30, 20, "102"),
        line_at(90, 40, 20, "90")},
       {"102", "90", "114", "125"}},
      // equal row and left keep the engine's order
      {"stable", {line_at(40, 5, 20, "first"), line_at(41, 5, 20, "second"), line_at(0, 5, 20, "top")},
       {"top", "first", "second"}},
      {"nothing", {}, {}},
      {"only empty lines", {OcrLine{}, OcrLine{}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_in_order(c.lines), c.expected) << c.name;
}

TEST(OcrEngine, LineItemTakesTheHighestTopLeftmostEdgeAndTallestWord) {
  // The second line's words start lower than the first line's top but one word reaches above
  // it and further left; its item must use those extremes, not its first word.
  const std::vector<OcrLine> lines = {
      {{"B", 50, 30, 20, 20}},
      {{"x", 60, 40, 20, 20}, {"y", 5, 25, 20, 20}},
  };
  EXPECT_EQ(lines_in_order(lines), (std::vector<std::string>{"x y", "B"}));
  // A tall word sets the line's height, and with it the band height of the page.
  // The first words alone (heights 10 and 10) would give bands of 6; the tall word makes them
  // 60, one row for both lines.
  const std::vector<OcrLine> tall = {
      {{"p", 50, 0, 10, 10}, {"q", 70, 0, 10, 100}},
      {{"r", 0, 20, 10, 10}},
  };
  EXPECT_EQ(lines_in_order(tall), (std::vector<std::string>{"r", "p q"}));
}

// A vertical line: a column `width` wide whose right edge is at `right`, from `top` down.
OcrLine column_at(double right, double top, double width, const char* text) {
  return {{text, right - width, top, width, 200}};
}

TEST(OcrEngine, BlocksKeepTheEngineOrderAndBandsApplyInsideEach) {
  const struct {
    const char* name;
    std::vector<OcrBlock> blocks;
    std::vector<std::string> expected;
  } cases[] = {
      // two columns side by side: the left one is read to its end before the right one begins
      {"columns",
       {{{line_at(100, 50, 20, "L1"), line_at(130, 50, 20, "L2")}},
        {{line_at(130, 300, 20, "R2"), line_at(100, 300, 20, "R1")}}},
       {"L1", "L2", "R1", "R2"}},
      // a block the engine puts first stays first even when a later one starts higher
      {"engine order",
       {{{line_at(500, 50, 20, "caption")}}, {{line_at(10, 50, 20, "header")}}},
       {"caption", "header"}},
      // inside a block the band rule holds: same row, left first
      {"row inside block",
       {{{line_at(101.9, 300, 20, "right"), line_at(90, 50, 20, "left")}}, {{line_at(0, 0, 20, "next")}}},
       {"left", "right", "next"}},
      // the band height is the page's: a block of tall lines alone would put 0 and 11 in one row
      {"page band",
       {{{line_at(11, 0, 40, "lower"), line_at(0, 50, 40, "upper")}},
        {{line_at(0, 0, 20, "a"), line_at(30, 0, 20, "b"), line_at(60, 0, 20, "c")}}},
       {"upper", "lower", "a", "b", "c"}},
      // vertical lines follow each other from the right; equal columns read top first
      {"vertical",
       {{{column_at(100, 0, 20, "left"), column_at(300, 0, 20, "right"), column_at(200, 50, 20, "middle low"),
          column_at(205, 0, 20, "middle high")},
         true}},
       {"right", "middle high", "middle low", "left"}},
      // a horizontal title over a vertical body, each block in its own way
      {"mixed",
       {{{line_at(0, 200, 30, "title B"), line_at(0, 20, 30, "title A")}},
        {{column_at(100, 50, 20, "second"), column_at(400, 50, 20, "first")}, true}},
       {"title A", "title B", "first", "second"}},
      // a heading the engine puts after the vertical columns below it comes first
      {"heading over columns",
       {{{column_at(400, 100, 20, "first")}, true},
        {{column_at(300, 100, 20, "second")}, true},
        {{line_at(20, 50, 30, "heading")}},
        {{line_at(150, 50, 30, "beside")}}},
       {"heading", "first", "second", "beside"}},
      {"empty blocks", {{}, {{OcrLine{}}, true}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_in_order(c.blocks), c.expected) << c.name;
}

class TableAdapter : public OcrAdapter {
 public:
  TableAdapter(std::optional<std::string> which, std::string error, std::vector<std::string> tags)
      : _which(std::move(which)), _error(std::move(error)), _tags(std::move(tags)) {}
  std::vector<std::string> languages() override { return _which ? _tags : std::vector<std::string>{}; }
  int max_dimension() override { return 4000; }
  std::string image_to_text(const std::string&, const std::optional<std::string>&) override { return ""; }

 protected:
  std::optional<std::string> binding() override { return _which; }
  std::string load_error() override { return _error; }

 private:
  std::optional<std::string> _which;
  std::string _error;
  std::vector<std::string> _tags;
};

TEST(OcrEngine, StateAndReasonTellWhyRecognitionCannotRun) {
  const struct {
    std::optional<std::string> which;
    std::string error;
    std::vector<std::string> tags;
    std::string state;
    bool available;
    std::optional<std::string> japanese;
    std::string reason;
  } cases[] = {
      {std::nullopt, "", {}, "使えません: 部品が入っていません", false, std::nullopt,
       "この実行ファイルには文字認識の部品が入っていません（詳細不明）。"},
      {std::nullopt, "FileNotFoundError: no data", {"ja"}, "使えません: FileNotFoundError: no data", false,
       std::nullopt, "この実行ファイルには文字認識の部品が入っていません（FileNotFoundError: no data）。"},
      {"primary", "", {}, "使えません: 認識できる言語がありません", false, std::nullopt,
       "この PC の " + ocr_engine_names().engine + " には、認識できる言語が入っていません。"},
      {"primary", "", {"en", "de"}, "使えます（日本語なし）（en, de / primary）", false, std::nullopt,
       "この PC の " + ocr_engine_names().engine + " には日本語の文字認識が入っていません（使えるのは en, de）。\n" +
           ocr_engine_names().japanese_hint},
      {"primary", "", {"ja", "en"}, "使えます（ja, en / primary）", true, "ja", ""},
      {"fallback", "", {"en-US", "JA-jp", "ja"}, "使えます（en-US, JA-jp, ja / fallback）", true, "JA-jp", ""},
  };
  for (const auto& c : cases) {
    TableAdapter adapter(c.which, c.error, c.tags);
    EXPECT_EQ(adapter.state(), c.state);
    EXPECT_EQ(adapter.available(), c.available) << c.state;
    EXPECT_EQ(adapter.japanese_tag(), c.japanese) << c.state;
    EXPECT_EQ(adapter.unavailable_reason(), c.reason) << c.state;
  }
}

}  // namespace
}  // namespace kasanemi
