/*
 * Converts between BMP files and PageBitmap. read_bmp checks the header and the file's length
 * before it allocates or copies anything, then drops the row padding and turns the rows top first.
 * bmp_bytes goes the other way and reduces each accepted layout to padded 24-bit rows, which
 * save_bmp writes to disk. Numbers are stored least significant byte first, through the small put
 * and get helpers.
 */
#include "ocr/bmp.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/paths.h"
#include "core/failure.h"

namespace kasanemi {
namespace {

// 14 bytes of file header and 40 of info header; bmp_bytes starts the pixels right behind them.
constexpr std::uint32_t kHeaderSize = 54;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi, whatever the page was drawn at

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Does no bounds check: the caller must know that four bytes exist at `at`. Each byte is widened
// before its shift, since a byte of 128 or more moved up by 24 bits would not fit a signed int.
std::uint32_t get32(std::span<const std::uint8_t> file, std::size_t at) {
  return static_cast<std::uint32_t>(file[at]) | static_cast<std::uint32_t>(file[at + 1]) << 8 |
         static_cast<std::uint32_t>(file[at + 2]) << 16 | static_cast<std::uint32_t>(file[at + 3]) << 24;
}

}  // namespace

PageBitmap read_bmp(std::span<const std::uint8_t> file) {
  const auto unsupported = [](const std::string& what) { return Failure("ValueError", "扱えない画像の形です: " + what); };
  if (file.size() < kHeaderSize || file[0] != 'B' || file[1] != 'M') throw unsupported("BMP ではありません");
  const std::uint32_t offset = get32(file, 10);
  const std::uint32_t info_size = get32(file, 14);
  const auto width = static_cast<std::int32_t>(get32(file, 18));
  const auto signed_height = static_cast<std::int32_t>(get32(file, 22));
  const unsigned bits = file[28] | file[29] << 8;
  const std::uint32_t compression = get32(file, 30);
  // INT32_MIN is refused because the height is negated below and its positive counterpart does not
  // fit in 32 bits.
  if (info_size < 40 || width <= 0 || signed_height == 0 || signed_height == INT32_MIN)
    throw unsupported("BMP の見出しが壊れています");
  if (bits != 24 && bits != 32) throw unsupported(std::to_string(bits) + " ビットの BMP");
  // Masks follow a 40-byte header, or sit inside a longer one at the same place.
  constexpr std::uint32_t kBitFields = 3;
  if (compression == kBitFields) {
    // The last of the three masks starts at byte 62, so 66 bytes are needed, more than the 54
    // checked above.
    if (bits != 32 || file.size() < 14 + 40 + 12) throw unsupported("色の並びが読めない BMP");
    if (get32(file, 54) != 0x00FF0000 || get32(file, 58) != 0x0000FF00 || get32(file, 62) != 0x000000FF)
      throw unsupported("青・緑・赤の順でない BMP");
  } else if (compression != 0) {
    throw unsupported("圧縮された BMP");
  }

  PageBitmap bitmap;
  bitmap.width = width;
  bitmap.height = signed_height < 0 ? -signed_height : signed_height;
  bitmap.layout = bits == 24 ? "BGR" : "BGRX";
  const std::size_t pixel_size = bits / 8;
  // Stored rows are rounded up to a multiple of four: 5 pixels of 24 bits take 15 bytes and are
  // stored in 16.
  const std::size_t row_size = (static_cast<std::size_t>(width) * pixel_size + 3) / 4 * 4;
  const std::size_t height = static_cast<std::size_t>(bitmap.height);
  // The offset is compared first so that the subtraction cannot wrap, and dividing avoids a
  // product of height and row size that could overflow. row_size is not zero, as the width is at
  // least 1.
  if (offset > file.size() || (file.size() - offset) / row_size < height) throw unsupported("途中で切れた BMP");
  bitmap.stride = static_cast<std::size_t>(width) * pixel_size;
  bitmap.pixels.resize(bitmap.stride * height);
  // A positive height stores the bottom row first.
  for (std::size_t y = 0; y < height; ++y) {
    // With 3 rows stored bottom first, output row 0 is read from stored row 2.
    const std::size_t stored = signed_height < 0 ? y : height - 1 - y;
    std::memcpy(bitmap.pixels.data() + y * bitmap.stride, file.data() + offset + stored * row_size, bitmap.stride);
  }
  return bitmap;
}

std::vector<std::uint8_t> bmp_bytes(const PageBitmap& bitmap) {
  std::size_t pixel_size = 0;
  if (bitmap.layout == "BGR") pixel_size = 3;
  if (bitmap.layout == "BGRA" || bitmap.layout == "BGRX") pixel_size = 4;
  if (bitmap.layout == "GREY") pixel_size = 1;
  if (pixel_size == 0) throw Failure("ValueError", "扱えない画像の形です: " + bitmap.layout);

  const std::size_t width = bitmap.width > 0 ? static_cast<std::size_t>(bitmap.width) : 0;
  const std::size_t height = bitmap.height > 0 ? static_cast<std::size_t>(bitmap.height) : 0;
  const std::size_t row_size = (width * 3 + 3) / 4 * 4;
  const std::size_t data_size = row_size * height;
  // The last row needs only its pixels, not a full stride: 5 grey pixels by 3 rows with a stride
  // of 8 need 8 * 2 + 5 = 21 bytes. Testing the height first keeps height - 1 from wrapping.
  if (height > 0 && (bitmap.stride < width * pixel_size ||
                     bitmap.pixels.size() < bitmap.stride * (height - 1) + width * pixel_size))
    throw Failure("ValueError", "画像の大きさと中身が合いません");
  // The header holds the file size in 32 bits.
  if (kHeaderSize + data_size > 0xFFFFFFFFu) throw Failure("ValueError", "画像が大きすぎて BMP にできません");

  // The zero fill is part of the result: the row padding and the header fields not set below stay
  // zero, among them the compression at byte 30, where 0 means uncompressed.
  std::vector<std::uint8_t> file(kHeaderSize + data_size, 0);
  std::uint8_t* h = file.data();
  h[0] = 'B';
  h[1] = 'M';
  put32(h + 2, static_cast<std::uint32_t>(file.size()));
  put32(h + 10, kHeaderSize);
  put32(h + 14, 40);
  put32(h + 18, static_cast<std::uint32_t>(bitmap.width));
  put32(h + 22, static_cast<std::uint32_t>(-bitmap.height));  // negative: rows run top down
  put16(h + 26, 1);
  put16(h + 28, 24);
  put32(h + 34, static_cast<std::uint32_t>(data_size));
  put32(h + 38, static_cast<std::uint32_t>(kPixelsPerMetre));
  put32(h + 42, static_cast<std::uint32_t>(kPixelsPerMetre));

  for (std::size_t y = 0; y < height; ++y) {
    // Source rows are stride bytes apart and may carry padding of their own; target rows are
    // row_size apart.
    const std::uint8_t* from = bitmap.pixels.data() + y * bitmap.stride;
    std::uint8_t* to = h + kHeaderSize + y * row_size;
    if (pixel_size == 3) {
      std::memcpy(to, from, width * 3);
    } else if (pixel_size == 1) {
      for (std::size_t x = 0; x < width; ++x, to += 3) to[0] = to[1] = to[2] = from[x];
    } else {
      // The fourth byte is skipped, so alpha is dropped and not blended in.
      for (std::size_t x = 0; x < width; ++x, from += 4, to += 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      }
    }
  }
  return file;
}

std::string save_bmp(const PageBitmap& bitmap, const std::string& path) {
  // Built before the file is opened, so a bitmap that bmp_bytes refuses leaves an existing file at
  // the path as it was.
  const auto bytes = bmp_bytes(bitmap);
  std::ofstream out(path_from_utf8(path), std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed here rather than by the destructor, so that a failure to write out the last buffered
  // bytes still reaches the check below.
  if (out) out.close();
  if (!out) throw Failure("OSError", "ページの画像を書けません: " + path + " (" + std::strerror(errno) + ")");
  return path;
}

}  // namespace kasanemi
