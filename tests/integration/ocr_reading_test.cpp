// How scanned pages are read the way a person reads them: column by column, upright whatever way
// the sheet went through the scanner, and Japanese set in columns from the right. The PDFs are
// drawn by the sample maker and read by the real pipeline (Poppler, Tesseract).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "../fixtures/ocr/ocr_pages.h"
#include "../fixtures/ocr/ocr_worker.h"
#include "../unit/test_files.h"
#include "core/text.h"
#include "ocr/bmp.h"
#include "ocr/pdf_ocr.h"

namespace fs = std::filesystem;
using kasanemi::ocr_fixtures::Line;
using kasanemi::ocr_fixtures::Page;

namespace kasanemi {
namespace {

const std::string kSampleTool = std::string(KASANEMI_BINARY_DIR) + "/kasanemi_ocr_sample";

// Code points with blanks taken out: the engine's blanks between Japanese words are no reading.
std::u32string letters(const std::string& text) {
  std::u32string out;
  for (char32_t c : to_utf32(text))
    if (c != U' ' && c != U'\t' && c != U'\u3000') out += c;
  return out;
}

// 1 for the same letters, less by the share of edits (Levenshtein) the longer text needs.
double similarity(const std::string& left, const std::string& right) {
  const std::u32string a = letters(left), b = letters(right);
  if (a.empty() && b.empty()) return 1;
  std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (size_t j = 1; j <= b.size(); ++j)
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
    std::swap(previous, current);
  }
  return 1.0 - double(previous[b.size()]) / double(std::max(a.size(), b.size()));
}

// Every source line is found, at least `alike` alike, after the one before it; nothing else is read.
void expect_in_reading_order(const std::vector<std::string>& read, const std::vector<std::string>& source,
                             const std::string& what, double alike = 0.95) {
  std::string shown;
  for (const auto& line : read) shown += "\n  " + line;
  size_t next = 0;
  for (const auto& wanted : source) {
    size_t at = next;
    while (at < read.size() && similarity(read[at], wanted) < alike) ++at;
    if (at == read.size()) {
      ADD_FAILURE() << what << ": \"" << wanted << "\" not read after line " << next << "; read:" << shown;
      return;
    }
    next = at + 1;
  }
  EXPECT_EQ(read.size(), source.size()) << what << "; read:" << shown;
}

std::vector<std::string> lines_of(const std::string& page_text) {
  std::vector<std::string> lines;
  std::istringstream in(page_text);
  for (std::string line; std::getline(in, line);)
    if (!trim(line).empty()) lines.push_back(trim(line));
  return lines;
}

std::string command_output(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

class OcrReading : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(kSampleTool)) << "build kasanemi_ocr_sample first"; }

  std::string pdf(const std::string& name, const std::vector<Page>& pages) {
    const std::string path = (folder.path() / name).string();
    EXPECT_TRUE(ocr_fixtures::make_pdf(kSampleTool, path, pages)) << name;
    return path;
  }

  testing::ScratchFolder folder{"読み順"};
  std::shared_ptr<PdfOcr> ocr = ocr_fixtures::ocr_with_built_worker();
};

const std::vector<std::string> kLeft = {
    "左の段は文書の前半を受け持ちます。", "ここには説明の文が続きます。", "段の幅は紙の半分ほどです。",
    "読み取りは上から順に進みます。",     "行の高さは右の段とそろえます。", "前半の終わりの一行です。"};
const std::vector<std::string> kRight = {
    "右の段は文書の後半を受け持ちます。", "こちらにも説明の文が続きます。", "段と段の間には余白があります。",
    "表や図はここには入れません。",       "同じ高さの行でも続けて読みません。", "最後の行で段が終わります。"};

// A heading over two columns of as many rows, the columns' rows at the same heights.
Page two_columns(std::vector<std::string>& source) {
  Page page;
  page.lines.push_back({57, 60, 16, "二段組みの見出し"});
  source = {"二段組みの見出し"};
  for (int row = 0; row < 24; ++row) {
    page.lines.push_back({57, 110.0 + 22 * row, 11, kLeft[row % 6]});
    source.push_back(kLeft[row % 6]);
  }
  for (int row = 0; row < 24; ++row) {
    page.lines.push_back({315, 110.0 + 22 * row, 11, kRight[row % 6]});
    source.push_back(kRight[row % 6]);
  }
  return page;
}

TEST_F(OcrReading, ColumnsAreReadOneAfterTheOtherAsTheEngineLaysThemOut) {
  std::vector<std::string> source;
  const std::string path = pdf("columns.pdf", {two_columns(source)});
  const OcrPages result = ocr->pdf_to_pages(path, nullptr);
  ASSERT_EQ(result.pages.size(), 1u);
  const auto read = lines_of(result.pages[0]);
  expect_in_reading_order(read, source, "against the source");

  // The engine's own text of the same page image lists its blocks in the same order.
  auto document = poppler_renderer()->open(path);
  const std::string image = save_bmp(document->render(0, page_scale(document->page_size(0), DPI, 4000)),
                                     (folder.path() / "columns.bmp").string());
  const auto engine = lines_of(command_output("tesseract '" + image + "' - -l jpn 2>/dev/null"));
  expect_in_reading_order(engine, read, "against the engine's layout");
}

