/*
 * Covers the way from raw four-byte pixels to the record handed back for a screen capture. The PNG
 * tests take the encoder's output apart again with zlib, so they do not rely on the encoder's own
 * arithmetic. The capture tests drive capture_with through a fake window host that logs each
 * picture request, which lets them check the order of the attempts as well as the result. The same
 * chunk reader then confirms that the returned data is a real PNG.
 */
#include <gtest/gtest.h>
#include <zlib.h>


#include "core/base64.h"
#include "feedback/capture.h"
#include "feedback/png.h"
#include "feedback_support.h"
#include "components/components.h"

namespace kasanemi::feedback {
namespace {

// Reads four bytes, highest first, as PNG stores its numbers. Each byte passes through unsigned
// char, since a plain char of 0x80 or more could be negative and would spill ones into the higher
// bits. The caller must make sure that at + 3 lies inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
         static_cast<unsigned char>(s[at + 3]);
}

struct Chunk {
  std::string type;
  std::string data;
};

// Reads the chunks back, checking every CRC.
std::vector<Chunk> chunks_of(const std::string& png) {
  std::vector<Chunk> chunks;
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Twelve bytes are the length, type and CRC of a chunk without data, so the loop ends once the
  // rest cannot hold even that.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = be32(png, at);
    Chunk chunk{png.substr(at + 4, 4), png.substr(at + 8, length)};
    // The CRC covers the type and the data but not the length field, hence the start at `at + 4`
    // and the four extra bytes.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    EXPECT_EQ(be32(png, at + 8 + length), crc) << chunk.type;
    chunks.push_back(chunk);
    at += 12 + length;
  }
  return chunks;
}

// Unpacks a zlib stream expected to give `size` bytes. The 16 spare bytes let a slightly longer
// result through, and the final resize to the real count makes it show up in the caller's
// comparison.
std::string inflated(const std::string& data, std::size_t size) {
  std::string out(size + 16, '\0');
  uLongf out_size = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size, reinterpret_cast<const Bytef*>(data.data()),
                       data.size()),
            Z_OK);
  out.resize(out_size);
  return out;
}

TEST(FeedbackPng, WritesTruecolourRowsWithFilterZero) {
  // Blue, green, red, unused: the unused byte never reaches the file.
  const std::string two_by_one("\x01\x02\x03\xff\x0a\x0b\x0c\x00", 8);
  auto chunks = chunks_of(encode_png(2, 1, two_by_one));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  // Width 2 and height 1, then bit depth 8, colour type 2 (RGB), and zero for compression, filter
  // and interlace methods.
  EXPECT_EQ(chunks[0].data, std::string("\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0", 13));
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[1].data[0], '\x78');  // a zlib stream
  // The row starts with filter byte 0, then each pixel is turned round: 01 02 03 becomes 03 02 01.
  EXPECT_EQ(inflated(chunks[1].data, 7), std::string("\0\x03\x02\x01\x0c\x0b\x0a", 7));
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_EQ(chunks[2].data, "");

  std::string big(300 * 200 * 4, '\0');
  // The pattern repeats after 251 bytes, which does not divide the 1200 bytes of a row, so
  // neighbouring rows differ and a wrong offset is likely to be noticed.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  chunks = chunks_of(encode_png(300, 200, big));
  EXPECT_EQ(be32(chunks[0].data, 0), 300u);
  EXPECT_EQ(be32(chunks[0].data, 4), 200u);
  // Each row takes 901 bytes: one filter byte and 300 pixels of three bytes.
  const std::string rows = inflated(chunks[1].data, 200 * 901);
  ASSERT_EQ(rows.size(), 200u * 901);
  EXPECT_EQ(rows[901 * 5], '\0');
  // Row 5, pixel 7: skip the filter byte and 3 * 7 colour bytes, then take the third. In the
  // source the same blue byte comes first in its group of four.
  EXPECT_EQ(rows[901 * 5 + 1 + 3 * 7 + 2], big[(5 * 300 + 7) * 4]);  // blue is the third byte

  // A 2x2 picture needs 16 bytes and gets 8; a width of zero is refused as well.
  EXPECT_THROW(encode_png(2, 2, two_by_one), Failure);
  EXPECT_THROW(encode_png(0, 1, ""), Failure);
}

// The 100x100 cases fit a step of 10000 / 400 = 25 pixels: changes at 25 and 9975 are seen, those
// at 24 and 9999 are missed. At 10x10 pixel 4 is seen and pixel 3 is not, so small pictures are
// sampled with gaps too. A change in byte 3, the unused one, does not count.
TEST(FeedbackPng, BlankTestSamplesAboutFourHundredPixels) {
  const struct {
    int width;
    int height;
    int changed;  // pixel whose colour differs; -1: none
    int byte;     // which byte of it
    bool blank;
  } cases[] = {
      {1, 1, -1, 0, true},      {2, 1, 1, 0, true},  // the last pixel is never sampled
      {10, 10, -1, 0, true},    {10, 10, 4, 0, false},  {10, 10, 3, 2, true},
      {10, 10, 8, 3, true},     {100, 100, 25, 1, false}, {100, 100, 24, 1, true},
      {100, 100, 9975, 0, false}, {100, 100, 9999, 0, true},
  };
  for (const auto& c : cases) {
    std::string pixels(static_cast<std::size_t>(c.width) * c.height * 4, '\x20');
    if (c.changed >= 0) pixels[static_cast<std::size_t>(c.changed) * 4 + c.byte] = '\x21';
    EXPECT_EQ(is_blank_picture(pixels, c.width, c.height), c.blank) << c.width << "x" << c.height << " @" << c.changed;
  }
}

