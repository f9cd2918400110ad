#include "core/codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kasanemi {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// U8_NEXT follows the Unicode "maximal subpart" rule: overlong forms, surrogates,
// values past U+10FFFF and cut-off sequences all come back negative.
std::optional<std::string> validate_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    if (c < 0) return std::nullopt;
  }
  return std::string(bytes);
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first invalid or unmapped sequence: that is what makes a
// wrong guess fail. Null when ICU lacks the table.
Converter open_strict(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(converter.get(), false);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

bool convert_append(UConverter* converter, std::string_view bytes, std::string& out) {
  ucnv_resetToUnicode(converter);
  UErrorCode status = U_ZERO_ERROR;
  // A double-byte code page never yields more UTF-16 units than input bytes, but leave room.
  std::vector<UChar> units(bytes.size() * 2 + 2);
  const auto produced = ucnv_toUChars(converter, units.data(), static_cast<std::int32_t>(units.size()),
                                      bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString(units.data(), produced).toUTF8String(out);
  return true;
}

std::optional<std::string> decode_with_icu(std::string_view bytes, const char* name) {
  const Converter converter = open_strict(name);
  std::string out;
  if (!converter || !convert_append(converter.get(), bytes, out)) return std::nullopt;
  return out;
}

void append_utf8(std::string& out, UChar32 c) {
  char buffer[4];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, c);
  out.append(buffer, static_cast<std::size_t>(length));
}

bool is_cp932_lead(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool is_cp932_trail(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Single bytes as Windows maps them: ASCII and control bytes as they are, half-width
// katakana, and the four bytes without a character to private-use points.
UChar32 cp932_single(std::uint8_t b) {
  if (b < 0x80) return b;
  if (b == 0x80) return 0x80;
  if (b == 0xA0) return 0xF8F0;
  if (b >= 0xFD) return 0xF8F1 + (b - 0xFD);
  return 0xFF61 + (b - 0xA1);  // 0xA1-0xDF
}

// ICU's table for code page 932 agrees with Windows on every double-byte character but
// not on single bytes (it refuses 0x80, 0xA0, 0xFD-0xFF and swaps some control bytes), so
// single bytes are ours and runs of byte pairs go to ICU. "ibm-943_P15A-2003" is that
// table's canonical name: ICU's alias "cp932" also belongs to the IBM-942 table.
std::optional<std::string> decode_cp932(std::string_view bytes) {
  Converter pairs;
  std::string out;
  std::size_t run_start = std::string_view::npos;
  const auto flush_run = [&](std::size_t end) {
    if (run_start == std::string_view::npos) return true;
    if (!pairs) pairs = open_strict("ibm-943_P15A-2003");
    const bool ok = pairs && convert_append(pairs.get(), bytes.substr(run_start, end - run_start), out);
    run_start = std::string_view::npos;
    return ok;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    if (is_cp932_lead(b)) {
      if (i + 1 >= bytes.size() || !is_cp932_trail(static_cast<std::uint8_t>(bytes[i + 1]))) return std::nullopt;
      if (run_start == std::string_view::npos) run_start = i;
      i += 2;
      continue;
    }
    if (!flush_run(i)) return std::nullopt;
    append_utf8(out, cp932_single(b));
    ++i;
  }
  if (!flush_run(bytes.size())) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> decode(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::utf8_sig:
      if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
      return validate_utf8(bytes);
    case Encoding::utf8:
      return validate_utf8(bytes);
    case Encoding::cp932:
      return decode_cp932(bytes);
    case Encoding::euc_jp:
      return decode_with_icu(bytes, "EUC-JP");
  }
  return std::nullopt;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(
          bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace kasanemi
