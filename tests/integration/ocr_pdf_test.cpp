// Scanned PDFs made on the spot, read by the real pipeline: Poppler draws, Tesseract reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <algorithm>
#include <barrier>
#include <chrono>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "../fixtures/ocr/ocr_pages.h"
#include "../fixtures/ocr/ocr_worker.h"
#include "../unit/test_files.h"
#include "core/base64.h"
#include "core/text.h"
#include "html_app/app.h"
#include "core/failure.h"
#include "html_app/bridge/methods.h"
#include "html_app/bridge/ocr_requests.h"
#include "ocr/bmp.h"
#include "ocr/pdf_ocr.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace fs = std::filesystem;
using kasanemi::ocr_fixtures::Line;
using kasanemi::ocr_fixtures::Page;

namespace kasanemi {
namespace {

// Builds small PDFs with a separate sample program, runs them through the OCR conversion and
// compares the text, page details, notes and log entries with what was drawn. Page values become a
// file through make_pdf, pdf_to_pages turns that into one text for each page, and pages_to_lines
// into numbered lines. Some tests call PdfOcr directly, some send base64 through the app's JSON
// bridge, and others drive the renderer, the adapter or the diagnostic tool. The fixture gives
// each test its own folder and PdfOcr, and checks afterwards that no page images remain.
const std::string kSampleTool = std::string(KASANEMI_BINARY_DIR) + "/kasanemi_ocr_sample";
const std::string kPdfTool = std::string(KASANEMI_BINARY_DIR) + "/kasanemi_pdf_ocr";

// Output and exit status of a command line.
std::pair<std::string, int> run(const std::string& command) {
  // The command goes through a shell, so callers put paths in single quotes. Only standard output
  // is captured; a caller that wants error output too adds 2>&1.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {"", -1};
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose waits for the command and hands back a wait status, not an exit code. -1 stands both
  // for a command that could not start and for one ended by a signal.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Files in the temporary folder whose names begin with the prefix.
std::set<std::string> temporary_files(const std::string& prefix, const std::string& suffix = "") {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(platform::temp_folder())) {
    // The full path is compared, so a prefix has to include the temporary folder. Subfolders are
    // listed as entries but not searched.
    const std::string name = entry.path().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) names.insert(name);
  }
  return names;
}

// Builds expected output in the form pages_to_lines gives: page 2 with the text "a" becomes "P2",
// a tab and "a".
std::vector<std::string> numbered(int page, const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& text : texts) lines.push_back("P" + std::to_string(page) + "\t" + text);
  return lines;
}

class OcrRealPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so a missing tool shows up once with
    // this hint and not as a string of odd OCR errors.
    ASSERT_TRUE(fs::exists(kSampleTool)) << "build kasanemi_ocr_sample first";
    // Process id and test name together keep test processes running side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("kasanemi_ocr_it_" + std::to_string(kasanemi::platform::process_id()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // Page images carry this process's id, so no other test's files can show up here.
    EXPECT_TRUE(temporary_files(page_image_prefix()).empty()) << "page images left behind";
    fs::remove_all(dir);
  }

  std::string pdf(const std::string& name, const std::vector<Page>& pages) {
    const std::string path = (dir / name).string();
    // A failed build is recorded but does not stop the test, since a function that returns a value
    // cannot use ASSERT. The path comes back either way.
    EXPECT_TRUE(ocr_fixtures::make_pdf(kSampleTool, path, pages)) << name;
    return path;
  }

  fs::path dir;
  std::shared_ptr<PdfOcr> ocr = ocr_fixtures::ocr_with_built_worker();
};

// Sets each text at x 60 and moves down by the pitch: with the defaults, three texts land at 60,
// 88 and 116. The list is taken by value so its strings can be moved into the page.
Page lines_page(std::vector<std::string> texts, double size = 12, double top = 60, double pitch = 28) {
  Page page;
  for (auto& text : texts) {
    page.lines.push_back({60, top, size, std::move(text)});
    top += pitch;
  }
  return page;
}

const std::vector<std::string> kJapanese = {"請求書の控えを送ります。", "金額は合わせて12,345円です。",
                                            "支払いは来月までにお願いします。"};
const std::vector<std::string> kEnglish = {"Total 12% of the price", "Order number 2024-0415",
                                           "Thank you for your business."};

