// The frames between the launcher and its PDF worker, and the records they carry.
#include <gtest/gtest.h>

#include <string>

#include "ocr/worker_protocol.h"

namespace kasanemi {
namespace {

// Covers both layers of the worker protocol: frame() packs a kind and a JSON body into bytes that
// FrameReader takes apart again, and the record functions carry OcrPages and PdfRequest through
// JSON and back. Bytes go in through feed(), next() is called until it gives nothing, and broken()
// then tells a refused stream from one that is still waiting.
TEST(OcrWorkerProtocol, FramesComeOutWholeHoweverTheBytesArrive) {
  const std::string bytes = frame(FrameKind::progress, {{"done", 1}, {"total", 3}}) +
                            frame(FrameKind::result, {{"ok", true}, {"engine", "日本語"}});
  // Chunks of 1 and 2 split the five-byte header, 7 stops two bytes into the first body, and 1000
  // delivers both frames in one feed, which is why next() is called in a loop.
  for (size_t chunk : {1u, 2u, 7u, 1000u}) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      reader.feed(std::string_view(bytes).substr(at, chunk));
      while (auto f = reader.next()) frames.push_back(std::move(*f));
    }
    ASSERT_EQ(frames.size(), 2u) << chunk;
    EXPECT_EQ(frames[0].kind, FrameKind::progress);
    EXPECT_EQ(frames[0].body["total"], 3);
    EXPECT_EQ(frames[1].kind, FrameKind::result);
    EXPECT_EQ(frames[1].body["engine"], "日本語");
    EXPECT_FALSE(reader.broken());
  }
}

// What a broken worker might write ends the conversation rather than being read on.
TEST(OcrWorkerProtocol, FramesThatBreakTheRulesMarkTheReaderBroken) {
  // A frame is a kind letter, a four-byte length with the low byte first, then the body, so "R",
  // 2, "[]" makes 7 bytes. The explicit sizes keep the zero bytes, at which a plain literal would
  // end.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown kind", std::string("X\x02\x00\x00\x00{}", 7)},
      {"too long", std::string("P\xff\xff\xff\xff", 5)},
      {"not an object", std::string("R\x02\x00\x00\x00[]", 7)},
      {"not JSON", std::string("R\x02\x00\x00\x00{x", 7)},
  };
  for (const auto& c : cases) {
    FrameReader reader;
    reader.feed(c.bytes);
    EXPECT_FALSE(reader.next()) << c.name;
    EXPECT_TRUE(reader.broken()) << c.name;
  }
  // Short of a whole frame it only waits.
  FrameReader waiting;
  // The header promises 16 body bytes (0x10) and only 4 have come.
  waiting.feed(std::string("P\x10\x00\x00\x00{\"do", 9));
  EXPECT_FALSE(waiting.next());
  EXPECT_FALSE(waiting.broken());
}

TEST(OcrWorkerProtocol, ResultsAndRequestsKeepEveryField) {
  OcrPages pages;
  pages.pages = {"一枚目", ""};
  // The second reading leaves out its confidence, so the default of -1 has to survive the trip
  // too.
  pages.readings = {{"ocr", 1654, 2339, 200, 300, 87}, {"text", 0, 0, 0}};
  pages.notes = {"1 ページ目は紙が大きいため"};
  pages.total = 250;
  pages.cut = true;
  pages.engine = "Tesseract の文字認識（ja）";
  const OcrPages back = pages_from_record(Json::parse(pages_record(pages).dump()));
  EXPECT_EQ(back.pages, pages.pages);
  ASSERT_EQ(back.readings.size(), 2u);
  EXPECT_EQ(back.readings[0].by, "ocr");
  EXPECT_EQ(back.readings[0].width, 1654);
  EXPECT_EQ(back.readings[0].height, 2339);
  EXPECT_DOUBLE_EQ(back.readings[0].dpi, 200);
  EXPECT_DOUBLE_EQ(back.readings[0].wanted_dpi, 300);
  EXPECT_EQ(back.readings[0].confidence, 87);  // the page marks poorly read pages by it
  EXPECT_EQ(back.readings[1].confidence, -1);
  EXPECT_EQ(back.readings[1].by, "text");
  EXPECT_EQ(back.notes, pages.notes);
  EXPECT_EQ(back.total, 250);
  EXPECT_TRUE(back.cut);
  EXPECT_EQ(back.engine, pages.engine);

  const PdfRequest request{"/tmp/読む.pdf", 100, 200, "/tmp/images", true};
  const PdfRequest again = request_from_record(Json::parse(request_record(request).dump()));
  EXPECT_EQ(again.pdf, request.pdf);
  EXPECT_EQ(again.max_pages, 100);
  EXPECT_DOUBLE_EQ(again.dpi, 200);
  EXPECT_EQ(again.images, "/tmp/images");
  EXPECT_TRUE(again.draw_only);
  // A record without its fields throws instead of giving a default request.
  EXPECT_THROW(request_from_record(Json::object()), Failure);
}

}  // namespace
}  // namespace kasanemi
