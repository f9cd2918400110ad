#pragma once
// Numbers as the reports write them.
#include <cstdint>
#include <string>

namespace kasanemi {

// Whole numbers without a decimal point.
std::string number_text(std::int64_t value);

// Shortest text that reads back as the same double, with at least one decimal ("12.0", "0.1").
std::string decimal_text(double value);

// Rounded to `digits` decimals by the exact binary value, ties to even (as the reports round).
double round_to(double value, int digits);

// Round half to even to a whole number.
double round_half_even(double value);

}  // namespace kasanemi
