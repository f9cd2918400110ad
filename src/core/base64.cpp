/*
 * Turns bytes into Base64 text and back, six bits a character. Both decoders look characters up in
 * a table inverted from the encoder's alphabet, collect four of them into a 24-bit group and write
 * it out as three bytes. They differ in how the data may end: one tolerates missing padding, the
 * other demands a complete last group.
 */
#include "core/base64.h"

#include <array>

namespace kasanemi {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet at compile time; -1 marks every other byte, "=" included, which is why the
// decoders test for "=" first.
constexpr std::array<int, 256> make_values() {
  std::array<int, 256> values{};
  for (auto& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr auto kValues = make_values();

void append_whole_group(std::string& out, unsigned group) {
  out += static_cast<char>(group >> 16);
  out += static_cast<char>((group >> 8) & 255);
  out += static_cast<char>(group & 255);
}

// The bytes of the 2 or 3 characters of an unfinished group.
void append_short_group(std::string& out, unsigned group, int count) {
  // Two characters hold 12 bits, of which the low 4 are filler: "QQ" gives 16 << 6 | 16 = 1040,
  // and 1040 >> 4 = 65, "A". Three hold 18 bits with 2 of filler. A count of 0 adds nothing.
  if (count == 2) out += static_cast<char>(group >> 4);
  if (count == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>((group >> 2) & 255);
  }
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended into the rest of the group.
    const unsigned n = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {kAlphabet[n >> 18], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
  }
  // One left-over byte gives two characters and "==", two give three and "=": "A" becomes "QQ==".
  if (const size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = (unsigned char)bytes[i] << 16;
    if (rest == 2) n |= (unsigned char)bytes[i + 1] << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  int count = 0;
  int padding = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    const int value = kValues[c];
    if (value < 0) continue;
    if (padding) return std::nullopt;  // data after the end
    group = group << 6 | static_cast<unsigned>(value);
    if (++count == 4) {
      append_whole_group(out, group);
      group = 0;
      count = 0;
    }
  }
  // A single character carries six bits, too few for a byte. Padding is not required here: "QQ"
  // and "QQ==" read the same.
  if (count == 1) return std::nullopt;
  append_short_group(out, group, count);
  return out;
}

std::optional<std::string> base64_decode_whole_groups(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned group = 0;
  int count = 0;
  int padding = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      // Padding only counts after two characters of a group, and ends the data once the group is full.
      if (count >= 2 && count + ++padding >= 4) {
        append_short_group(out, group, count);
        return out;
      }
      continue;
    }
    const int value = kValues[c];
    if (value < 0) continue;
    // A data character cancels the padding seen before it, so "QQ=Q=" reads as "QQQ=".
    padding = 0;
    group = group << 6 | static_cast<unsigned>(value);
    if (++count == 4) {
      append_whole_group(out, group);
      group = 0;
      count = 0;
    }
  }
  // Unlike base64_decode, this refuses an end group without its padding, such as "QQ".
  if (count != 0) return std::nullopt;
  return out;
}

}  // namespace kasanemi