// Twelve lines of prose, enough for the orientation to be told with confidence.
Page prose_page() {
  Page page = ocr_fixtures::dense_japanese_page();
  page.lines.resize(12);
  return page;
}

TEST_F(OcrReading, PagesLyingTurnedAreReadUpright) {
  const struct {
    const char* name;
    int turn;
    int rotate;
  } cases[] = {
      {"upright", 0, 0},
      {"upside down", 180, 0},
      {"turned right", 90, 0},
      {"turned left", 270, 0},
      // stored turned, set upright by the page's /Rotate
      {"rotate entry", 0, 90},
      // turned on the scanner and given a /Rotate that does not undo it
      {"rotate entry, sheet turned", 180, 90},
  };
  std::vector<Page> pages;
  for (const auto& c : cases) {
    Page page = prose_page();
    page.turn = c.turn;
    page.rotate = c.rotate;
    pages.push_back(page);
  }
  std::vector<std::string> source;
  for (const auto& line : prose_page().lines) source.push_back(line.text);
  const OcrPages result = ocr->pdf_to_pages(pdf("turned.pdf", pages), nullptr);
  ASSERT_EQ(result.pages.size(), std::size(cases));
  for (size_t n = 0; n < std::size(cases); ++n) expect_in_reading_order(lines_of(result.pages[n]), source, cases[n].name);
}

TEST_F(OcrReading, FormLabelsComeOutBesideTheirValues) {
  // The engine finds the labels as one block and the values as another, and lists them so.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"氏名", "佐藤花子"},         {"生年月日", "1988年11月23日"}, {"内線番号", "4521"},
      {"申請区分", "在宅勤務(週2日)"}, {"申請理由", "通勤時間を削減するため。"}};
  Page page;
  page.lines.push_back({60, 60, 12, "次のとおり在宅勤務を申請します。"});
  std::vector<std::string> source = {page.lines.back().text};
  for (size_t n = 0; n < rows.size(); ++n) {
    page.lines.push_back({70, 100.0 + 30 * n, 12, rows[n].first});
    page.lines.push_back({230, 100.0 + 30 * n, 12, rows[n].second});
    source.push_back(rows[n].first + " " + rows[n].second);
  }
  page.lines.push_back({60, 260, 12, "上長の確認を得てから提出してください。"});
  source.push_back(page.lines.back().text);
  const OcrPages result = ocr->pdf_to_pages(pdf("form.pdf", {page}), nullptr);
  ASSERT_EQ(result.pages.size(), 1u);
  expect_in_reading_order(lines_of(result.pages[0]), source, "form");
}

TEST_F(OcrReading, VerticalJapaneseIsReadColumnByColumnFromTheRight) {
  const std::vector<std::string> columns = {
      "縦書きの文書は右の行から読みます。", "各行は上から下へ続きます。",   "行の並びは右から左へ進みます。",
      "読み取りもその順に並べます。",       "見出しは横書きで上にあります。", "最後の行は左の端にあります。"};
  Page page;
  page.lines.push_back({57, 50, 16, "縦書きの見本"});
  std::vector<std::string> source = {"縦書きの見本"};
  // The first column at the right, each next one 40 points further left.
  for (size_t n = 0; n < columns.size(); ++n) {
    page.lines.push_back({480 - 40.0 * n, 110, 14, columns[n], true});
    source.push_back(columns[n]);
  }
  const OcrPages result = ocr->pdf_to_pages(pdf("vertical.pdf", {page}), nullptr);
  ASSERT_EQ(result.pages.size(), 1u);
  expect_in_reading_order(lines_of(result.pages[0]), source, "vertical page");
}

TEST_F(OcrReading, AVerticalNoticeEndsWithItsLastColumn) {
  // A notice set in columns filling the height of the sheet, read as it is: nothing after the
  // last column, no bits of columns read across.
  const std::vector<std::string> columns = {
      "年末年始の休業について", "平素は格別のご愛顧を賜り、厚く御礼申し上げます。",
      "誠に勝手ながら、下記の期間を休業とさせていただきます。", "休業期間は十二月二十九日から一月三日までです。",
      "一月四日より通常どおり営業いたします。", "何卒ご理解のほどよろしくお願い申し上げます。",
      "株式会社みどり商事総務部"};
  Page page;
  for (size_t n = 0; n < columns.size(); ++n) page.lines.push_back({520 - 32.0 * n, 60, 16, columns[n], true});
  const OcrPages result = ocr->pdf_to_pages(pdf("notice.pdf", {page}), nullptr);
  ASSERT_EQ(result.pages.size(), 1u);
  // The engine misreads a glyph here and there in long columns; every column must be there.
  expect_in_reading_order(lines_of(result.pages[0]), columns, "vertical notice", 0.85);
}

}  // namespace
}  // namespace kasanemi
