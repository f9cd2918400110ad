#include "ocr/bmp.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "html_app/bridge/bridge.h"

namespace kasanemi {
namespace {

constexpr std::uint32_t kHeaderSize = 54;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi, whatever the page was drawn at

void put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void put32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> bmp_bytes(const PageBitmap& bitmap) {
  std::size_t pixel_size = 0;
  if (bitmap.layout == "BGR") pixel_size = 3;
  if (bitmap.layout == "BGRA" || bitmap.layout == "BGRX") pixel_size = 4;
  if (pixel_size == 0) throw Failure("ValueError", "扱えない画像の形です: " + bitmap.layout);

  const std::size_t width = bitmap.width > 0 ? static_cast<std::size_t>(bitmap.width) : 0;
  const std::size_t height = bitmap.height > 0 ? static_cast<std::size_t>(bitmap.height) : 0;
  const std::size_t row_size = (width * 3 + 3) / 4 * 4;
  const std::size_t data_size = row_size * height;
  if (height > 0 && (bitmap.stride < width * pixel_size ||
                     bitmap.pixels.size() < bitmap.stride * (height - 1) + width * pixel_size))
    throw Failure("ValueError", "画像の大きさと中身が合いません");
  if (kHeaderSize + data_size > 0xFFFFFFFFu) throw Failure("ValueError", "画像が大きすぎて BMP にできません");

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
    const std::uint8_t* from = bitmap.pixels.data() + y * bitmap.stride;
    std::uint8_t* to = h + kHeaderSize + y * row_size;
    if (pixel_size == 3) {
      std::memcpy(to, from, width * 3);
    } else {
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
  const auto bytes = bmp_bytes(bitmap);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) throw Failure("OSError", "ページの画像を書けません: " + path + " (" + std::strerror(errno) + ")");
  return path;
}

}  // namespace kasanemi
