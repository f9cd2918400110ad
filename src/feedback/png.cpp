/*
 * Builds a whole PNG in memory from a pixel buffer. encode_png checks the size, repacks the rows,
 * compresses them in one call and passes each part to put_chunk, which frames it using put_u32.
 */
#include "feedback/png.h"

#include <zlib.h>

#include <cstdint>

#include "core/failure.h"

namespace kasanemi::feedback {
namespace {

// Most significant byte first, as PNG requires: 640 is written as 00 00 02 80.
void put_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>((v >> 16) & 255);
  out += static_cast<char>((v >> 8) & 255);
  out += static_cast<char>(v & 255);
}

void put_chunk(std::string& out, const char* type, std::string_view data) {
  // The length counts the data alone, without type or CRC.
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  // The CRC covers the type and the data.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(out.data() + start), static_cast<uInt>(out.size() - start));
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::string encode_png(int width, int height, std::string_view bgra) {
  // The signs are tested first because a negative number would turn into a huge size_t.
  if (width <= 0 || height <= 0 ||
      bgra.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
    throw Failure("ValueError", "画素の数が大きさと合いません");
  // The extra byte is the row's filter type, so a width of 2 gives 7 bytes.
  const std::size_t row = static_cast<std::size_t>(width) * 3 + 1;
  std::string raw;
  raw.reserve(row * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw += '\0';
    const char* px = bgra.data() + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, px += 4) {
      raw += px[2];
      raw += px[1];
      raw += px[0];
    }
  }
  // This is the worst-case size; compress2 replaces it with the real one, to which the buffer is
  // then cut.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    throw Failure("ZlibError", "圧縮できませんでした");
  packed.resize(packed_size);

  std::string header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // depth 8, truecolour, deflate, filter 0, no interlace

  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace kasanemi::feedback
