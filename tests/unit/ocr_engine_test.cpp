#include <gtest/gtest.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include "components/bridge.h"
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

// A line of one word: `width` wide, 20 high unless told.
OcrLine line_at(double top, double left, double width, const char* text, double height = 20) {
  return {{text, left, top, width, height}};
}

// Lines of prose 300 wide (fifteen line heights), `pitch` apart from `top`, at `left`.
std::vector<OcrLine> prose_at(double left, double top, const std::vector<const char*>& texts, double pitch = 30) {
  std::vector<OcrLine> lines;
  for (const char* text : texts) {
    lines.push_back(line_at(top, left, 300, text));
    top += pitch;
  }
  return lines;
}

std::vector<OcrLine> operator+(std::vector<OcrLine> a, const std::vector<OcrLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(OcrEngine, PiecesSharingARowComeOutAsOneLineAndProseColumnsStayApart) {
  const struct {
    const char* name;
    std::vector<OcrLine> lines;  // as an engine without blocks gives them, in its order
    std::vector<std::string> expected;
  } cases[] = {
      // a form: the engine lists the labels, then the values
      {"labels beside values",
       {line_at(100, 50, 80, "所属部署"), line_at(140, 50, 80, "フリガナ"), line_at(180, 50, 80, "生年月日"),
        line_at(101, 300, 120, "営業部"), line_at(139, 300, 140, "スズキ"), line_at(182, 300, 120, "1988年")},
       {"所属部署 営業部", "フリガナ スズキ", "生年月日 1988年"}},
      // one line to the engine, its words far apart: cells of a table row, kept in one line
      {"cells of one engine line",
       {{{"小計", 50, 100, 40, 20}, {"¥935,000", 400, 100, 90, 20}},
        {{"品名", 50, 60, 40, 20}, {"金額", 400, 60, 40, 20}}},
       {"品名 金額", "小計 ¥935,000"}},
      // a header the engine gives after the body comes first, by where it stands
      {"header after body",
       {line_at(100, 50, 60, "1"), line_at(100, 300, 60, "¥100"), line_at(60, 50, 60, "No."), line_at(60, 300, 60, "金額")},
       {"No. 金額", "1 ¥100"}},
      // two columns of prose at the same heights, a title over both and a footer under them
      {"columns",
       prose_at(350, 100, {"R1", "R2", "R3"}) + prose_at(10, 100, {"L1", "L2", "L3"}) +
           std::vector<OcrLine>{line_at(40, 200, 200, "title"), line_at(300, 500, 150, "footer")},
       {"title", "L1", "L2", "L3", "R1", "R2", "R3", "footer"}},
      // rows that touch (boxes a little taller than their pitch) stay rows
      {"touching rows", {line_at(0, 0, 300, "a", 22), line_at(20, 0, 300, "b", 22), line_at(40, 0, 300, "c", 22)},
       {"a", "b", "c"}},
      {"nothing", {}, {}},
      {"only empty lines", {OcrLine{}, OcrLine{}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_in_order(c.lines), c.expected) << c.name;
}

TEST(OcrEngine, PagesScannedAskewAreReadLevel) {
  // Three rows of two cells, the sheet turned by 2 degrees: each word 40 px further right lies
  // 1.4 px lower, and a long word's upright box grows by the slope times its width.
  const double slope = std::tan(2 * 3.14159265 / 180);
  auto askew = [slope](double top, double left, double width, const char* text) {
    return OcrWord{text, left, top + left * slope, width, 20 + width * slope};
  };
  OcrBlock block{{{askew(100, 50, 600, "長い説明の行"), askew(100, 900, 80, "値1")},
                  {askew(128, 50, 600, "次の説明の行"), askew(128, 900, 80, "値2")},
                  {askew(156, 50, 600, "最後の説明の行"), askew(156, 900, 80, "値3")}},
                 false, -std::atan(slope)};
  EXPECT_EQ(lines_in_order(std::vector<OcrBlock>{block}),
            (std::vector<std::string>{"長い説明の行 値1", "次の説明の行 値2", "最後の説明の行 値3"}));
}

// A vertical line: a column `width` wide whose right edge is at `right`, from `top` down.
OcrLine column_at(double right, double top, double width, const char* text) {
  return {{text, right - width, top, width, 200}};
}

TEST(OcrEngine, EngineBlocksOfProseStayWholeAndVerticalBlocksReadFromTheRight) {
  const struct {
    const char* name;
    std::vector<OcrBlock> blocks;
    std::vector<std::string> expected;
  } cases[] = {
      // columns the engine found: read block by block even where their rows meet
      {"engine columns",
       {{prose_at(350, 100, {"R1", "R2"})}, {prose_at(10, 100, {"L1", "L2"})}},
       {"L1", "L2", "R1", "R2"}},
      // blocks of cells (a label block, a value block) meet in rows
      {"cell blocks",
       {{{line_at(100, 50, 80, "氏名"), line_at(140, 50, 80, "内線")}},
        {{line_at(100, 300, 80, "鈴木"), line_at(140, 300, 60, "4521")}}},
       {"氏名 鈴木", "内線 4521"}},
      // vertical lines follow each other from the right; equal columns read top first
      {"vertical",
       {{{column_at(100, 0, 20, "left"), column_at(300, 0, 20, "right"), column_at(200, 50, 20, "middle low"),
          column_at(205, 0, 20, "middle high")},
         true}},
       {"right", "middle high", "middle low", "left"}},
      // a heading the engine puts after the vertical columns below it comes first
      {"heading over columns",
       {{{column_at(400, 100, 20, "first")}, true},
        {{column_at(300, 100, 20, "second")}, true},
        {{line_at(20, 50, 80, "heading", 30)}}},
       {"heading", "first", "second"}},
      {"empty blocks", {{}, {{OcrLine{}}, true}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_in_order(c.blocks), c.expected) << c.name;
}

// The texts of the blocks' lines, in their order.
std::vector<std::string> texts_of(const std::vector<OcrBlock>& blocks) {
  std::vector<std::string> texts;
  for (const auto& block : blocks)
    for (const auto& line : block.lines) texts.push_back(join_words(line));
  return texts;
}

OcrLine sure_line(const char* text, double confidence) { return {{text, 0, 0, 20, 20, confidence}}; }

TEST(OcrEngine, LinesThatAreNoTextAreDropped) {
  const OcrLine vertical_column = sure_line("年末年始の休業について", 95);
  const struct {
    const char* name;
    std::vector<OcrBlock> blocks;
    std::vector<std::string> kept;
  } cases[] = {
      {"a table's rules", {{{{{"|", 0, 0, 5, 20, 80}, {"金額", 10, 0, 40, 20, 90}}}}}, {"金額"}},
      {"hardly sure", {{{sure_line("呆", 20), sure_line("本契約の有効期間", 29), sure_line("第1条", 30)}}}, {"第1条"}},
      {"symbols doubted",
       {{{sure_line("|[(/、", 69), sure_line("(10%)", 60), sure_line("¥1,000", 60), sure_line("※・", 70)}}},
       {"¥1,000", "※・"}},
      {"no confidence", {{{sure_line("|[(/", -1), {{"|", 0, 0, 5, 20, -1}}}}}, {"|[(/", "|"}},
      {"across a vertical page",
       {{{vertical_column, vertical_column}, true}, {{sure_line("答", 93), sure_line("見出しの行", 59), sure_line("お知らせ", 60)}}},
       {"年末年始の休業について", "年末年始の休業について", "お知らせ"}},
      {"short lines of a horizontal page", {{{sure_line("答", 93), sure_line("人", 60)}}}, {"答", "人"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_of(without_noise(c.blocks)), c.kept) << c.name;
}

TEST(OcrEngine, ConfidenceWeighsWordsByTheirLength) {
  const std::vector<OcrBlock> blocks = {
      {{{{"請求書", 0, 0, 60, 20, 90}, {"x", 70, 0, 10, 20, 30}}, {{"不明", 0, 30, 40, 20, -1}}}}};
  EXPECT_EQ(confidence_of(blocks), 75);  // (3 × 90 + 1 × 30) / 4; the word without one is left out
  EXPECT_EQ(confidence_of({{{{{"a", 0, 0, 1, 1, -1}}}}}), -1);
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
