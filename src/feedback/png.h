#pragma once
// A small PNG writer: truecolour without alpha, every row with filter 0, one IDAT chunk
// holding a zlib stream at level 6.
#include <string>
#include <string_view>

namespace kasanemi::feedback {

// The PNG file for a pixel buffer of width × height × 4 bytes (blue, green, red, unused).
// Throws Failure when the buffer does not match the size or compression fails.
std::string encode_png(int width, int height, std::string_view bgra);

}  // namespace kasanemi::feedback