TEST_F(OcrRealPdf, TwoPagePdfSentByThePageComesBackAsNumberedLines) {
  // Latin text in 14 points: smaller, the Japanese model takes "%" for a 9.
  const std::string path = pdf("two.pdf", {lines_page(kJapanese), lines_page(kEnglish, 14, 60, 32)});
  const std::string copies = (fs::path(platform::temp_folder()) / "kasanemi_").string();
  // PDFs already in the temporary folder are noted first, because the prefix carries no process id
  // and may match files this test did not make. The comparison at the end is against this set, not
  // against an empty one.
  const auto copies_before = temporary_files(copies, ".pdf");
  App app(StartClock::take());
  define_bridge(app);
  const Json result =
      Json::parse(app.bridge.call("ocr_pdf", Json::array({base64_encode(testing::read_file(path)), "two.pdf"}).dump()));
  ASSERT_EQ(result["ok"], true) << result.dump();
  std::vector<std::string> expected = numbered(1, kJapanese);
  for (const auto& line : numbered(2, kEnglish)) expected.push_back(line);
  EXPECT_EQ(result["lines"].get<std::vector<std::string>>(), expected);
  EXPECT_EQ(result["pages"], 2);
  EXPECT_EQ(result["total"], 2);
  EXPECT_EQ(result["cut"], false);
  EXPECT_EQ(result["engine"], "Tesseract の文字認識（ja）");
  EXPECT_GE(result["ms"].get<int>(), 0);
  const auto events = app.measurement.snapshot();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "OCR読取完了");
  // Three lines from each of the two pages make 行=6. The check stops at "ms=" because the time
  // differs from run to run.
  EXPECT_TRUE(events[0].detail.starts_with("ファイル=two.pdf ページ=2 行=6 ms=")) << events[0].detail;

  // A failure answers with the message alone and is logged with its kind.
  const Json failed =
      Json::parse(app.bridge.call("ocr_pdf", Json::array({base64_encode("not a pdf at all"), "x.pdf"}).dump()));
  EXPECT_EQ(failed["ok"], false);
  EXPECT_TRUE(failed["message"].get<std::string>().starts_with("PDF として開けませんでした。\n\n")) << failed.dump();
  const auto after = app.measurement.snapshot();
  // The snapshot still holds the event of the successful call, so the failure is the second entry.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1].name, "OCR読取失敗");
  EXPECT_TRUE(after[1].detail.starts_with("ファイル=x.pdf 理由=PdfError: PDF として開けませんでした。")) << after[1].detail;
  // The bridge's copies of the PDF are gone after success and failure alike.
  EXPECT_EQ(temporary_files(copies, ".pdf"), copies_before);
}

