/*
 * Tests the way from a PDF page to numbered text lines, first its separate steps (text tidying,
 * page scale, reader count, BMP writing and reading), then whole conversions. For the conversions,
 * FakeRenderer hides the page index in the first pixel of a tiny bitmap, the pipeline saves that
 * bitmap as a BMP file, and FakeAdapter reads the index back from the file and answers with that
 * page's text. A mixed-up page or image therefore shows in the result. Several reader threads use
 * the fakes at once, so what they record is guarded by a lock or atomic, and most checks of it
 * come after the conversion has returned.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/failure.h"
#include "test_files.h"
#include "ocr/bmp.h"
#include "ocr/pdf_ocr.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace kasanemi {
namespace {

using testing::read_file;

// Little-endian: starts at the highest byte and shifts it up. The size 3058 is stored as F2 0B 00
// 00, so value goes 0, 0, 0x0B, 0x0BF2. The cast to unsigned char keeps a byte such as F2 from
// being sign-extended into the upper bits. There is no bounds check; callers make sure of the
// length first.
std::uint32_t u32(const std::string& bytes, size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Low byte first, as in u32. The shift binds tighter than the "|", and both operands are promoted
// to int, hence the cast back to 16 bits.
std::uint16_t u16(const std::string& bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Pins the combined effect of the tidying steps. Carriage returns and form feeds end up as line
// breaks, runs of breaks shrink to two, and full-width blanks inside a line become plain ones. In
// "a \n \n \n b" the blank before b stays, since it stands neither before a break nor at an end of
// the text.
TEST(OcrPipeline, CleanTidiesLineBreaksAndBlanks) {
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a \t\r\nb\f\f\fc", "a\nb\n\nc"},
      {"\u3000語\u3000", "語"},
      {"a\u3000b", "a b"},
      {"a\rb\r\n\r\nc", "a\nb\n\nc"},
      {"a\n\n\n\n\nb", "a\n\nb"},
      {"a \n \n \n b", "a\n\n b"},  // blanks before a break go first, then the run of breaks
      {"a\t \nb  ", "a\nb"},
      {" \n\u00A0x\u2003\n ", "x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean(c.input), c.expected) << c.input;
}

// The number is the page's place in the document, counted from 1 with empty pages included, so
// text that follows an empty first page is marked P2. Lines that are blank after trimming give no
// entry, and the note of an unreadable page is treated like any other line.
TEST(OcrPipeline, PagesToLinesNumbersEveryNonEmptyTrimmedLine) {
  const struct {
    std::vector<std::string> pages;
    std::vector<std::string> expected;
  } cases[] = {
      {{"", "A\n\n B "}, {"P2\tA", "P2\tB"}},
      {{"一行目\n二行目", "x"}, {"P1\t一行目", "P1\t二行目", "P2\tx"}},
      {{"\u3000全角\u3000\n\t"}, {"P1\t全角"}},
      {{"（このページは読み取れませんでした: 失敗）"}, {"P1\t（このページは読み取れませんでした: 失敗）"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    OcrPages pages;
    pages.pages = c.pages;
    EXPECT_EQ(pages_to_lines(pages), c.expected);
  }
}

// The scale is in pixels per point, so 200 dpi is 200 / 72. A page 1728 points wide would come to
// 4800 pixels, and the side limit of 4000 lowers the scale to 4000 / 1728. If the area is still
// too large, it decides: 1728 by 1728 points ends at 3162 by 3162, about ten million pixels.
TEST(OcrPipeline, PageScaleKeepsTheLongestSideAndThePixelCountWithinBounds) {
  const struct {
    PageSize size;
    int cap;
    // Zero means that the exact scale is not compared. The rows limited by the pixel area use it
    // and are checked by their rounded width and height alone.
    double scale;
    int width;
    int height;
  } cases[] = {
      {{612, 792}, 4000, 200.0 / 72, 1700, 2200},        // US Letter stays at 200 dpi
      {{595.28, 841.89}, 4000, 200.0 / 72, 1654, 2339},  // A4
      // 4000 a side would be 16 million pixels: the pixel bound takes it lower still.
      {{1728, 1728}, 4000, 0, 3162, 3162},
      {{1728, 864}, 4000, 4000.0 / 1728, 4000, 2000},
      // Within the engine's side limit but too many pixels: the area decides.
      {{14400, 200}, 32767, 0, 26833, 373},
      {{6000, 6000}, 32767, 0, 3162, 3162},
      {{841.89, 1190.55}, 32767, 200.0 / 72, 2339, 3307},  // A3 still at 200 dpi
      {{1190.55, 1683.78}, 32767, 0, 2659, 3761},           // A2 a little coarser
  };
  for (const auto& c : cases) {
    const double scale = page_scale(c.size, 200, c.cap);
    if (c.scale > 0) {
      EXPECT_DOUBLE_EQ(scale, c.scale);
    }
    EXPECT_EQ(pixels_for(c.size.width, scale), c.width) << c.size.width;
    EXPECT_EQ(pixels_for(c.size.height, scale), c.height) << c.size.width;
    // The small margin is for rounding each side to whole pixels: 14400 by 200 points becomes
    // 26833 by 373, where the height is rounded up from about 372.7 and the product lands slightly
    // above the bound.
    EXPECT_LE(static_cast<double>(c.width) * c.height, MAX_PAGE_PIXELS * 1.001) << c.size.width;
  }
}

// Every name other than GREY and BGR counts as four bytes, which suits BGRA and BGRX here.
size_t pixel_bytes(const std::string& layout) { return layout == "GREY" ? 1 : layout == "BGR" ? 3 : 4; }

// Fills a bitmap with a pattern in which neighbouring bytes differ by 7 (modulo 256), so that a
// shifted row or swapped channels show up. The extra stride bytes at the end of each row carry the
// pattern too, which reveals code that takes them for pixels. The pixel size is taken before
// layout is moved away.
PageBitmap bitmap(int width, int height, std::string layout, size_t extra_stride = 0) {
  const size_t pixel = pixel_bytes(layout);
  PageBitmap b{width, height, width * pixel + extra_stride, std::move(layout), {}};
  b.pixels.resize(b.stride * height);
  for (size_t i = 0; i < b.pixels.size(); ++i) b.pixels[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

// The smaller of the limits wins, within 1 and MOST_READERS: eight processors with 650 MB free
// give three readers, two processors with 8 GB give two. Unknown free memory sets no limit, and
// neither zero processors nor very little memory goes below one reader.
TEST(OcrPipeline, ReadersFollowTheUsableProcessorsAndTheFreeMemory) {
  const struct {
    int cpus;
    std::optional<std::uint64_t> free;
    int readers;
  } cases[] = {
      {2, std::nullopt, 2},  {15, std::nullopt, MOST_READERS}, {0, std::nullopt, 1},
      {8, 650'000'000, 3},   {4, 100'000'000, 1},              {2, 8'000'000'000, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_reader_count(c.cpus, c.free), c.readers) << c.cpus << " " << c.free.value_or(0);
}

// A picture resolution of 0 falls back to the DPI passed in. Others come out as whole numbers,
// 150.03 as 150 and 199.96 as 200, and are held between LOWEST_SCAN_DPI and HIGHEST_SCAN_DPI.
TEST(OcrPipeline, ScansAreReadAtTheirOwnResolutionWithinBounds) {
  const struct {
    double picture;
    double read;
  } cases[] = {{0, DPI}, {72, LOWEST_SCAN_DPI}, {150.03, 150}, {199.96, 200}, {300, 300}, {600, HIGHEST_SCAN_DPI}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(reading_dpi(c.picture, DPI), c.read) << c.picture;
}

// Output rows have three bytes per pixel whatever the source layout, filled up to a multiple of
// four: 1001 pixels need 3003 bytes and take 3004, 3 pixels need 9 and take 12. row_size holds
// that number for each case.
TEST(OcrPipeline, SaveBmpWritesTheHeaderAndPaddedTopDownRows) {
  // The process id in the name keeps test processes that run at the same time from writing to one
  // file.
  const fs::path path = fs::temp_directory_path() / ("kasanemi_bmp_test_" + std::to_string(kasanemi::platform::process_id()) + ".bmp");
  const struct {
    int width;
    int height;
    const char* layout;
    size_t extra_stride;
    size_t row_size;
  } cases[] = {
      {1001, 1, "BGR", 0, 3004},  // one byte of fill: a file of 3058 bytes
      {1000, 2, "BGRA", 0, 3000},
      {1002, 3, "BGRX", 8, 3008},
      {1, 2, "BGR", 1, 4},
      {3, 2, "BGRA", 4, 12},
      {1001, 2, "GREY", 3, 3004},  // a grey pixel becomes three equal bytes
  };
  for (const auto& c : cases) {
    const PageBitmap b = bitmap(c.width, c.height, c.layout, c.extra_stride);
    // For the bitmap of 1 by 2 pixels the new file has 54 + 2 × 4 = 62 bytes, fewer than this
    // text, so anything left of the old content would fail the size check.
    std::ofstream(path) << "an older file to be replaced, longer than the new one would be for one tiny bitmap";
    EXPECT_EQ(save_bmp(b, path.string()), path.string());
    const std::string file = read_file(path);
    const size_t data = c.row_size * c.height;
    // Must stop the test on a mismatch, because the checks below index the string by fixed
    // offsets.
    ASSERT_EQ(file.size(), 54 + data) << c.width;
    EXPECT_EQ(file.substr(0, 2), "BM");
    EXPECT_EQ(u32(file, 2), 54 + data);
    EXPECT_EQ(u32(file, 6), 0u);
    EXPECT_EQ(u32(file, 10), 54u);
    EXPECT_EQ(u32(file, 14), 40u);
    EXPECT_EQ(static_cast<std::int32_t>(u32(file, 18)), c.width);
    // A negative height tells BMP readers that the top row is stored first.
    EXPECT_EQ(static_cast<std::int32_t>(u32(file, 22)), -c.height);
    EXPECT_EQ(u16(file, 26), 1);
    EXPECT_EQ(u16(file, 28), 24);
    EXPECT_EQ(u32(file, 30), 0u);
    EXPECT_EQ(u32(file, 34), data);
    EXPECT_EQ(u32(file, 38), 2835u);
    EXPECT_EQ(u32(file, 42), 2835u);
    EXPECT_EQ(u32(file, 46), 0u);
    EXPECT_EQ(u32(file, 50), 0u);
    // Each row: the first three bytes of each source pixel (a grey one's byte three times), then zero fill.
    const size_t pixel = pixel_bytes(c.layout);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x)
        for (size_t k = 0; k < 3; ++k)
          ASSERT_EQ(static_cast<std::uint8_t>(file[54 + y * c.row_size + x * 3 + k]),
                    b.pixels[y * b.stride + x * pixel + (pixel == 1 ? 0 : k)])
              << c.width << " row " << y << " pixel " << x;
      // The fill has to be written as zeros and not copied from the source. In the case of 1 by 2
      // BGR pixels, source stride and row size are both 4, so copying whole rows would put the
      // pattern byte 3 × 7 + 1 = 22 here.
      for (size_t k = c.width * 3; k < c.row_size; ++k) EXPECT_EQ(file[54 + y * c.row_size + k], '\0');
    }
  }
  fs::remove(path);
}

// The bitmap is a valid BGRA one and only its layout name is replaced, so the name alone causes
// the refusal. Names must match exactly: "GRAY" is refused although "GREY" is accepted.
TEST(OcrPipeline, SaveBmpRefusesOtherLayouts) {
  for (const char* layout : {"RGB", "RGBA", "BGRA8", "GRAY", ""}) {
    PageBitmap b = bitmap(2, 2, "BGRA");
    b.layout = layout;
    try {
      bmp_bytes(b);
      ADD_FAILURE() << layout;
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), std::string("扱えない画像の形です: ") + layout);
    }
  }
}

// A 32-bit BMP as the system's encoder writes a drawn page: masks after a 40-byte header,
// bottom row first. Pixel (x, y) is blue x, green y, red 7.
std::vector<std::uint8_t> encoder_bmp(int width, int height, std::uint32_t red_mask = 0x00FF0000) {
  // The pixels start at 66: a 14-byte file header, the 40-byte header and three masks of 4 bytes.
  // Starting from zeros leaves the header fields that are not set below at 0. Four bytes per pixel
  // make each row a multiple of four, so no row fill is needed.
  std::vector<std::uint8_t> file(66 + static_cast<size_t>(width * height * 4), 0);
  const auto put = [&](size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(file.size()));
  put(10, 66);
  put(14, 40);
  put(18, static_cast<std::uint32_t>(width));
  // Positive, hence bottom row first, the opposite of what save_bmp writes.
  put(22, static_cast<std::uint32_t>(height));
  file[26] = 1;
  file[28] = 32;
  // In a BMP header 3 stands for bit fields: the masks at 54, 58 and 62 say which bits hold red,
  // green and blue.
  put(30, 3);
  // With the default mask red is the third byte of a pixel, as in BGRX. A caller can pass
  // 0x000000FF to claim the first byte for red, which read_bmp has to refuse.
  put(54, red_mask);
  put(58, 0x0000FF00);
  put(62, 0x000000FF);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Turns the top-based y into the stored row: in an image of 5 by 4 pixels, y = 0 is stored
      // row 3 and begins at 66 + 3 × 5 × 4 = 126.
      const size_t at = 66 + static_cast<size_t>(((height - 1 - y) * width + x) * 4);
      file[at] = static_cast<std::uint8_t>(x);
      file[at + 1] = static_cast<std::uint8_t>(y);
      file[at + 2] = 7;
      file[at + 3] = 255;
    }
  return file;
}

TEST(OcrPipeline, ReadBmpGivesTopRowFirstFromEitherRowOrder) {
  // What save_bmp writes (top down, padded rows) comes back pixel for pixel.
  for (const auto& [width, layout] : {std::pair{1001, "BGR"}, std::pair{3, "BGRA"}}) {
    // The extra stride of 4 makes source rows longer than their pixels, so the comparison below
    // needs each bitmap's own stride.
    const PageBitmap source = bitmap(width, 3, layout, 4);
    const PageBitmap back = read_bmp(bmp_bytes(source));
    ASSERT_EQ(back.width, width);
    ASSERT_EQ(back.height, 3);
    ASSERT_EQ(back.layout, "BGR");
    // Bytes per source pixel. The bitmap read back has three in either case, as save_bmp drops the
    // fourth byte.
    const size_t pixel = std::string(layout) == "BGR" ? 3 : 4;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < width; ++x)
        for (int k = 0; k < 3; ++k)
          ASSERT_EQ(back.pixels[y * back.stride + x * 3 + k], source.pixels[y * source.stride + x * pixel + k])
              << width << " row " << y << " pixel " << x;
  }
  // The encoder's 32-bit bottom-up form.
  const PageBitmap drawn = read_bmp(encoder_bmp(5, 4));
  ASSERT_EQ(drawn.layout, "BGRX");
  // Five pixels of four bytes: 32-bit rows keep their fourth byte here and need no fill.
  ASSERT_EQ(drawn.stride, 20u);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(drawn.pixels[y * 20 + x * 4], x);
      EXPECT_EQ(drawn.pixels[y * 20 + x * 4 + 1], y) << "row " << y << " must be the top row's";
    }
}

// Apart from the four-byte non-BMP, each file is a well-formed one with a single change: the last
// byte removed, the bit count at 28 set to 8, the compression at 30 set to 1, or the red mask
// moved. Just the start of the message is compared, so its detail may differ from case to case.
TEST(OcrPipeline, ReadBmpRefusesWhatItCannotShow) {
  auto cut = encoder_bmp(5, 4);
  cut.resize(cut.size() - 1);
  auto gray = encoder_bmp(2, 2);
  gray[28] = 8;
  auto compressed = bmp_bytes(bitmap(2, 2, "BGR"));
  compressed[30] = 1;
  const struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"not a BMP", {'P', 'K', 3, 4}},
      {"cut short", cut},
      {"8 bits", gray},
      {"run-length", compressed},
      {"red and blue swapped", encoder_bmp(2, 2, 0x000000FF)},
  };
  for (const auto& c : cases) {
    try {
      read_bmp(c.file);
      ADD_FAILURE() << c.name;
    } catch (const Failure& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("扱えない画像の形です: ")) << c.name << ": " << e.what();
    }
  }
}

// ---- the pipeline with a renderer and an adapter of the test's own ----

// Each page is drawn as a tiny bitmap whose first pixel carries the page's index, so that the
// adapter can tell from the image file which page it was given.
struct FakeRenderer final : PdfRenderer {
  // One entry for each page; its length is the page count that a document reports.
  std::vector<PageSize> sizes;
  std::string layout = "BGRA";
  // The index of the page whose drawing throws; -1 matches none.
  int fail_render_at = -1;
  bool fail_open = false;
  std::string broken;  // load error
  // Guards rendered, which readers on different threads append to.
  std::mutex lock;
  std::vector<std::pair<int, double>> rendered;  // page index and scale
  // Goes up when a Document is made and down when it is closed. Zero after a conversion shows that
  // each opened document was closed, also on the failure paths.
  std::atomic<int> open_documents{0};
  std::map<int, std::string> texts;  // text layers by page index

  // Holds a reference to its renderer, which therefore has to outlive it.
  struct Document final : PdfDocument {
    FakeRenderer& r;
    bool closed = false;
    explicit Document(FakeRenderer& renderer) : r(renderer) { ++r.open_documents; }
    ~Document() override { close(); }
    int page_count() override { return static_cast<int>(r.sizes.size()); }
    PageSize page_size(int index) override { return r.sizes.at(index); }
    PageBitmap render(int index, double scale) override {
      // Thrown before the page is recorded, so rendered lists just the pages that were really
      // drawn.
      if (index == r.fail_render_at) throw Failure("PdfError", "page " + std::to_string(index + 1) + " is broken");
      {
        // Held for the append alone, so that readers do not wait for one another while they draw.
        std::lock_guard guard(r.lock);
        r.rendered.emplace_back(index, scale);
      }
      // Three by two pixels of four bytes: a stride of 12 and 24 bytes in all. The layout name is
      // the test's choice, so that a name the BMP writer refuses can be sent down the same path.
      PageBitmap b{3, 2, 12, r.layout, std::vector<std::uint8_t>(24, 0xFF)};
      // The index is split over the first two bytes, low byte first: index 259 gives 3 and 1. The
      // BMP writer copies the first three bytes of a pixel, so both arrive in the file right after
      // its 54-byte header.
      b.pixels[0] = static_cast<std::uint8_t>(index & 0xFF);
      b.pixels[1] = static_cast<std::uint8_t>(index >> 8);
      return b;
    }
    // A page without an entry has an empty text layer, which makes the pipeline draw it and hand
    // it to the engine.
    std::string page_text(int index) override { return r.texts.count(index) ? r.texts.at(index) : ""; }
    void close() override {
      // The flag lets an explicit close be followed by the destructor without counting down twice.
      if (!closed) --r.open_documents;
      closed = true;
    }
  };

  std::string load_error() override { return broken; }
  std::string install = "install it";
  std::string install_command() override { return install; }
  std::unique_ptr<PdfDocument> open(const std::string& path) override {
    if (fail_open || path.empty()) throw Failure("PdfError", "Poppler: not a PDF");
    return std::make_unique<Document>(*this);
  }
};

struct FakeAdapter final : OcrAdapter {
  std::vector<std::string> tags = {"ja", "en"};
  std::set<int> failing;    // page indexes whose recognition fails
  bool slow_first = false;  // early pages take longest, so later ones finish first
  std::chrono::milliseconds each{0};  // time every page takes
  std::function<void()> on_read;       // called as each page is read, outside the lock
  std::mutex lock;
  std::vector<std::string> images;
  std::set<std::thread::id> threads;
  std::set<std::string> modes;  // "folder image" permission pairs seen while reading

  std::vector<std::string> languages() override { return tags; }
  int max_dimension() override { return 4000; }
  std::string image_to_text(const std::string& path, const std::optional<std::string>& tag) override {
    EXPECT_FALSE(tag.has_value());  // the pipeline reads with the default, Japanese tag
    const std::string file = read_file(path);
    // Bytes 54 and 55 are read next, so the file has to hold at least 56.
    if (file.size() < 56) throw Failure("OSError", "no image at " + path);
    const int index = static_cast<unsigned char>(file[54]) | static_cast<unsigned char>(file[55]) << 8;
    {
      std::lock_guard guard(lock);
      images.push_back(path);
      threads.insert(std::this_thread::get_id());
      // Gives the permission bits as a decimal number, 0700 as "448" and 0600 as "384". The test
      // that looks at modes builds its expected text in the same way.
      const auto mode = [](const std::filesystem::path& p) {
        return std::to_string(static_cast<unsigned>(std::filesystem::status(p).permissions()) & 0777);
      };
      modes.insert(mode(std::filesystem::path(path).parent_path()) + " " + mode(path));
    }
    if (on_read) on_read();
    std::this_thread::sleep_for(each);
    // Page indexes 0 to 3 wait 40, 30, 20 and 10 ms and later ones not at all, so four readers
    // that start together finish in roughly reverse order.
    if (slow_first) std::this_thread::sleep_for(std::chrono::milliseconds(index < 4 ? 40 - 10 * index : 0));
    if (failing.count(index)) throw Failure("OcrError", "boom");
    // Deliberately untidy: a full-width blank, a blank before a break and three CR LF pairs. clean
    // has to turn this into what page_text returns.
    return "ページ" + std::to_string(index + 1) + "\u3000本文 \r\n\r\n\r\n終わり";
  }

 protected:
  std::optional<std::string> binding() override { return std::string("primary"); }
  std::string load_error() override { return ""; }
};

class OcrConversion : public ::testing::Test {
 protected:
  OcrConversion() : adapter(std::make_shared<FakeAdapter>()), renderer(std::make_shared<FakeRenderer>()) {}

  void pages(int count, PageSize size = {595.28, 841.89}) { renderer->sizes.assign(count, size); }

  // Lists the entries of the folder that holds page images whose names start with the page image
  // prefix. An empty result after a conversion means that its images and their folder are gone.
  std::vector<fs::path> page_images_left() const {
    std::vector<fs::path> left;
    const fs::path prefix = page_image_prefix();
    for (const auto& entry : fs::directory_iterator(prefix.parent_path()))
      if (entry.path().filename().string().starts_with(prefix.filename().string())) left.push_back(entry.path());
    return left;
  }

  std::shared_ptr<FakeAdapter> adapter;
  std::shared_ptr<FakeRenderer> renderer;
  // Four threads, no idle callback, and a rest time of a minute, far longer than these short
  // conversions should take.
  PageWorkers workers{4, std::chrono::minutes(1), nullptr};
  // Built from the three members above and so declared after them: members are initialised in
  // declaration order and destroyed in reverse, which lets ocr go before the workers it points to.
  PdfPageOcr ocr{adapter, renderer, &workers};
};

// The text of page no, counted from 1, once FakeAdapter's answer has been tidied.
std::string page_text(int no) { return "ページ" + std::to_string(no) + " 本文\n\n終わり"; }

// Although later pages finish first, the texts must come back in page order, and progress must run
// 1, 2, 3 up to 12 without gaps. The callback has to run on the thread that called pdf_to_pages
// and not on a reader.
TEST_F(OcrConversion, PagesKeepTheirOrderAndProgressCountsInOrderWhileReadInParallel) {
  pages(12);
  adapter->slow_first = true;
  std::vector<std::pair<int, int>> progress;
  const auto caller = std::this_thread::get_id();
  const OcrPages result = ocr.pdf_to_pages("in.pdf", 100, 200, [&](int done, int total) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    progress.emplace_back(done, total);
  });
  // Stops here if the count is wrong, since the loop below indexes twelve pages.
  ASSERT_EQ(result.pages.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(result.pages[i], page_text(i + 1));
  EXPECT_EQ(result.total, 12);
  EXPECT_FALSE(result.cut);
  EXPECT_EQ(result.engine, ocr_engine_names().engine + " の文字認識（ja）");
  std::vector<std::pair<int, int>> expected;
  for (int i = 1; i <= 12; ++i) expected.emplace_back(i, 12);
  EXPECT_EQ(progress, expected);
  EXPECT_GT(adapter->threads.size(), 1u);  // really read side by side
  EXPECT_EQ(renderer->open_documents, 0);
  EXPECT_TRUE(page_images_left().empty());
  EXPECT_EQ(ocr.pages_to_lines(result).front(), "P1\tページ1 本文");
}

// With 250 pages and a limit of 100, total stays 250 and cut is true, while the progress callback
// is told 100, the number that will be read. A limit of 0 on three pages reads nothing but still
// counts as cut; an empty document does not.
TEST_F(OcrConversion, PageLimitCutsLongDocumentsAndEmptyOnesGiveNothing) {
  const struct {
    int pages;
    int max_pages;
    size_t read;
    bool cut;
  } cases[] = {{250, 100, 100, true}, {100, 100, 100, false}, {0, 100, 0, false}, {3, 0, 0, true}};
  for (const auto& c : cases) {
    pages(c.pages);
    int calls = 0;
    const OcrPages result = ocr.pdf_to_pages("in.pdf", c.max_pages, 200, [&](int, int total) {
      ++calls;
      EXPECT_EQ(total, static_cast<int>(c.read));
    });
    EXPECT_EQ(result.pages.size(), c.read) << c.pages;
    EXPECT_EQ(result.total, c.pages);
    EXPECT_EQ(result.cut, c.cut) << c.pages;
    EXPECT_EQ(calls, static_cast<int>(c.read));
    // Each page text has two non-empty lines, "ページN 本文" and "終わり", with a blank line between them
    // that is dropped.
    EXPECT_TRUE(ocr.pages_to_lines(result).size() == 2 * c.read);
  }
}

TEST_F(OcrConversion, PagesAreDrawnAtTwoHundredDpiUnlessTooLargeForTheEngine) {
  renderer->sizes = {{612, 792}, {1728, 864}, {595.28, 841.89}};
  ocr.pdf_to_pages("in.pdf", 100, 200, nullptr);
  // Pages are recorded in the order in which the readers drew them. Sorting the pairs puts them
  // back in order of page index, so each scale can be matched with its size.
  std::sort(renderer->rendered.begin(), renderer->rendered.end());
  ASSERT_EQ(renderer->rendered.size(), 3u);
  EXPECT_DOUBLE_EQ(renderer->rendered[0].second, 200.0 / 72);
  EXPECT_DOUBLE_EQ(renderer->rendered[1].second, 4000.0 / 1728);
  EXPECT_DOUBLE_EQ(renderer->rendered[2].second, 200.0 / 72);
}

// Index 1 is the second page. A recognition failure replaces just that page's text and the
// conversion goes on, unlike a failure to draw. In the list of lines the note is entry 2, after
// the two lines of page 1.
TEST_F(OcrConversion, AFailedRecognitionBecomesThatPagesNote) {
  pages(3);
  adapter->failing = {1};
  const OcrPages result = ocr.pdf_to_pages("in.pdf", 100, 200, nullptr);
  EXPECT_EQ(result.pages, (std::vector<std::string>{page_text(1), "（このページは読み取れませんでした: boom）", page_text(3)}));
  EXPECT_EQ(ocr.pages_to_lines(result)[2], "P2\t（このページは読み取れませんでした: boom）");
}

// The first row fails while drawing page index 4, so at most four pages may be reported before it.
// The second draws its pages but fails when they are saved, because no BMP can be written for the
// layout RGBX, and there no progress may be reported at all.
TEST_F(OcrConversion, DrawingFailuresEndTheConversionAndLeaveNothingBehind) {
  const struct {
    int fail_at;
    std::string layout;
    std::string message;
  } cases[] = {
      {4, "BGRA", "page 5 is broken"},
      {-1, "RGBX", "扱えない画像の形です: RGBX"},
  };
  for (const auto& c : cases) {
    pages(9);
    // Both settings are assigned in each pass because the rows share one renderer; otherwise the
    // first row's failure would carry over into the second.
    renderer->fail_render_at = c.fail_at;
    renderer->layout = c.layout;
    int last = 0;
    try {
      ocr.pdf_to_pages("in.pdf", 100, 200, [&](int done, int) { last = done; });
      ADD_FAILURE() << c.message;
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_LE(last, std::max(c.fail_at, 0));  // nothing reported past the failed page
    EXPECT_EQ(renderer->open_documents, 0);
    EXPECT_TRUE(page_images_left().empty());
  }
}

// The callback throws on its first call, yet all three pages still have to be read and returned.
TEST_F(OcrConversion, AFailingProgressCallbackIsIgnored) {
  pages(3);
  const OcrPages result = ocr.pdf_to_pages("in.pdf", 100, 200, [](int, int) { throw std::runtime_error("display gone"); });
  EXPECT_EQ(result.pages.size(), 3u);
}

// Page images show a scanned document: only the user may read them, and none outlives its
// conversion, also when the conversion fails.
TEST_F(OcrConversion, PageImagesLieInAPrivateFolderThatGoesAway) {
  pages(6);
  ocr.pdf_to_pages("a.pdf", 100, 200, nullptr);
  // Permission bits are POSIX's; on Windows the user's own temporary folder keeps others out.
  if (fs::path::preferred_separator == '/') {
    // The set must hold exactly this one pair, so every image of the six pages had the same
    // permissions while it was being read.
    EXPECT_EQ(adapter->modes, (std::set<std::string>{std::to_string(0700) + " " + std::to_string(0600)}));
  }
  EXPECT_TRUE(page_images_left().empty());
  // The second conversion fails while drawing its third page, which checks that the clean-up also
  // happens when an exception ends the work.
  renderer->fail_render_at = 2;
  EXPECT_THROW(ocr.pdf_to_pages("b.pdf", 100, 200, nullptr), Failure);
  EXPECT_TRUE(page_images_left().empty());
}

TEST_F(OcrConversion, TwoConversionsAtOnceNeverShareAPageImage) {
  pages(8);
  std::vector<std::string> first_images, second_images;
  OcrPages first, second;
  std::thread other([&] { second = ocr.pdf_to_pages("b.pdf", 100, 200, nullptr); });
  first = ocr.pdf_to_pages("a.pdf", 100, 200, nullptr);
  // Joined before anything is compared: second and the adapter's records are written by other
  // threads until then.
  other.join();
  EXPECT_EQ(first.pages, second.pages);
  const std::set<std::string> names(adapter->images.begin(), adapter->images.end());
  // Each conversion writes one image per reader: at most four each, none shared.
  EXPECT_LE(names.size(), 8u);
  // At least one image file for each conversion, since both have pages to read.
  EXPECT_GE(names.size(), 2u);
  std::set<std::string> conversions;
  for (const auto& name : names) {
    EXPECT_TRUE(name.starts_with(page_image_prefix())) << name;
    EXPECT_TRUE(name.ends_with(".bmp")) << name;
    // Cutting at the last underscore drops the part that tells a conversion's own images apart.
    // What remains is common to one conversion, so two conversions must leave two different
    // values.
    conversions.insert(name.substr(0, name.rfind('_')));
  }
  EXPECT_EQ(conversions.size(), 2u);
  EXPECT_TRUE(page_images_left().empty());
}

// One worker thread, so that who waits for whom shows: a one-page conversion started while a
// long one runs gets the thread after the long one's current page, not after all of them.
TEST(OcrPipeline, AShortConversionTakesTurnsWithALongOne) {
  auto long_reader = std::make_shared<FakeAdapter>(), short_reader = std::make_shared<FakeAdapter>();
  auto long_pdf = std::make_shared<FakeRenderer>(), short_pdf = std::make_shared<FakeRenderer>();
  long_pdf->sizes.assign(40, PageSize{100, 100});
  short_pdf->sizes.assign(1, PageSize{100, 100});
  // Forty pages of at least 20 ms each keep the long conversion busy for 0.8 seconds or more on
  // the one thread, so the short one starts well within that time.
  long_reader->each = std::chrono::milliseconds(20);
  PageWorkers workers{1, std::chrono::minutes(1), nullptr};
  PdfPageOcr long_ocr{long_reader, long_pdf, &workers}, short_ocr{short_reader, short_pdf, &workers};
  std::promise<void> started;
  // Signals on the first page alone; setting a promise a second time would throw. The once_flag
  // sits behind a shared_ptr because std::function needs a copyable callable and a once_flag
  // cannot be copied.
  long_reader->on_read = [&, once = std::make_shared<std::once_flag>()] {
    std::call_once(*once, [&] { started.set_value(); });
  };
  size_t long_pages_before = 0;
  short_reader->on_read = [&] {
    std::lock_guard guard(long_reader->lock);
    // Taken while the short conversion's page is being read: the number of pages the long one had
    // got through or begun by then.
    long_pages_before = long_reader->images.size();
  };
  std::thread long_conversion([&] { long_ocr.pdf_to_pages("long.pdf", 100, 200, nullptr); });
  // Starts the short conversion once the long one is known to hold the worker; without this wait
  // the short one might come first and prove nothing.
  started.get_future().wait();
  short_ocr.pdf_to_pages("short.pdf", 100, 200, nullptr);
  long_conversion.join();
  EXPECT_EQ(long_reader->images.size(), 40u);
  EXPECT_LE(long_pages_before, 3u);  // behind a whole queue it would be 40
}

TEST_F(OcrConversion, ACancelStopsWithinAPageForEachReaderAndLeavesNothing) {
  pages(60);
  adapter->each = std::chrono::milliseconds(5);  // the cancel comes while pages are still waiting
  CancelFlag cancel{false};
  int last = 0;
  size_t drawn_before = 0;
  try {
    ocr.pdf_to_pages("in.pdf", 100, 200, [&](int done, int) {
      last = done;
      if (done != 2) return;
      // Readers are still drawing at this point. Under the lock no page can be recorded between
      // taking the count and setting the flag, which keeps the bound below exact: at most one more
      // page for each of the four readers.
      std::lock_guard guard(renderer->lock);
      drawn_before = renderer->rendered.size();
      cancel = true;
    }, &cancel);
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(e.kind(), "Cancelled");
    EXPECT_EQ(std::string(e.what()), "読み取りを取り消しました。");
  }
  EXPECT_EQ(last, 2);  // no progress after the cancel
  // Each of the four readers finishes at most the page it holds.
  EXPECT_LE(renderer->rendered.size(), drawn_before + 4u);
  EXPECT_LT(renderer->rendered.size(), 60u);
  EXPECT_EQ(renderer->open_documents, 0);
  EXPECT_TRUE(page_images_left().empty());
}

// Page indexes 1 and 3 have a text layer and are neither drawn nor recognised, so two images and
// two drawings remain for four pages. The layer text is tidied like recognised text: outer blanks
// go and CR LF becomes a single break. The by field of each reading tells which way its page took.
TEST_F(OcrConversion, PagesWithATextLayerAreNotSentToTheEngine) {
  pages(4);
  renderer->texts = {{1, "  文字の層\r\nがある紙  "}, {3, "Typed"}};
  const OcrPages result = ocr.pdf_to_pages("in.pdf", 100, 200, nullptr);
  EXPECT_EQ(result.pages, (std::vector<std::string>{page_text(1), "文字の層\nがある紙", page_text(3), "Typed"}));
  std::vector<std::string> by;
  for (const auto& r : result.readings) by.push_back(r.by);
  EXPECT_EQ(by, (std::vector<std::string>{"ocr", "text", "ocr", "text"}));
  EXPECT_EQ(adapter->images.size(), 2u);
  EXPECT_EQ(renderer->rendered.size(), 2u);
  EXPECT_EQ(result.readings[0].width, 3);  // the fake's bitmap
  EXPECT_DOUBLE_EQ(result.readings[0].dpi, 200);
}

// The middle paragraph is the renderer's own message, passed on unchanged between the fixed first
// and last ones.
TEST_F(OcrConversion, UnopenablePdfGivesTheThreeParagraphMessage) {
  renderer->fail_open = true;
  try {
    ocr.pdf_to_pages("in.pdf", 100, 200, nullptr);
    ADD_FAILURE();
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "PDF として開けませんでした。\n\nPoppler: not a PDF\n\n"
              "パスワードが掛かっているか、ファイルが壊れている可能性があります。");
  }
}

// Two orders of precedence are fixed here. The reason names the adapter's problem before the
// renderer's, while the state shows the renderer's problem as soon as the adapter's own state
// begins with "使えます". A null adapter outranks both.
TEST(OcrPipeline, StateAndReasonNameTheMissingPart) {
  // The names are the build's own: Tesseract and Poppler, or Windows' engine and PDF classes.
  const OcrEngineNames& names = ocr_engine_names();
  const std::string renderer_message = "PDF を画像に描く処理（" + names.renderer +
                                       "）を読み込めません。\n\nno splash\n\n"
                                       "スクリプトのまま使う場合は、次で入れてください。\n    install it\n"
                                       "exe の場合は、" + names.renderer + " を入れてから作り直してください。";
  const std::string renderer_state = "使えません: PDF を画像に描く処理（" + names.renderer + "）を読み込めません。";
  const std::string missing_state = "使えません: " + names.component + " がありません";
  const std::string missing_reason = "この実行ファイルには文字認識の処理（" + names.component + "）が入っていません。";
  const std::string no_japanese =
      "この PC の " + names.engine + " には日本語の文字認識が入っていません（使えるのは en）。\n" + names.japanese_hint;
  auto ready = std::make_shared<FakeAdapter>();
  auto english = std::make_shared<FakeAdapter>();
  english->tags = {"en"};
  auto working = std::make_shared<FakeRenderer>();
  auto broken = std::make_shared<FakeRenderer>();
  broken->broken = "no splash";
  auto system_broken = std::make_shared<FakeRenderer>();
  system_broken->broken = "no splash";
  system_broken->install = "";
  const struct {
    std::shared_ptr<OcrAdapter> adapter;
    std::shared_ptr<PdfRenderer> renderer;
    std::string state;
    std::string reason;
  } cases[] = {
      {nullptr, working, missing_state, missing_reason},
      {nullptr, broken, missing_state, missing_reason},
      // "使えます（日本語なし）" still begins "使えます", so the renderer's state shows; the
      // adapter's reason comes first
      {english, broken, renderer_state, no_japanese},
      {english, working, "使えます（日本語なし）（en / primary）", no_japanese},
      {ready, broken, renderer_state, renderer_message},
      // A renderer that is part of the system has nothing to install.
      {ready, system_broken, renderer_state,
       "PDF を画像に描く処理（" + names.renderer + "）を読み込めません。\n\nno splash\n\n"
       "この PC の Windows では PDF を画像に描けません（Windows 10 以降の機能です）。"},
      {ready, working, "使えます（ja, en / primary）", ""},
  };
  for (const auto& c : cases) {
    PdfPageOcr ocr(c.adapter, c.renderer);
    EXPECT_EQ(ocr.state(), c.state);
    EXPECT_EQ(ocr.unavailable_reason(), c.reason) << c.state;
    EXPECT_EQ(ocr.available(), c.reason.empty()) << c.state;
    // One page to read, so that the row without a fault completes a real conversion.
    working->sizes.assign(1, PageSize{100, 100});
    try {
      const auto pages = ocr.pdf_to_pages("in.pdf", 100, 200, nullptr);
      EXPECT_TRUE(c.reason.empty()) << c.state;
      EXPECT_EQ(pages.pages.size(), 1u);
    } catch (const Failure& e) {
      // An unusable set-up must fail with the same text that unavailable_reason gives. In the
      // usable row the reason is empty, so a Failure thrown there would not match either.
      EXPECT_EQ(std::string(e.what()), c.reason);
    }
  }
}

TEST(OcrPipeline, IdleWorkersLetGoOfWhatTheyHold) {
  // Declared outside the block so that both counters outlive the worker thread that increments
  // them.
  std::atomic<int> idle{0};
  std::atomic<int> ran{0};
  {
    PageWorkers workers(1, std::chrono::milliseconds(20), [&] { ++idle; });
    workers.submit([&] { ++ran; });
    workers.submit([&] { ++ran; });
    // Waits for the first idle call for up to 400 × 5 ms = 2 seconds, and goes on as soon as it
    // has come.
    for (int i = 0; i < 400 && idle == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Five times the rest time of 20 ms, long enough for a repeated idle call to show in the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(idle.load(), 1);  // once per rest, not again and again
    // Submitted right before the workers are destroyed. The count of 3 below requires that the
    // destructor lets a waiting job run before the thread ends.
    workers.submit([&] { ++ran; });
  }
  EXPECT_EQ(ran, 3);
  EXPECT_EQ(idle.load(), 2);  // and once more when the thread ends after working
}

}  // namespace
}  // namespace kasanemi
