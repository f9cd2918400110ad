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

std::optional<std::string> decode_with_icu(std::string_view bytes, const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return std::nullopt;
  // The default callback substitutes; stopping instead is what makes a wrong guess fail.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(converter.get(), false);
  if (U_FAILURE(status)) return std::nullopt;

  // A double-byte code page never yields more UTF-16 units than input bytes, but leave room.
  std::vector<UChar> units(bytes.size() * 2 + 2);
  const auto produced =
      ucnv_toUChars(converter.get(), units.data(), static_cast<std::int32_t>(units.size()),
                    bytes.data(), static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  icu::UnicodeString(units.data(), produced).toUTF8String(out);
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
      // The canonical name, because ICU's alias "cp932" also belongs to the IBM-942 table.
      return decode_with_icu(bytes, "ibm-943_P15A-2003");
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
