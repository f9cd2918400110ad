// OCR on Windows. Wine has neither Windows.Media.Ocr nor Windows.Data.Pdf, which shows the
// texts users get where the system lacks them; everything else runs against a double of those
// classes registered in the test prefix. The double reads the text a picture "shows" from the
// blue bytes of its first pixels: lines "X,Y,H:word word" give words 100 pixels apart.
// Every test runs in a process of its own (CTest), so each binds the classes afresh.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "../fixtures/ocr/ocr_worker.h"
#include "../support/winrt_double.h"
#include "../unit/test_files.h"
#include "core/failure.h"
#include "ocr/bmp.h"
#include "ocr/ocr_engine.h"
#include "ocr/pdf_ocr.h"
#include "platform/desktop.h"
#include "platform/platform.h"

namespace kasanemi {
namespace {

using testing::ScratchFolder;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : _name(name) { platform::set_env(name, value); }
  ~ScopedEnv() { platform::set_env(_name.c_str(), std::nullopt); }

 private:
  std::string _name;
};

// A picture whose first pixels carry `text` for the double, white after it.
std::string picture_of(const ScratchFolder& dir, const std::string& name, const std::string& text) {
  PageBitmap b;
  b.width = static_cast<int>(text.size()) + 8;
  b.height = 2;
  b.layout = "BGR";
  b.stride = static_cast<size_t>(b.width) * 3;
  b.pixels.assign(b.stride * 2, 0xFF);
  for (size_t i = 0; i < text.size(); ++i) {
    b.pixels[i * 3] = static_cast<std::uint8_t>(text[i]);
    b.pixels[i * 3 + 1] = 0;
    b.pixels[i * 3 + 2] = 0;
  }
  return save_bmp(b, dir / name);
}

TEST(WindowsOcr, WithoutTheSystemClassesRecognitionSaysItCannotRun) {
  auto adapter = system_ocr_adapter();
  const std::string state = adapter->state();
  EXPECT_TRUE(state.starts_with("使えません: Windows.Media.Ocr.OcrEngine を用意する: ")) << state;
  EXPECT_NE(state.find("0x80040154"), std::string::npos) << state;  // class not registered
  EXPECT_FALSE(adapter->available());
  EXPECT_TRUE(adapter->languages().empty());
  EXPECT_EQ(adapter->max_dimension(), 4000);
  const std::string reason = adapter->unavailable_reason();
  EXPECT_TRUE(reason.starts_with("この実行ファイルには文字認識の部品が入っていません（Windows.Media.Ocr.OcrEngine"))
      << reason;
  EXPECT_TRUE(reason.ends_with("）。")) << reason;
  try {
    adapter->image_to_text("page.bmp");
    ADD_FAILURE() << "recognised without an engine";
  } catch (const Failure& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Windows の文字認識を呼べません。\nWindows.Media.Ocr.OcrEngine"))
        << e.what();
  }
  // The component passes the adapter's word on, and converting says the same.
  auto ocr = import_pdf_ocr();
  EXPECT_EQ(ocr->state(), state);
  EXPECT_EQ(ocr->unavailable_reason(), reason);
  EXPECT_FALSE(ocr->available());
}

TEST(WindowsOcr, StateAndReasonFollowTheLanguagesTheEngineHas) {
  const testing::WinrtDouble classes;
  const std::string hint = "[設定]→[時刻と言語]→[言語と地域]→日本語の […]→[言語のオプション]から追加できることがあります。";
  const struct {
    std::optional<std::string> languages;
    std::string state;
    std::string reason;
  } cases[] = {
      {std::nullopt, "使えます（ja, en-US / primary）", ""},
      {"en-US,fr", "使えます（日本語なし）（en-US, fr / primary）",
       "この PC の Windows には日本語の文字認識が入っていません（使えるのは en-US, fr）。\n" + hint},
      {"", "使えません: 認識できる言語がありません", "この PC の Windows には、認識できる言語が入っていません。"},
      {"FAIL", "使えません: 認識できる言語がありません", "この PC の Windows には、認識できる言語が入っていません。"},
      {"en-US,JA-jp", "使えます（en-US, JA-jp / primary）", ""},
  };
  auto adapter = system_ocr_adapter();
  for (const auto& c : cases) {
    ScopedEnv languages("KASANEMI_DOUBLE_OCR_LANGUAGES", c.languages);
    EXPECT_EQ(adapter->state(), c.state);
    EXPECT_EQ(adapter->unavailable_reason(), c.reason) << c.state;
    EXPECT_EQ(adapter->available(), c.reason.empty()) << c.state;
  }
  for (const auto& [limit, expected] : {std::pair{"3000", 3000}, std::pair{"FAIL", 4000}}) {
    ScopedEnv max("KASANEMI_DOUBLE_OCR_MAX", limit);
    EXPECT_EQ(adapter->max_dimension(), expected) << limit;
  }
}

TEST(WindowsOcr, ImageToTextWalksTheResultIntoLinesInReadingOrder) {
  const testing::WinrtDouble classes;
  ScratchFolder dir;
  auto adapter = system_ocr_adapter();
  const struct {
    std::string shown;
    std::string text;
  } cases[] = {
      // The engine's order puts the right-hand line first; both lie in one row, which comes out
      // as one line, left to right (a form's label and its value).
      {"300,10,20:b\n10,12,20:a c", "a c b"},
      // Lines one under the other stay lines, whatever the engine's order.
      {"10,40,20:second\n10,10,20:first", "first\nsecond"},
      {"10,10,20:Total 12 %\n10,40,20:日本 語 を", "Total 12%\n日本語を"},
      {"", ""},
      // The first try fails; the gray copy is read.
      {"FAIL-ONCE\n10,10,20:gray copy", "gray copy"},
  };
  for (const auto& c : cases) {
    const std::string image = picture_of(dir, "page.bmp", c.shown);
    EXPECT_EQ(adapter->image_to_text(image), c.text) << c.shown;
    // The file is free again right away: the pipeline writes the next page over it.
    EXPECT_TRUE(std::filesystem::remove(path_from_utf8(image))) << c.shown;
  }
}

TEST(WindowsOcr, ImageToTextFailuresCarryTheSystemsWord) {
  const testing::WinrtDouble classes;
  ScratchFolder dir;
  auto adapter = system_ocr_adapter();
  const struct {
    const char* name;
    std::string path;
    std::string contains;
  } cases[] = {
      {"missing file", dir / "missing.bmp", "画像ファイルを探す"},
      {"not a picture", dir / "text.bmp", "画像を読み解く"},
      {"recognition fails twice", picture_of(dir, "fail.bmp", "FAIL\n10,10,20:x"), "文字を認識する"},
  };
  testing::write_file(path_from_utf8(dir / "text.bmp"), "not a picture at all");
  for (const auto& c : cases) {
    try {
      adapter->image_to_text(c.path);
      ADD_FAILURE() << c.name;
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(c.contains), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // Only English here: without a tag there is no Japanese to read with; with one, English reads.
  ScopedEnv english("KASANEMI_DOUBLE_OCR_LANGUAGES", "en-US");
  const std::string image = picture_of(dir, "en.bmp", "10,10,20:plain text");
  try {
    adapter->image_to_text(image);
    ADD_FAILURE() << "read without Japanese";
  } catch (const Failure& e) {
    EXPECT_STREQ(e.what(), "この PC には日本語の文字認識が入っていません。");
  }
  EXPECT_EQ(adapter->image_to_text(image, "en-US"), "plain text");
  // A tag no engine knows falls back to the user's languages.
  EXPECT_EQ(adapter->image_to_text(image, "fr"), "plain text");
}

TEST(WindowsOcr, APdfIsDrawnPageByPageAndReadInOrder) {
  const testing::WinrtDouble classes;
  ScratchFolder dir;
  std::string pdf = "%FAKEPDF\n";
  for (int page = 1; page <= 5; ++page)
    pdf += "page 595 842\n10,10,20:" + std::to_string(page) + " ページ目\n10,40,20:二行目 です\n";
  pdf += "page 595 842\n";  // a page with nothing on it
  testing::write_file(path_from_utf8(dir / "scan.pdf"), pdf);

  auto ocr = ocr_fixtures::ocr_with_built_worker();
  ASSERT_TRUE(ocr->available()) << ocr->unavailable_reason();
  std::vector<std::pair<int, int>> progress;
  const OcrPages result = ocr->pdf_to_pages(dir / "scan.pdf", [&](int done, int total) {
    progress.emplace_back(done, total);
  }, nullptr);
  EXPECT_EQ(result.total, 6);
  EXPECT_FALSE(result.cut);
  EXPECT_EQ(result.engine, "Windows の文字認識（ja）");
  ASSERT_EQ(result.pages.size(), 6u);
  for (int page = 1; page <= 5; ++page)
    EXPECT_EQ(result.pages[page - 1], std::to_string(page) + "ページ目\n二行目です") << page;
  EXPECT_EQ(result.pages[5], "");
  ASSERT_EQ(progress.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(progress[i], std::pair(i + 1, 6));
  // A4 at 200 dpi.
  ASSERT_EQ(result.readings.size(), 6u);
  EXPECT_EQ(result.readings[0].by, "ocr");
  EXPECT_EQ(result.readings[0].width, 1653);
  EXPECT_EQ(result.readings[0].height, 2339);
  const auto lines = ocr->pages_to_lines(result);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front(), "P1\t1ページ目");
  EXPECT_EQ(lines.back(), "P5\t二行目です");
}

TEST(WindowsOcr, PagesFitTheEnginesLimitAndBadPdfsSayWhy) {
  const testing::WinrtDouble classes;
  ScratchFolder dir;
  auto ocr = ocr_fixtures::ocr_with_built_worker();
  {
    ScopedEnv max("KASANEMI_DOUBLE_OCR_MAX", "1000");
    testing::write_file(path_from_utf8(dir / "big.pdf"), "%FAKEPDF\npage 1728 864\n10,10,20:wide\n");
    const OcrPages result = ocr->pdf_to_pages(dir / "big.pdf", nullptr, nullptr);
    ASSERT_EQ(result.readings.size(), 1u);
    EXPECT_EQ(result.readings[0].width, 1000);
    EXPECT_EQ(result.readings[0].height, 500);
    EXPECT_EQ(result.pages[0], "wide");
  }
  const struct {
    const char* name;
    std::string content;
    std::string contains;
  } cases[] = {
      {"password", "%FAKEPDF password\npage 595 842\n", "パスワードなしでは開けません"},
      {"damaged", "%PDF-1.4 broken", "PDF を読み込む"},
  };
  for (const auto& c : cases) {
    testing::write_file(path_from_utf8(dir / "bad.pdf"), c.content);
    try {
      ocr->pdf_to_pages(dir / "bad.pdf", nullptr, nullptr);
      ADD_FAILURE() << c.name;
    } catch (const Failure& e) {
      const std::string message = e.what();
      EXPECT_TRUE(message.starts_with("PDF として開けませんでした。\n\n")) << message;
      EXPECT_NE(message.find(c.contains), std::string::npos) << message;
      EXPECT_TRUE(message.ends_with("\n\nパスワードが掛かっているか、ファイルが壊れている可能性があります。")) << message;
    }
  }
  // The documents' drawing folders are gone with them.
  const std::string ours = utf8_from_path(path_from_utf8(page_image_prefix()).filename());
  for (const auto& entry : std::filesystem::directory_iterator(path_from_utf8(platform::temp_folder()))) {
    const std::string name = utf8_from_path(entry.path().filename());
    EXPECT_FALSE(name.starts_with(ours)) << name;
  }
}

}  // namespace
}  // namespace kasanemi
