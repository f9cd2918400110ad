#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/codec.h"
#include "core/text.h"

namespace kasanemi {
namespace {

using namespace std::string_literals;

// "保存先をきく" as the three encodings store it.
const std::string kSjisSample = "\x95\xDB\x91\xB6\x90\xE6\x82\xF0\x82\xAB\x82\xAD";
const std::string kEucSample = "\xCA\xDD\xC2\xB8\xC0\xE8\xA4\xF2\xA4\xAD\xA4\xAF";
const std::string kUtf8Sample = "保存先をきく";

TEST(CoreCodec, DecodeSucceedsOnlyForTheRightEncoding) {
  const struct {
    std::string bytes;
    Encoding encoding;
    std::optional<std::string> expected;
  } cases[] = {
      {kSjisSample, Encoding::cp932, kUtf8Sample},
      {kSjisSample, Encoding::utf8, std::nullopt},
      {kSjisSample, Encoding::utf8_sig, std::nullopt},
      {kEucSample, Encoding::euc_jp, kUtf8Sample},
      {kEucSample, Encoding::utf8, std::nullopt},
      {kUtf8Sample, Encoding::utf8, kUtf8Sample},
      // Windows-31J, not plain Shift_JIS: NEC/IBM extensions, fullwidth tilde, backslash.
      {"\xEE\xE0\xED\x95\x87\x40\x81\x60\x81\x5F", Encoding::cp932, "髙﨑①～＼"},
      {"C:\\tmp", Encoding::cp932, "C:\\tmp"},
      {"\x82", Encoding::cp932, std::nullopt},      // lead byte cut off
      {"\x82\x20", Encoding::cp932, std::nullopt},  // not a trail byte
      {"\xA4", Encoding::euc_jp, std::nullopt},
      {"\xA4\x20", Encoding::euc_jp, std::nullopt},
      {"", Encoding::cp932, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.encoding), c.expected)
        << "encoding " << static_cast<int>(c.encoding) << ", " << c.bytes.size() << " bytes";
  }
}

std::string utf8_of(char32_t c) { return to_utf8(std::u32string(1, c)); }

// Every single byte as Windows code page 932 reads it; lead bytes need a trail byte.
TEST(CoreCodec, Cp932SingleBytesDecodeAsWindowsDoes) {
  for (int b = 0; b < 256; ++b) {
    std::optional<char32_t> expected;
    if (b < 0x80) expected = static_cast<char32_t>(b);  // control bytes included, unchanged
    else if (b == 0x80) expected = 0x80;
    else if (b == 0xA0) expected = 0xF8F0;
    else if (b >= 0xA1 && b <= 0xDF) expected = 0xFF61 + (b - 0xA1);
    else if (b >= 0xFD) expected = 0xF8F1 + (b - 0xFD);
    const auto got = decode(std::string(1, static_cast<char>(b)), Encoding::cp932);
    if (expected) {
      EXPECT_EQ(got, utf8_of(*expected)) << "byte " << b;
      // Between double-byte characters it reads the same.
      EXPECT_EQ(decode("\x82\xA0" + std::string(1, static_cast<char>(b)) + "\x82\xA0", Encoding::cp932),
                "あ" + utf8_of(*expected) + "あ")
          << "byte " << b;
    } else {
      EXPECT_EQ(got, std::nullopt) << "lead byte " << b << " alone";
    }
  }
}

TEST(CoreCodec, Cp932DoubleBytesIncludeTheNecAndIbmExtensions) {
  const struct {
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"\x87\x40", "①"},                       // NEC row 13
      {"\xEE\xEF", "ⅰ"},                       // NEC-selected IBM extension
      {"\xFA\x40", "ⅰ"},                       // IBM extension, same character
      {"\xFB\xFC", "髙"},
      {"\xED\x40\xFA\x5C", "纊纊"},
      {"\x81\xE0\x87\x90", "≒≒"},            // JIS and NEC codes of one character
      {"\xF0\x40\xF9\xFC", "\uE000\uE757"},  // user-defined area
      {"\x81\x5F\x81\x60\x5C\x7E", "＼～\\~"},
      {"\x1A\x1C\x7F\x80\xA0\xFD\x82\xA0", "\x1A\x1C\x7F\u0080\uF8F0\uF8F1あ"},
      {"\x82\x7F", std::nullopt},  // 0x7F is no trail byte
      {"\x82\xFD", std::nullopt},
      {"\x85\x40", std::nullopt},  // unassigned pair
      {"\x82\xA0\x82", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.bytes, Encoding::cp932), c.expected) << c.bytes;
}

TEST(CoreCodec, Utf8IsStrictAndTheSignatureIsDroppedOnlyOnce) {
  const struct {
    std::string bytes;
    Encoding encoding;
    std::optional<std::string> expected;
  } cases[] = {
      {"\xC0\xAF", Encoding::utf8, std::nullopt},          // overlong "/"
      {"\xE0\x80\xAF", Encoding::utf8, std::nullopt},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", Encoding::utf8, std::nullopt},  // overlong, four bytes
      {"\xED\xA0\x80", Encoding::utf8, std::nullopt},      // surrogate U+D800
      {"\xF4\x90\x80\x80", Encoding::utf8, std::nullopt},  // past U+10FFFF
      {"ok\xE3\x81", Encoding::utf8, std::nullopt},        // cut off at the end
      {"\x80", Encoding::utf8_sig, std::nullopt},          // stray continuation
      {"\xF0\x9F\x98\x80", Encoding::utf8, "\U0001F600"},
      {"a\0b"s, Encoding::utf8, "a\0b"s},
      {"\xEF\xBB\xBF"
       "a",
       Encoding::utf8,
       "\uFEFF"
       "a"},
      {"\xEF\xBB\xBF"
       "a",
       Encoding::utf8_sig, "a"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF"
       "a",
       Encoding::utf8_sig,
       "\uFEFF"
       "a"},
      {"\xEF\xBB\xBF", Encoding::utf8_sig, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.encoding), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

TEST(CoreCodec, LossyDecodingReplacesEachMaximalBadSubpart) {
  const struct {
    std::string bytes;
    std::string expected;
  } cases[] = {
      {kUtf8Sample, kUtf8Sample},
      {"\xEF\xBB\xBF"
       "x",
       "x"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"x\xE3\x81", "x\uFFFD"},                // one replacement for a cut-off sequence
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // C0 can never start a sequence
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // a surrogate is three bad bytes
      {kSjisSample.substr(0, 2), "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace kasanemi
