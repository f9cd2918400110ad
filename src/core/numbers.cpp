#include "core/numbers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace kasanemi {

namespace {

// Past this many decimals every double is already exact (53 bits + 1074 binary places).
constexpr int kMaxDigits = 323;

// Rounds a string of decimal digits to its first `keep` digits, ties to even;
// `sticky` says whether nonzero digits follow the string. Returns the carry-out.
bool round_digits(std::string& digits, std::size_t keep, bool sticky) {
  if (keep >= digits.size()) return false;
  const char first_dropped = digits[keep];
  for (std::size_t i = keep + 1; i < digits.size() && !sticky; ++i) sticky = digits[i] != '0';
  const bool odd = keep > 0 && (digits[keep - 1] - '0') % 2 == 1;
  const bool up = first_dropped > '5' || (first_dropped == '5' && (sticky || odd));
  digits.resize(keep);
  if (!up) return false;
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

double parse_double(std::string_view text, double fallback) {
  double parsed = fallback;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (error == std::errc::result_out_of_range) return std::copysign(HUGE_VAL, fallback);
  (void)end;
  return parsed;
}

// Rounding to tens, hundreds, ...: only the integer part's digits and whether any
// fraction exists matter, so no intermediate rounding can creep in.
double round_to_tens(double value, int digits) {
  const double whole = std::trunc(value);
  const bool fraction = whole != value;
  std::array<char, 400> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          std::fabs(whole), std::chars_format::fixed, 0);
  if (error != std::errc()) return value;
  std::string integer(buffer.data(), end);
  const auto dropped = static_cast<std::size_t>(-digits);
  if (dropped > integer.size()) return std::copysign(0.0, value);
  const std::size_t keep = integer.size() - dropped;
  std::string rounded = integer;
  if (round_digits(rounded, keep, fraction)) rounded.insert(rounded.begin(), '1');
  rounded.append(dropped, '0');
  if (rounded.empty()) rounded = "0";
  return std::copysign(parse_double(rounded, value), value);
}

}  // namespace

std::string number_text(std::int64_t value) { return std::to_string(value); }

std::string decimal_text(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // The shortest round-trip digits in scientific form, laid out afterwards the way
  // Python's repr does; std::to_chars' own choice would print 100000.0 as "1e+05".
  std::array<char, 64> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                          std::fabs(value), std::chars_format::scientific);
  if (error != std::errc()) return {};
  const std::string_view text(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const auto e_pos = text.find('e');
  std::string digits;
  for (const char c : text.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e_pos + 1)).c_str());

  std::string out = std::signbit(value) ? "-" : "";
  if (exponent < -4 || exponent >= 16) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    const int magnitude = std::abs(exponent);
    out += exponent < 0 ? "e-" : "e+";
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  } else if (exponent < 0) {
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else {
    const auto integer_digits = static_cast<std::size_t>(exponent) + 1;
    if (digits.size() <= integer_digits) {
      out += digits + std::string(integer_digits - digits.size(), '0') + ".0";
    } else {
      out += digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
    }
  }
  return out;
}

double round_to(double value, int digits) {
  if (!std::isfinite(value) || digits > kMaxDigits) return value;
  if (digits < 0) return round_to_tens(value, digits);
  // to_chars with a precision works from the exact binary value and breaks exact ties
  // to even, which is the rounding wanted here.
  std::array<char, 700> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::fixed, digits);
  if (error != std::errc()) return value;
  return parse_double(
      std::string_view(buffer.data(), static_cast<std::size_t>(end - buffer.data())), value);
}

double round_half_even(double value) { return round_to(value, 0); }

}  // namespace kasanemi