// Stands in for the real window and screen. Tests set the public fields before the call and read
// `asked` afterwards. Pictures of the screen are one flat colour, yet captures that use them
// succeed, so the blank test does not reject a screen picture.
class FakeHost final : public WindowHost {
 public:
  FileChoice open_files(const std::string&, const std::vector<FileFilter>&, bool) override { return {}; }
  FileChoice save_file(const SaveDialogOptions&) override { return {}; }
  void page_event(const std::string&, const Json&) override {}
  std::optional<ScreenArea> screen_area() override { return screen; }
  std::optional<ScreenArea> window_area() override { return window; }
  std::optional<Pixels> screen_pixels(const ScreenArea& area) override {
    // Logged before `readable` is looked at, so a refused read leaves its entry too.
    asked.push_back("screen " + std::to_string(area.left) + "," + std::to_string(area.top) + " " +
                    std::to_string(area.width) + "x" + std::to_string(area.height));
    if (!readable) return std::nullopt;
    return Pixels{area.width, area.height,
                           std::string(static_cast<std::size_t>(area.width) * area.height * 4, '\x40')};
  }
  std::optional<Pixels> view_snapshot() override {
    asked.push_back("view");
    return snapshot;
  }

  // The left edge is negative, as on a desktop with a monitor to the left of the main one; the
  // "screen" case expects -1280 to arrive unchanged.
  std::optional<ScreenArea> screen = ScreenArea{-1280, 0, 2560, 1024};
  std::optional<ScreenArea> window = ScreenArea{10, 20, 4, 3};
  std::optional<Pixels> snapshot;
  bool readable = true;
  std::vector<std::string> asked;
};

// Six pixels of four bytes: one of 01, one of 02 and four of 03, so the picture is not blank.
Pixels two_colours() { return {3, 2, std::string("\x01\x01\x01\x00\x02\x02\x02\x00", 8) + std::string(16, '\x03')}; }

// A view that is missing or of one colour makes the capture read the window's area from the screen
// instead, so the size changes from 3x2 to 4x3. An unknown mode behaves like "window", while
// "screen" never asks for the view.
TEST(FeedbackCapture, TakesTheViewOrFallsBackToTheScreen) {
  const Pixels uniform{3, 2, std::string(24, '\x05')};
  const struct {
    std::string mode;
    std::optional<Pixels> snapshot;
    std::vector<std::string> asked;
    int width;
    int height;
  } cases[] = {
      {"window", two_colours(), {"view"}, 3, 2},
      {"window", uniform, {"view", "screen 10,20 4x3"}, 4, 3},
      {"window", std::nullopt, {"view", "screen 10,20 4x3"}, 4, 3},
      {"anything", std::nullopt, {"view", "screen 10,20 4x3"}, 4, 3},
      {"screen", two_colours(), {"screen -1280,0 2560x1024"}, 2560, 1024},
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.snapshot = c.snapshot;
    const Json result = capture_with(&host, c.mode);
    EXPECT_EQ(host.asked, c.asked) << c.mode;
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["width"], c.width);
    EXPECT_EQ(result["height"], c.height);
    EXPECT_EQ(result["mime"], "image/png");
    EXPECT_EQ(result["message"], "画面を取り込みました（" + std::to_string(c.width) + "×" + std::to_string(c.height) + "）");
    EXPECT_TRUE(testing::like(result["name"].get<std::string>(), "画面_########_######.png")) << result["name"];
    const std::string data = result["data"];
    ASSERT_EQ(data.rfind("data:image/png;base64,", 0), 0u);
    // The prefix "data:image/png;base64," is 22 characters long.
    const auto png = base64_decode(data.substr(22));
    ASSERT_TRUE(png);
    const auto chunks = chunks_of(*png);
    // The first four bytes of IHDR are the width, so the picture itself must agree with the
    // record.
    EXPECT_EQ(be32(chunks[0].data, 0), static_cast<std::uint32_t>(c.width));
  }
}

TEST(FeedbackCapture, FailuresComeBackAsRecords) {
  const auto message = [](WindowHost* host, const std::string& mode) {
    const Json result = capture_with(host, mode);
    EXPECT_EQ(result["ok"], false);
    // Just "ok" and "message": a failed capture carries no picture fields.
    EXPECT_EQ(result.size(), 2u);
    return result["message"].get<std::string>();
  };
  // A null host is a permitted argument and gives the same message as a host without a screen
  // area.
  EXPECT_EQ(message(nullptr, "window"), "画面の取り込みは X11 でだけ使えます");
  FakeHost no_x;
  no_x.screen.reset();
  EXPECT_EQ(message(&no_x, "screen"), "画面の取り込みは X11 でだけ使えます");
  FakeHost no_window;
  no_window.window.reset();
  EXPECT_EQ(message(&no_window, "window"), "撮る範囲が分かりませんでした");
  // The area is settled first; without one, neither the view nor the screen is asked for.
  EXPECT_TRUE(no_window.asked.empty());
  FakeHost flat;
  // A width of zero counts as having no area.
  flat.window = ScreenArea{0, 0, 0, 10};
  EXPECT_EQ(message(&flat, "window"), "撮る範囲が分かりませんでした");
  FakeHost unreadable;
  unreadable.readable = false;
  EXPECT_EQ(message(&unreadable, "screen"), "画面を取り込めませんでした");
}

}  // namespace
}  // namespace kasanemi::feedback