TEST_F(OcrRealPdf, PagesComeBackInOrderWithProgressCountedInOrder) {
  const std::vector<std::string> texts = {"春の紙です。", "夏の紙です。", "秋の紙です。",
                                          "冬の紙です。", "朝の紙です。", "夜の紙です。"};
  std::vector<Page> pages;
  // The second sentence is the same on each written page, so lines dropped as duplicates across
  // pages would show up here.
  for (const auto& text : texts) pages.push_back(lines_page({text, "同じ文がどの紙にもあります。"}));
  // A page with nothing on it adds no line at all.
  pages.insert(pages.begin() + 3, Page{});
  const std::string path = pdf("seven.pdf", pages);
  // The progress callback appends without a lock, so it relies on being called by one thread at a
  // time. The exact sequence 1 to 7 also rules out skipped or repeated counts.
  std::vector<int> done;
  const OcrPages result = ocr->pdf_to_pages(path, [&](int d, int total) {
    EXPECT_EQ(total, 7);
    done.push_back(d);
  });
  EXPECT_EQ(done, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  ASSERT_EQ(result.pages.size(), 7u);
  // The blank page keeps its slot as an empty string. Without it the pages after it would be
  // numbered one too low.
  EXPECT_EQ(result.pages[3], "");
  std::vector<std::string> expected;
  for (int page = 1; page <= 7; ++page) {
    if (page == 4) continue;
    // Skips over the blank page 4 when looking up the text: page 3 takes texts[2], page 5 takes
    // texts[3].
    const auto& text = texts[page < 4 ? page - 1 : page - 2];
    for (const auto& line : numbered(page, {text, "同じ文がどの紙にもあります。"})) expected.push_back(line);
  }
  EXPECT_EQ(ocr->pages_to_lines(result), expected);
}

TEST_F(OcrRealPdf, ColumnsAreReadOneColumnAfterTheOther) {
  // A full page in two columns (with fewer rows the engine sees no columns and reads each row
  // across both as one line): the left column to its end, then the right one.
  const std::vector<std::string> left = {"左の段は文書の前半を受け持ちます。", "ここには説明の文が続きます。",
                                         "段の幅は紙の半分ほどです。", "行の高さは右の段とそろえます。",
                                         "読み取りは上から順に進みます。", "同じ高さの行は左から並びます。"};
  const std::vector<std::string> right = {"右の段は文書の後半を受け持ちます。", "こちらにも説明の文が続きます。",
                                          "段と段の間には余白があります。", "見出しは二つの段にまたがります。",
                                          "表や図はここには入れません。", "最後の行で段が終わります。"};
  Page page;
  page.lines.push_back({57, 60, 16, "二段組みの見出し"});
  std::vector<std::string> expected = {"二段組みの見出し"};
  for (int row = 0; row < 30; ++row) {
    // Left and right are added row by row, so the order of drawing is not the order expected. The
    // rows run from 110 to 110 + 22 × 29 = 748, with matching heights in both columns.
    page.lines.push_back({57, 110.0 + 22 * row, 11, left[row % 6]});
    page.lines.push_back({315, 110.0 + 22 * row, 11, right[row % 6]});
    expected.push_back(left[row % 6]);
  }
  // The right column is expected only after all 30 left rows; a reader going across would
  // alternate the two.
  for (int row = 0; row < 30; ++row) expected.push_back(right[row % 6]);
  const OcrPages result = ocr->pdf_to_pages(pdf("columns.pdf", {page}), nullptr);
  EXPECT_EQ(ocr->pages_to_lines(result), numbered(1, expected));
}

TEST_F(OcrRealPdf, LongDocumentsStopAtOneHundredPages) {
  // Pages of 144 by 144 points, two inches a side, keep a hundred readings quick.
  std::vector<Page> pages(250, Page{144, 144, {}});
  pages[0].lines.push_back({20, 50, 20, "表紙です"});
  pages[99].lines.push_back({20, 50, 20, "百枚目の紙"});
  // Index 100 is page 101, the first one past the limit. If the limit were off by one, this text
  // would appear as a third line.
  pages[100].lines.push_back({20, 50, 20, "読まれない"});
  int last = 0;
  const OcrPages result = ocr->pdf_to_pages(pdf("long.pdf", pages), [&](int done, int) { last = done; });
  EXPECT_EQ(result.pages.size(), 100u);
  // total keeps the length of the document while pages holds only what was read; cut tells that
  // the two differ.
  EXPECT_EQ(result.total, 250);
  EXPECT_TRUE(result.cut);
  // Progress ends at the number of pages read, 100, and not at the 250 of the document.
  EXPECT_EQ(last, 100);
  EXPECT_EQ(ocr->pages_to_lines(result), (std::vector<std::string>{"P1\t表紙です", "P100\t百枚目の紙"}));
}

TEST_F(OcrRealPdf, PageLargerThanTheEngineTakesIsScaledToFit) {
  // 200 inches wide: 40,000 pixels at 200 dpi, beyond what the engine takes.
  const OcrPages result = ocr->pdf_to_pages(pdf("banner.pdf", {Page{14400, 200, {{300, 40, 90, "横に長い紙"}}}}), nullptr);
  EXPECT_EQ(ocr->pages_to_lines(result), (std::vector<std::string>{"P1\t横に長い紙"}));
}

TEST_F(OcrRealPdf, BadFilesGiveTheirMessages) {
  const std::string good = pdf("good.pdf", {lines_page({"壊れる前の文書です。"}), lines_page({"二ページ目"})});
  const std::string bytes = testing::read_file(good);
  std::ofstream(dir / "text.pdf") << "これは PDF ではありません。\n";
  // The first third keeps the PDF header but loses the end of the file, where a PDF says where its
  // cross-reference table is.
  std::ofstream(dir / "truncated.pdf", std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  // Checked before the cases run; otherwise the locked case would be tried on a file that was
  // never written.
  ASSERT_EQ(run("'" + kSampleTool + "' --protected secret owner '" + (dir / "locked.pdf").string() + "'").second, 0);
  const std::string opening = "PDF として開けませんでした。\n\n";
  const std::string ending = "\n\nパスワードが掛かっているか、ファイルが壊れている可能性があります。";
  // Each case names a file in the test's folder and the one paragraph of the message that varies.
  // missing.pdf is deliberately never created.
  const struct {
    std::string file;
    std::string description;  // the middle paragraph, in users' words
  } cases[] = {
      {"text.pdf", "ファイルを PDF として読めません。"},
      {"truncated.pdf", "ファイルを PDF として読めません。"},
      {"locked.pdf", "文書が暗号化されていて、パスワードなしでは開けません。"},
      {"missing.pdf", "ファイルを PDF として読めません。"},
  };
  for (const auto& c : cases) {
    try {
      ocr->pdf_to_pages((dir / c.file).string(), nullptr);
      // Reached only if the conversion did not throw; without it a bad file that opened would pass
      // unnoticed.
      ADD_FAILURE() << c.file;
    } catch (const Failure& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with(opening) && message.ends_with(ending)) << message;
      // Cuts out what stands between the fixed opening and the fixed ending, so the whole message
      // is accounted for.
      const std::string middle = message.substr(opening.size(), message.size() - opening.size() - ending.size());
      // The renderer's own words stay out of what users read; they go with the failure for the log.
      EXPECT_EQ(middle, c.description);
      EXPECT_EQ(message.find("Poppler"), std::string::npos) << message;
      // The three files that cannot be read as PDF carry extra detail for the log. The locked one
      // carries none, as its message already gives the reason.
      EXPECT_EQ(detail_of(e).empty(), c.file == "locked.pdf") << detail_of(e);
    }
  }
}

TEST_F(OcrRealPdf, PdfWithoutPagesGivesNoPages) {
  const std::string path = (dir / "pageless.pdf").string();
  ASSERT_EQ(run("'" + kSampleTool + "' --pageless '" + path + "'").second, 0);
  int calls = 0;
  // An empty document is a normal result and not a failure: no exception, no progress call and no
  // lines.
  const OcrPages result = ocr->pdf_to_pages(path, [&](int, int) { ++calls; });
  EXPECT_TRUE(result.pages.empty());
  EXPECT_EQ(result.total, 0);
  EXPECT_FALSE(result.cut);
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(ocr->pages_to_lines(result).empty());
}

TEST_F(OcrRealPdf, HugePagesAreDrawnWithinThePixelBoundAndSaySo) {
  // 6000 points a side drew 32,767 pixels square (3.2 GB) before; 14,400 by 200 ended the
  // conversion. Each is now drawn within the bound, and the note tells the size it got.
  const struct {
    Page page;
    std::string line;
    // The pixel size the page should get. The shape is kept: 14400 by 200 points is 72 to 1, and
    // 26833 by 373 is very nearly the same.
    int width;
    int height;
  } cases[] = {
      {Page{6000, 6000, {{300, 300, 100, "大きな紙"}}}, "P1\t大きな紙", 3162, 3162},
      {Page{14400, 200, {{300, 40, 90, "横に長い紙"}}}, "P1\t横に長い紙", 26833, 373},
  };
  for (const auto& c : cases) {
    // Pictures of 100 dpi: enough for letters this large, and quicker to make.
    const std::string path = (dir / "huge.pdf").string();
    // Opened for writing, because the tool takes the page layout on its standard input. make_pdf
    // is not used here, and huge.pdf is written anew for each case.
    FILE* tool = ::popen(("'" + kSampleTool + "' --dpi 100 '" + path + "'").c_str(), "w");
    ASSERT_NE(tool, nullptr);
    const std::string layout = ocr_fixtures::layout_of({c.page, lines_page({"請求書の控えを送ります。"}, 20)});
    std::fwrite(layout.data(), 1, layout.size(), tool);
    // Closing the pipe ends the tool's input and waits for it to exit. The PDF must not be opened
    // before this, since it may not be complete.
    ASSERT_EQ(::pclose(tool), 0);
    const OcrPages result = ocr->pdf_to_pages(path, nullptr);
    ASSERT_EQ(result.readings.size(), 2u);
    const PageReading& huge = result.readings[0];
    EXPECT_EQ(huge.by, "ocr");
    EXPECT_EQ(huge.width, c.width);
    EXPECT_EQ(huge.height, c.height);
    // Sides are whole pixels, so their product can land slightly off the exact bound; 26833 × 373
    // is 10,008,709 and 3162 × 3162 is 9,998,244. The factor allows a thousandth for that.
    EXPECT_LE(static_cast<double>(huge.width) * huge.height, MAX_PAGE_PIXELS * 1.001);
    // The ordinary page beside it, a 100 dpi scan, is read at the lowest scan resolution.
    EXPECT_EQ(result.readings[1].width, 1240);
    EXPECT_DOUBLE_EQ(result.readings[1].dpi, LOWEST_SCAN_DPI);
    // One note for two pages: being drawn at another resolution than the scan's own gives the
    // second page no note.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_TRUE(result.notes[0].starts_with("1 ページ目は紙が大きいため、")) << result.notes[0];
    EXPECT_NE(result.notes[0].find(std::to_string(c.width) + " × " + std::to_string(c.height) + " 画素"), std::string::npos)
        << result.notes[0];
    EXPECT_EQ(ocr->pages_to_lines(result).front(), c.line);
  }
}

TEST_F(OcrRealPdf, ScansAreReadAtTheirOwnResolutionWithinBounds) {
  // Pairs of the resolution a page is scanned at and the one it should be read at. Between the
  // bounds they are equal; 100 is raised to the lowest and 400 brought down to the highest.
  const struct {
    double scanned;
    double read;
  } cases[] = {{100, LOWEST_SCAN_DPI}, {150, 150}, {240, 240}, {300, 300}, {400, HIGHEST_SCAN_DPI}};
  // A5, so that the fine scans stay quick to make.
  Page page = lines_page({"請求書の控えを送ります。", "金額は合わせて12,345円です。"});
  page.width = 419.53;
  page.height = 595.28;
  for (const auto& c : cases) {
    const std::string path = (dir / ("scan_" + std::to_string(int(c.scanned)) + ".pdf")).string();
    ASSERT_TRUE(ocr_fixtures::make_pdf(kSampleTool, path, {page}, c.scanned));
    const OcrPages result = ocr->pdf_to_pages(path, nullptr);
    ASSERT_EQ(result.readings.size(), 1u);
    const PageReading& reading = result.readings[0];
    EXPECT_DOUBLE_EQ(reading.dpi, c.read) << c.scanned;
    // Dividing by 72 turns dots per inch into pixels per point. At 150 dpi the width of 419.53
    // points comes to about 874 pixels.
    EXPECT_EQ(reading.width, pixels_for(page.width, c.read / 72)) << c.scanned;
    // Read as the scan came, which is no shrinking for lack of room.
    EXPECT_TRUE(result.notes.empty()) << c.scanned;
    EXPECT_EQ(ocr->pages_to_lines(result),
              (std::vector<std::string>{"P1\t請求書の控えを送ります。", "P1\t金額は合わせて12,345円です。"}))
        << c.scanned;
  }
}

TEST_F(OcrRealPdf, APageReadPoorlyIsMarkedAndNamed) {
  // Print of 5 points scanned at 60 dpi: glyphs of four pixels, which no engine reads.
  Page tiny;
  // Each line is placed by the number of lines already there, giving heights of 60, 70, 80 and 90.
  for (const char* text : {"この紙の文字はとても小さく、粗い画像では読めません。", "二行目も同じように小さな文字で書かれています。",
                           "三行目には数字の1234567890が並びます。", "四行目で終わります。読み取りは難しいはずです。"})
    tiny.lines.push_back({60, 60.0 + 10 * tiny.lines.size(), 5, text});
  const std::string coarse = (dir / "coarse.pdf").string();
  ASSERT_TRUE(ocr_fixtures::make_pdf(kSampleTool, coarse, {tiny}, 60));
  const std::string fine = pdf("fine.pdf", {lines_page(kJapanese)});
  App app(StartClock::take());
  define_bridge(app);
  // The well-printed page is the control: it must be neither marked nor named, so a flag that is
  // set for everything fails too.
  const struct {
    std::string path;
    bool poor;
  } cases[] = {{fine, false}, {coarse, true}};
  for (const auto& c : cases) {
    const Json result =
        Json::parse(app.bridge.call("ocr_pdf", Json::array({base64_encode(testing::read_file(c.path)), "x.pdf"}).dump()));
    ASSERT_EQ(result["ok"], true) << result.dump();
    const Json& page = result["page_info"][0];
    ASSERT_TRUE(page.contains("confidence")) << page.dump();
    EXPECT_EQ(page["poor"], c.poor) << page.dump();
    // The flag and the number have to agree: poor means a confidence strictly below
    // POOR_CONFIDENCE, and a page exactly at it is not poor.
    EXPECT_EQ(page["confidence"].get<int>() < POOR_CONFIDENCE, c.poor) << page.dump();
    // Only the start of the note is compared, up to where the confidence value follows, because
    // that value depends on the engine.
    const bool named = std::any_of(result["notes"].begin(), result["notes"].end(), [](const Json& note) {
      return note.get<std::string>().starts_with("1 ページ目はうまく読み取れませんでした（確かさ ");
    });
    EXPECT_EQ(named, c.poor) << result["notes"].dump();
  }
}

TEST_F(OcrRealPdf, TheEngineReadsAtTheResolutionItIsGiven) {
  // The page drawn at 150 dpi, as a coarse scan comes; left to judge, the engine guesses.
  auto document = poppler_renderer()->open(pdf("given.pdf", {lines_page(kJapanese)}));
  // render takes pixels per point, so 150 dpi is 150 / 72, about 2.08. Pages count from 0 here,
  // unlike in the numbered lines.
  const std::string image = save_bmp(document->render(0, 150.0 / 72), (dir / "given.bmp").string());
  document->close();
  const auto adapter = tesseract_adapter();
  const OcrText given = adapter->read_image(image, 150);
  EXPECT_DOUBLE_EQ(given.dpi, 150);
  EXPECT_EQ(given.text, join(kJapanese, "\n"));
  // With 0 the adapter gets no resolution to use. The result must differ from 150, or the check
  // above would pass even if the given value were ignored.
  EXPECT_NE(adapter->read_image(image, 0).dpi, 150);
}

TEST_F(OcrRealPdf, PagesWithTextAreReadByTheirTextAndScansByOcr) {
  Page typed = lines_page({"この紙には文字の層があります。", "Typed page with text"});
  // Gives the page real text beside what is drawn. The middle page leaves this unset and so has to
  // go through OCR.
  typed.text_layer = true;
  Page last = lines_page({"最後の紙も文字です。"});
  last.text_layer = true;
  const std::string path = pdf("mixed.pdf", {typed, lines_page({"この紙は画像だけです。"}), last});
  App app(StartClock::take());
  define_bridge(app);
  const Json result =
      Json::parse(app.bridge.call("ocr_pdf", Json::array({base64_encode(testing::read_file(path)), "mixed.pdf"}).dump()));
  ASSERT_EQ(result["ok"], true) << result.dump();
  EXPECT_EQ(result["lines"].get<std::vector<std::string>>(),
            (std::vector<std::string>{"P1\tこの紙には文字の層があります。", "P1\tTyped page with text",
                                      "P2\tこの紙は画像だけです。", "P3\t最後の紙も文字です。"}));
  EXPECT_EQ(result["pages"], 3);
  ASSERT_EQ(result["page_info"].size(), 3u);
  // Whole objects are compared, so a page read by its text must carry no size, resolution or
  // confidence at all.
  EXPECT_EQ(result["page_info"][0], (Json{{"no", 1}, {"by", "text"}}));
  // A copy, because the confidence is taken out of it. That value varies with the engine, so it is
  // checked as a range first and erased before the remaining fields are compared exactly.
  Json scanned = result["page_info"][1];
  ASSERT_TRUE(scanned.contains("confidence")) << scanned.dump();
  EXPECT_GE(scanned["confidence"].get<int>(), POOR_CONFIDENCE);
  EXPECT_LE(scanned["confidence"].get<int>(), 100);
  scanned.erase("confidence");
  EXPECT_EQ(scanned, (Json{{"no", 2}, {"by", "ocr"}, {"width", 1654}, {"height", 2339}, {"dpi", 200}, {"poor", false}}));
  EXPECT_EQ(result["page_info"][2], (Json{{"no", 3}, {"by", "text"}}));
  EXPECT_TRUE(result["notes"].empty());
}

TEST_F(OcrRealPdf, PdfArrivesAsBareOrUrlSafeBase64OrAsADataUrl) {
  const std::string bytes = testing::read_file(pdf("one.pdf", {lines_page({"受け取り方の違う紙です。"})}));
  std::string url_safe = base64_encode(bytes);
  ASSERT_NE(url_safe.find_first_of("+/"), std::string::npos);  // the case shows the two letters
  // Turns standard base64 into the URL-safe alphabet, + into - and / into _. The padding is then
  // dropped as well, so the decoder has to cope without it.
  for (char& ch : url_safe) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  while (url_safe.ends_with('=')) url_safe.pop_back();
  App app(StartClock::take());
  define_bridge(app);
  // Four forms of the same bytes: bare base64, a data URL, a data URL in capitals with an extra
  // parameter, and the URL-safe form.
  for (const std::string& sent : {base64_encode(bytes), "data:application/pdf;base64," + base64_encode(bytes),
                                  "DATA:application/pdf;name=one.pdf;BASE64," + base64_encode(bytes), url_safe}) {
    const Json result = Json::parse(app.bridge.call("ocr_pdf", Json::array({sent, "one.pdf"}).dump()));
    ASSERT_EQ(result["ok"], true) << sent.substr(0, 40) << " " << result.dump();
    EXPECT_EQ(result["lines"], Json::array({"P1\t受け取り方の違う紙です。"}));
  }
  // Something else entirely is refused in users' words; what the renderer said goes to the log only.
  const Json broken = Json::parse(app.bridge.call("ocr_pdf", Json::array({base64_encode("%PDF-1.4 broken"), "x.pdf"}).dump()));
  EXPECT_EQ(broken["ok"], false);
  EXPECT_EQ(broken["message"],
            "PDF として開けませんでした。\n\nファイルを PDF として読めません。\n\n"
            "パスワードが掛かっているか、ファイルが壊れている可能性があります。");
  const auto events = app.measurement.snapshot();
  // The last event belongs to the broken file; the successful calls before it were logged too. The
  // renderer's words appear here though the message above has none of them.
  EXPECT_NE(events.back().detail.find("（Poppler: "), std::string::npos) << events.back().detail;
}

// A conversion under way, as the bridge's cancel finds it.
TEST_F(OcrRealPdf, ACancelledConversionStopsAndLeavesNothingBehind) {
  std::vector<Page> pages;
  // Enough pages that the conversion is still running when the cancel arrives.
  for (int i = 0; i < 24; ++i) pages.push_back(lines_page({"取り消される長い文書の" + std::to_string(i + 1) + "枚目です。"}));
  const std::string data = base64_encode(testing::read_file(pdf("long.pdf", pages)));
  // This prefix includes the process id, so the counts below see only this process's copies of the
  // PDF.
  const std::string copies = (fs::path(platform::temp_folder()) / ("kasanemi_" + std::to_string(platform::process_id()) + "_")).string();
  App app(StartClock::take());
  define_bridge(app);
  Json answer;
  // The bridge call returns only when the conversion ends, so it needs a thread of its own. That
  // thread writes answer, which may be read only after the join.
  std::thread conversion([&] { answer = Json::parse(app.bridge.call("ocr_pdf", Json::array({data, "long.pdf", "右"}).dump())); });
  // Its page images appear once pages are being read.
  for (int i = 0; i < 600 && temporary_files(page_image_prefix()).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait before this gives up after 600 × 50 ms, or 30 seconds. Up to the join only EXPECT is
  // used: an ASSERT would return with the thread still joinable, and destroying such a thread ends
  // the process.
  EXPECT_EQ(temporary_files(copies, ".pdf").size(), 1u);
  // Cancelling goes by id, so an unknown id must be refused and leave the running conversion
  // alone.
  EXPECT_EQ(Json::parse(app.bridge.call("ocr_cancel", Json::array({"左"}).dump()))["ok"], false);  // no such one
  EXPECT_EQ(Json::parse(app.bridge.call("ocr_cancel", Json::array({"右"}).dump()))["ok"], true);
  conversion.join();
  EXPECT_EQ(answer["ok"], false);
  EXPECT_EQ(answer["cancelled"], true);
  EXPECT_EQ(answer["id"], "右");
  EXPECT_EQ(answer["message"], "読み取りを取り消しました。");
  EXPECT_TRUE(temporary_files(copies, ".pdf").empty());
  EXPECT_TRUE(temporary_files(page_image_prefix()).empty());
  const auto events = app.measurement.snapshot();
  ASSERT_EQ(events.size(), 1u);
  // A cancelled conversion leaves a single event, logged with the kind Cancelled and no success
  // beside it.
  EXPECT_EQ(events[0].detail, "ファイル=long.pdf 理由=Cancelled: 読み取りを取り消しました。");
  // Nothing runs any more under that id.
  EXPECT_EQ(Json::parse(app.bridge.call("ocr_cancel", Json::array({"右"}).dump()))["ok"], false);
}

// What processes that died in the middle of a conversion left goes at the next start; what a
// running process holds stays.
TEST_F(OcrRealPdf, LeftoversOfProcessesThatEndedAreSwept) {
  const int dead = [] {
    // The inner shell prints its own id and has ended by the time run returns. The single quotes
    // keep the outer shell from filling in $$ itself.
    const auto [out, status] = run("sh -c 'echo $$'");
    return std::stoi(out);
  }();
  // The system may hand out a process id again, so the id is checked before anything is built on
  // it.
  ASSERT_TRUE(platform::process_gone(dead));
  ASSERT_FALSE(platform::process_gone(platform::process_id()));
  const fs::path temp = platform::temp_folder();
  // The parent stands for a running process other than this one, which shows that the sweep spares
  // more than its own files.
  const std::string ended = std::to_string(dead), living = std::to_string(::getppid());
  const std::vector<fs::path> gone = {temp / ("kasanemi_ocr_" + ended + "_1_123"), temp / ("kasanemi_" + ended + "_Ab3xYz.pdf")};
  // The last two names carry the ended process's id but do not fit the pattern: an x before the
  // id, and an ending other than .pdf. The sweep has to match the whole form of a name, not just
  // find the id in it.
  const std::vector<fs::path> kept = {temp / ("kasanemi_ocr_" + living + "_1_123"), temp / ("kasanemi_" + living + "_Ab3xYz.pdf"),
                                      temp / ("kasanemi_ocr_x" + ended + "_1"), temp / ("kasanemi_" + ended + "_notes.txt")};
  // Entries 0 and 2 are folders of page images, with a file inside so that removal must cope with
  // a folder that is not empty. The others are plain files.
  for (const auto& path : {gone[0], kept[0], kept[2]}) {
    fs::create_directories(path);
    std::ofstream(path / "page_0.bmp") << "BM";
  }
  for (const auto& path : {gone[1], kept[1], kept[3]}) std::ofstream(path) << "%PDF";
  // Another user's, named after a process that ended: a shared temporary folder holds those too.
  std::vector<fs::path> others;
  // Only root may give files away to another user. In an ordinary run others stays empty and this
  // part checks nothing.
  if (::geteuid() == 0) {
    others = {temp / ("kasanemi_ocr_" + ended + "_2_456"), temp / ("kasanemi_" + ended + "_Cd4wXy.pdf")};
    fs::create_directories(others[0]);
    std::ofstream(others[0] / "page_0.bmp") << "BM";
    std::ofstream(others[1]) << "%PDF";
    for (const auto& path : {others[0], others[0] / "page_0.bmp", others[1]})
      ASSERT_EQ(::lchown(path.c_str(), 4242, 4242), 0) << path;
  }
  remove_ocr_leftovers();
  for (const auto& path : others) {
    EXPECT_TRUE(fs::exists(path)) << "another user's file went: " << path;
    fs::remove_all(path);
  }
  for (const auto& path : gone) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) {
    EXPECT_TRUE(fs::exists(path)) << path;
    // These lie in the shared temporary folder and not in dir, so TearDown would not remove them.
    fs::remove_all(path);
  }
}

// Poppler sets up state of its own with the first page a process draws or reads; readers that
// all start their first pages at the same moment must not break it. Each round is a fresh
// process, since only the first page of a process can show it.
TEST_F(OcrRealPdf, ReadersStartingTheirFirstPagesAtOnceDoNotBreakTheProcess) {
  // Drawn by a separate program. A forked child starts with a copy of the parent's memory, so the
  // parent must not draw or read a page here itself, or the children would no longer be fresh.
  const std::string path = pdf("one.pdf", {lines_page({"First page"})});
  constexpr int kRounds = 100;
  constexpr int kReaders = 8;
  int broken = 0;
  for (int round = 0; round < kRounds; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::vector<std::unique_ptr<PdfDocument>> documents;
      // Each reader gets a document of its own, opened one after another on a single thread. Only
      // the first pages are left to collide.
      for (int i = 0; i < kReaders; ++i) documents.push_back(poppler_renderer()->open(path));
      // Holds the readers back until the eighth has arrived, then lets them all go together;
      // otherwise early threads could finish before late ones start.
      std::barrier start(kReaders);
      std::vector<std::thread> readers;
      for (int i = 0; i < kReaders; ++i)
        readers.emplace_back([&, i] {
          start.arrive_and_wait();
          // Four readers take the text and four draw, so the two kinds of first use meet each
          // other as well as themselves.
          if (i % 2)
            documents[i]->page_text(0);
          else
            documents[i]->render(0, 1.0);
        });
      // After the join the child leaves through _exit. Returning instead would carry on with the
      // test in the child and run TearDown there, deleting the folder the parent still uses.
      for (auto& reader : readers) reader.join();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash ends the child by a signal, which WIFEXITED reports as false. Rounds are counted and
    // not stopped at the first, so the final message shows how often it happens.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++broken;
  }
  EXPECT_EQ(broken, 0) << "rounds that ended abnormally, of " << kRounds;
}

// A page image of a sample PDF, drawn the way the pipeline draws it.
std::string page_image(const std::string& pdf_path, const std::string& image_path) {
  auto document = poppler_renderer()->open(pdf_path);
  return save_bmp(document->render(0, page_scale(document->page_size(0), DPI, 4000)), image_path);
}

TEST_F(OcrRealPdf, AdapterReadsImagesInTheLanguageAskedFor) {
  auto adapter = tesseract_adapter();
  const auto tags = adapter->languages();
  // Checked first, since the en-US request below would otherwise fail for lack of data and not for
  // a fault in reading.
  ASSERT_TRUE(std::find(tags.begin(), tags.end(), "en") != tags.end()) << "tesseract-ocr-eng is needed";
  EXPECT_EQ(tags.front(), "ja");
  EXPECT_EQ(adapter->state(), "使えます（ja, en / primary）");
  EXPECT_EQ(adapter->max_dimension(), 32767);
  const std::string image = page_image(pdf("english.pdf", {lines_page({"Hello World 2024", "Second line here"})}),
                                       (dir / "english.bmp").string());
  // An explicit tag needs no Japanese; en-US finds the English data.
  EXPECT_EQ(adapter->image_to_text(image, "en-US"), "Hello World 2024\nSecond line here");
  // A tag without data falls back to the user's own language.
  const std::string japanese = page_image(pdf("ja.pdf", {lines_page({"日本語の文です。"})}), (dir / "ja.bmp").string());
  const char* language = std::getenv("LANGUAGE");
  // The value is copied because changing the environment may invalidate the pointer getenv gave.
  // Afterwards the pointer serves only to tell whether the variable was set.
  const std::string saved = language ? language : "";
  platform::set_env("LANGUAGE", "ja_JP:en");
  EXPECT_EQ(adapter->image_to_text(japanese, "xx-YY"), "日本語の文です。");
  // Puts the variable back, or removes it if there was none, so that later tests in this process
  // see the environment unchanged.
  platform::set_env("LANGUAGE", language ? std::optional<std::string>(saved) : std::nullopt);
  EXPECT_EQ(adapter->image_to_text(japanese), "日本語の文です。");
  try {
    adapter->image_to_text((dir / "nothing.bmp").string());
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "FileNotFoundError");
  }
}

