#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/codec.h"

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
      {"\xFF", Encoding::cp932, std::nullopt},
      {"\xA4", Encoding::euc_jp, std::nullopt},
      {"\xA4\x20", Encoding::euc_jp, std::nullopt},
      {"", Encoding::cp932, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode(c.bytes, c.encoding), c.expected)
        << "encoding " << static_cast<int>(c.encoding) << ", " << c.bytes.size() << " bytes";
  }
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