// The OCR data is looked up once per process, so each setting runs the diagnostic tool.
TEST_F(OcrRealPdf, MissingOcrDataIsReportedInUsersWords) {
  const std::string sample = pdf("sample.pdf", {lines_page({"読めるはずの文"})});
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "english");
  const fs::path english = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";  // Debian's tesseract-ocr-eng
  ASSERT_TRUE(fs::exists(english));
  // A link to the English data alone gives an engine that works but has no Japanese.
  fs::create_symlink(english, dir / "english" / "eng.traineddata");
  std::ofstream(dir / "not_a_folder") << "x";
  // Each case pairs a data folder with the start of the tool's first line and the start of its
  // error. With only English the state still says usable, yet the conversion fails because
  // Japanese is missing.
  const struct {
    std::string data;
    std::string state;
    std::string message;
  } cases[] = {
      {"empty", "状態: 使えません: 認識できる言語がありません", "この PC の Tesseract には、認識できる言語が入っていません。"},
      {"english", "状態: 使えます（日本語なし）（en / primary）",
       "この PC の Tesseract には日本語の文字認識が入っていません（使えるのは en）。\n"
       "端末の sudo apt install tesseract-ocr-jpn から追加できることがあります。"},
      {"not_a_folder", "状態: 使えません: FileNotFoundError: Tesseract ",
       "この実行ファイルには文字認識の部品が入っていません（FileNotFoundError: Tesseract "},
  };
  for (const auto& c : cases) {
    // The variable is set for this one command only and leaves the test's own environment alone.
    // Both output streams are joined, so the state and the error can be looked for in one text.
    const auto [out, status] =
        run("TESSDATA_PREFIX='" + (dir / c.data).string() + "' '" + kPdfTool + "' '" + sample + "' 2>&1");
    EXPECT_EQ(status, 1) << out;
    EXPECT_TRUE(out.starts_with(c.state)) << out;
    EXPECT_NE(out.find("\nOcrError: " + c.message), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace kasanemi
